#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class Project;
class QTextBrowser;

// A picture drawn to fill its widget, cut to keep its proportions (aspect fill), at an opacity.
class AspectFillImageView : public QWidget {
    Q_OBJECT
  public:
    explicit AspectFillImageView(QWidget* parent = nullptr);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    void setOpacity(double opacity);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    double opacity_ = 1.0;
};

// The large card of the project summary. Its front is the project's latest frame; a click turns
// it to its back: the project's specs page in white over a blurred, half-transparent copy of the
// latest frame on black (frame count, first and last frame dates, orientation, camera, shooting
// resolution, auto-save targets, capture format, frame rate, time stamp, soundtrack, voice-over,
// size on disk).
//
// The page is built at most once per setCurrentProject, after the capture engine has switched to
// the project's camera, and served again for every later turn. The blur runs off the main thread,
// and only when the latest frame, its orientation or the project changed. Main thread.
class ProjSummaryImage : public QWidget {
    Q_OBJECT
  public:
    // Space between the specs page and the card's edges (phone / larger screens).
    static constexpr int INFO_TEXT_BOTTOM_CONSTANT = -5;
    static constexpr double BLUR_RADIUS = 15.0;

    explicit ProjSummaryImage(QWidget* parent = nullptr);
    ~ProjSummaryImage() override;

    void setup();
    // Clears the front picture.
    void prepareToMakeVisible();
    // Loads the project: front picture, backdrop identity, an empty page, the camera switch and
    // then the page.
    void setCurrentProject(Project* project);
    // Makes the blurred copy of the front picture when the latest frame changed.
    void generateBacksideImage();
    void toggleBetweenImageAndInfo();
    void refreshOrLoadInfoHTML();
    void doTraitCollectionChange();
    // The specs page: the one built last, else built now and kept.
    QString getHTML();

    // The specs text ends this far above the card's bottom (negative, points).
    double infoTextBottomConstant() const { return infoTextBottom_; }
    void setInfoTextBottomConstant(double constant);
    // Extra room at the top of the specs text (a translucent bar lying over the card).
    void setInfoTextTopInset(int inset);

    Project* currentProject() const { return currentProject_; }
    bool showsFront() const;
    bool updateBacksideImage() const { return updateBacksideImage_; }
    QString storedSnapshotHash() const { return storedSnapshotHash_; }
    QImage frontPicture() const;
    QImage backsidePicture() const;
    QWidget* imageViewContainer() const { return imageViewContainer_; }
    QWidget* infoView() const { return infoView_; }
    QTextBrowser* infoText() const { return infoText_; }
    // Blurred copies made so far (each one a full blur of the front picture).
    int backsideImagesMade() const { return backsideImagesMade_; }

    // --- The page's parts (class operations, for the page and its readers) ---
    // "MM/dd/yy 'at' h:mm a" in the device's time zone; "NA" for no date.
    static QString specsDate(const QDateTime& date);
    // "None", or the position's name, ", " and the format's display text.
    static QString timeStampDescription(Project* project);
    // Allocated bytes of the project's frame folder and its movie, voice-over and imported-audio
    // folders (a missing folder counts 0).
    static std::uint64_t projectSizeOnDisk(Project* project);
    // The project's voice-over recording, and its description ("" without one).
    static QString voiceOverPath(Project* project);
    static QString voiceOverDescription(Project* project);
    // Larger screens get the tablet page and insets.
    static bool usesLargeScreenLayout();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QString buildHTML();
    void layoutFaces();

    QWidget* imageViewContainer_ = nullptr;
    AspectFillImageView* imageView_ = nullptr;
    QWidget* infoView_ = nullptr;
    AspectFillImageView* imageView2_ = nullptr;
    QTextBrowser* infoText_ = nullptr;
    Project* currentProject_ = nullptr;
    QString htmlString_;
    bool htmlBuilt_ = false;
    QString storedSnapshotHash_;
    bool updateBacksideImage_ = false;
    double infoTextBottom_ = INFO_TEXT_BOTTOM_CONSTANT;
    int infoTextTopInset_ = 0;
    int backsideImagesMade_ = 0;
    // Counts loads, so that a late camera switch of an earlier load builds nothing.
    std::uint64_t loadGeneration_ = 0;
};

#pragma once

#include "core/navigation/NavigationScreens.h"
#include "core/screens/AbstractPrevGenerationAndExport.h"

#include <QList>
#include <QPointer>
#include <QString>

class BarButtonItem;
class ProjSummaryImage;
class ProjSummaryTable;

// The screen that opens when the user picks a project: the project's summary card (latest frame,
// turning into its specs), the large "Play" and "Shoot" rows at the bottom, and a toolbar with the
// project's other actions (export, rendered movies, soundtrack, voice-over, frames gallery,
// settings; import and settings while the project has no frames).
//
// It never moves to another screen itself: it posts the root navigation's requests with itself
// as the object. Always shows the current project; the root makes one instance and keeps it.
// Main thread.
class ProjSummary : public AbstractPrevGenerationAndExport, public ProjectSummaryScreen {
    Q_OBJECT
  public:
    static inline const QString NO_FRAMES_TITLE = QStringLiteral("No Frames");
    static inline const QString NO_FRAMES_MESSAGE =
        QStringLiteral("This project currently contains no frames. Shoot some frames now?");
    // The Play/Shoot rows' height and how far the card's specs text stays clear of them.
    static constexpr double TABLE_HEIGHT = 139.5;
    static constexpr double INFO_TEXT_BOTTOM_CONSTANT = -109.5;

    explicit ProjSummary(QWidget* parent = nullptr);
    ~ProjSummary() override;

    void setup() override;
    void configureListeners() override;
    void makeToolbar();

    // --- Requests ---
    void playPics();
    void viewProjectThumbs();
    void takePicsRequest();
    void showVideos();
    void editSettings();
    void requestRecordingView();
    void musicNotePressed();
    void showAudioPicker();
    void handleAudioPickerNotification(const Notification& notification);
    void createNoImagesAlert() override;

    void actionSheet(ActionSheet* actionSheet, int didDismissWithButtonIndex) override;
    // The card and its specs show the project as it is now.
    void framesDeletedElsewhere() override;

    ProjSummaryTable* shootPlayTable() const { return shootPlayTable_; }
    ProjSummaryImage* mainThumbnail() const { return mainThumbnail_; }
    BarButtonItem* infoButton() const { return infoButton_; }

  protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    QList<ViewController*> childViewControllersForAppearance() const override;

  private:
    // Posts a request of the root navigation with this screen as the object.
    void post(const QString& name);
    void layoutParts();
    BarButtonItem* symbolItem(const QString& symbol, const QString& accessibleName, const QString& objectName,
                              void (ProjSummary::*action)());

    ProjSummaryTable* shootPlayTable_ = nullptr;
    ProjSummaryImage* mainThumbnail_ = nullptr;
    BarButtonItem* infoButton_ = nullptr;
    bool setUp_ = false;
};

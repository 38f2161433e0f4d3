#pragma once

#include "platform/ui/ViewController.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QVariantMap>

#include <optional>

class QLabel;
class QLineEdit;
class SegmentedControl;

// Who hears the creation dialog's answer: the projects list.
class ProjectCreationDetailsDelegate {
  public:
    virtual ~ProjectCreationDetailsDelegate() = default;
    // {"name": the text as typed, "projectOrientation": 0-3, "usesFrontCamera": bool}.
    virtual void finishDetailsCreateProject(const QVariantMap& details) = 0;
    // Optional: the user cancelled.
    virtual void finishDetailsCancelProjectCreation() {}
};

// One of the two buttons along the dialog's bottom edge: flat, grey while pressed, drawn inside
// the panel's rounded outline.
class ProjectCreationDialogButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ProjectCreationDialogButton(const QString& title, bool bold, QWidget* panel);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor background_ = Qt::white;
};

// The small dialog in which a new blank project is named and given its orientation and, where
// the machine has cameras on both sides, its camera. Its view lies over the whole app window
// (dimmed), the white panel in the middle; Create hands the answer to the delegate and closes,
// Cancel closes. A name of blanks only is refused with "Sorry". The name field takes at most the
// project name's limit of characters.
class ProjectCreationDetails : public ViewController {
    Q_OBJECT
  public:
    static constexpr int PANEL_WIDTH = 300;
    static constexpr int PANEL_HEIGHT_ONE_CAMERA = 260;
    static constexpr int PANEL_HEIGHT_TWO_CAMERAS = 320;
    static constexpr int INNER_MARGIN_X = 15;

    static inline const QString NAME_KEY = QStringLiteral("name");
    static inline const QString ORIENTATION_KEY = QStringLiteral("projectOrientation");
    static inline const QString USES_FRONT_CAMERA_KEY = QStringLiteral("usesFrontCamera");

    // numberOfCameras: camera positions of the machine; none: ask the capture engine.
    explicit ProjectCreationDetails(std::optional<int> numberOfCameras = std::nullopt,
                                    QWidget* parent = nullptr);
    ~ProjectCreationDetails() override;

    ProjectCreationDetailsDelegate* delegate() const { return delegate_; }
    void setDelegate(ProjectCreationDetailsDelegate* delegate) { delegate_ = delegate; }

    // Lays the dialog over the whole of window, above everything, and shows it.
    void showInWindow(QWidget* window);
    bool isShowing() const { return showing_; }

    bool hasOnlyOneCamera() const { return hasOnlyOneCamera_; }
    QSize ccSize() const { return ccSize_; }
    QWidget* centerContainer() const { return centerContainer_; }
    QLineEdit* nameTf() const { return nameTf_; }
    SegmentedControl* orientation() const { return orientation_; }
    // nullptr with one camera position.
    SegmentedControl* camera() const { return camera_; }
    ProjectCreationDialogButton* createButton() const { return createButton_; }
    ProjectCreationDialogButton* cancelButton() const { return cancelButton_; }

    // The button actions, as a tap runs them.
    void createProject();
    void cancelProjectCreation();
    // Closes at once: the panel empties and the view leaves the window.
    void dismiss();

  signals:
    void closed();

  protected:
    void viewWillAppear(bool animated) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setup(std::optional<int> numberOfCameras);
    void addSubviewToCenterContainer();
    QLabel* makeLabel(int y, const QString& text);
    SegmentedControl* makeSegmentedControl(const QStringList& titles, int y, int titlePixelSize);
    ProjectCreationDialogButton* makeButton(const QString& title, bool bold, int x);
    void layoutPanel();
    void textFieldDidBeginEditing();
    void segmentControlValueChanged(SegmentedControl* control);

    ProjectCreationDetailsDelegate* delegate_ = nullptr;
    bool hasOnlyOneCamera_ = false;
    QSize ccSize_;
    QWidget* centerContainer_ = nullptr;
    QLineEdit* nameTf_ = nullptr;
    SegmentedControl* orientation_ = nullptr;
    SegmentedControl* camera_ = nullptr;
    ProjectCreationDialogButton* createButton_ = nullptr;
    ProjectCreationDialogButton* cancelButton_ = nullptr;
    // Where each control of the panel sits in a window that has room for the whole panel.
    QHash<QWidget*, QRect> designed_;
    QPointer<QWidget> window_;
    bool showing_ = false;
    // The user typed into the name field or emptied it: the suggestion is gone for good.
    bool nameEdited_ = false;
};

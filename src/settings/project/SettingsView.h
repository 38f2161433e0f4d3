#pragma once

#include "core/navigation/TopLevelView.h"
#include "core/settings/SettingsRowDecorators.h"
#include "platform/ui/TableViewController.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class AlertController;
class CaptureSessionManager;
class CustomTableCell;
class Project;
class QLabel;
class TableViewCell;

// The "Project Settings" screen: a grouped table of every setting of the edited project
// (getRelevantProject), changed in place. A row flips or cycles a value, or posts one of the
// request names with the screen as object for the root navigation to push its screen, or pushes a
// screen of another area that the root's screen table makes; the project is saved and the table
// redrawn after every tap.
//
// Its class operations are what every settings table shares (SettingsRowDecorators): the request
// names and the decorators of one row of one project.
class SettingsView : public TableViewController, public SettingsRowDecorators {
    Q_OBJECT
  public:
    static constexpr int ROW_HEIGHT = 45;
    static constexpr int HEADER_HEIGHT = 50;
    static constexpr int HEADER_LABEL_TAG = 101;
    static inline const QString CELL_ID = QStringLiteral("SettingsCell");
    static inline const QString SUPPRESS_ERRORS_WARNING = QStringLiteral(
        "Camera errors -- caused by rapid photo capture sessions, another program using the camera, the "
        "camera being unplugged, or other events -- will now be ignored. This allows for continuous, rapid "
        "photo capture, but can sometimes result in performance problems, application crashes, and in some "
        "cases your camera becoming unresponsive (in which case you should shut down and restart this "
        "application). Please proceed at your own risk.");

    // The user-defaults key that stops the explanation of the saved camera settings (absent: NO).
    static inline const QString SAVE_CAMERA_SETTINGS_POPUP_FLAG =
        QStringLiteral("SettingsView_SAVE_CAMERA_SETTINGS_POPUP_FLAG");
    static inline const QString SAVE_CAMERA_SETTINGS_POPUP_TITLE = QStringLiteral("What does this do?");
    static inline const QString DO_NOT_SHOW_AGAIN = QStringLiteral("DO NOT SHOW THIS AGAIN");
    // The closing line of the explanation when the capture format cannot be taken on leaving.
    static inline const QString UNSUPPORTED_FORMAT_FINAL_MESSAGE =
        QStringLiteral("Please choose another capture format or resolution to continue.");

    // One row of the "Photo Capture" section: what a tap does and how the cell is filled. The
    // list is made anew for every question the table asks, so a change of camera adds or removes
    // rows at the next redraw.
    struct PhotoCaptureRowItem {
        std::function<void()> action;
        std::function<void(TableViewCell*)> cellDecorator;
    };
    static PhotoCaptureRowItem
    makeCaptureSessionItemDictWithAction(std::function<void()> action,
                                         std::function<void(TableViewCell*)> decorator);

    explicit SettingsView(TableView::Style style = TableView::Style::Grouped, QWidget* parent = nullptr);
    ~SettingsView() override;

    // The project the rows show and change: the current project here.
    virtual Project* getRelevantProject() const;
    // The section's title in the header label, in the header colour.
    virtual void updateHeaderLabel(QLabel* label, int section) const;

    int numberOfSectionsInTableView(TableView*) override { return SECTION_COUNT; }
    int numberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int heightForRowAtIndexPath(TableView*, const IndexPath&) override { return ROW_HEIGHT; }
    int heightForHeaderInSection(TableView*, int) override { return HEADER_HEIGHT; }
    QWidget* viewForHeaderInSection(TableView* tableView, int section) override;
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

    // Row actions, on getRelevantProject.
    void presentRenameAlert();
    void cycleThroughAutoExportOptions();
    void cycleProjectOrientationSetting();
    // Keeps the shooting resolution square while the orientation is Square and not square
    // otherwise; within one visit, leaving Square restores the resolution from before it.
    void adjustSquareShootingAfterOrienationChangeForProject(Project* project);
    // Push a new time stamp screen / Dynamic Zoom editor (the root's makers), or say that it is not
    // part of the app yet.
    void displayDateTimeStampChooser();
    void displayZoomEffectChooser();
    void handleDefaultSettingsRowSelectForRow(int row);
    // The soundtrack: change-or-remove sheet when there is one, else the source sheet.
    void presentAudioActionSheet();
    // The change-or-remove sheet's answer: 0 the source sheet, 1 the soundtrack forgotten.
    void audioActionSheetDidDismissWithButtonIndex(int index);
    // Forgets the auto-save folder, or lets the user choose one.
    void toggleCloudProviderDirectoryChoice();

    // The "Photo Capture" rows for the edited project and the cameras of this machine.
    QList<PhotoCaptureRowItem> itemsForPhotoCaptureSection();
    // One photo capture row, rebuilt from the current rules: drawn into cell, or tapped.
    void decoratePhotoCaptureRow(TableViewCell* cell, int row);
    void selectPhotoCaptureRow(int row);
    // Decorators of the photo capture rows.
    void doCellForFrontBackCamera(TableViewCell* cell);
    void doCellForFlash(TableViewCell* cell);
    void doCellForImageSize(TableViewCell* cell);
    void doCellForAdustTarget(TableViewCell* cell);
    void doCellForPhotoCaptureFormat(TableViewCell* cell);
    void doCellForPhotoBurstEnabled(TableViewCell* cell);
    void doCellForPhotoQualityPriority(TableViewCell* cell);
    void doCellForPersistCameraSettings(TableViewCell* cell);
    // Actions of the photo capture rows.
    void toggleDeviceCamera();
    void iterateFlashSetting();
    void cycleProjectResolution();
    void displayTargetAdjustmentView();
    void iterateCaptureFormat();
    void togglePhotoBurstEnabled();
    void iteratePhotoQualityPriority();
    // Explains the saved camera settings before they are first turned on, then toggles them.
    void togglePersistCameraSettingsViewGate();
    void togglePersistCameraSettingsView();

    // Analytics: five settings of the edited project as text, taken when the screen is pushed and
    // compared when it is popped; each change sends one event of the settings category.
    QMap<QString, QString> generateSettingsDictionaryForTracking() const;
    void sendAppropriateTrackingInfo();
    static QString getShootingResolutionTrackingStringForProject(const Project* project);
    const std::optional<QMap<QString, QString>>& trackingDictionaryRecords() const {
        return trackingDictionaryRecords_;
    }

    // Sends an event of the settings category.
    static void track(const QString& action, const QVariantMap& options = {});

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Torch is a choice where the current camera has one, and always for the defaults.
    bool torchAllowed() const;
    // Whether the edited project is the hidden default-settings project.
    bool editsDefaultSettings() const;
    CaptureSessionManager* captureSession() const;
    // Saves the edited project and redraws the rows.
    void saveAndRedraw();
    // Posts a request for the root navigation with this screen as object.
    void requestScreen(const QString& name);
    // Pushes a new screen from the root's screen table on this screen's navigation.
    void pushNewScreen(TopLevelView::Screen screen);
    // Taps on the rows of the sections the default settings screen shares.
    void didSelectCameraTimerRow(int row);
    void didSelectPlaybackRow(int row);
    void didSelectAutoSaveRow(int row);
    // A settings cell to fill: reused when one is free, cleared either way.
    static CustomTableCell* dequeueClearedCell(TableView* tableView);
    // The auto-save rows: delete-originals means nothing while frames are saved nowhere.
    static int autoSaveRowCount(Project* project);

    // The resolution before the orientation last crossed between square and not; none on appear.
    std::optional<int> savedResolutionSettingforTogglingBetweenSquareNonSquareOrientation_;
    std::optional<QMap<QString, QString>> trackingDictionaryRecords_;
    QPointer<AlertController> explainSaveCameraSettingsPopup_;
};

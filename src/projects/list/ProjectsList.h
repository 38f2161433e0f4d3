#pragma once

#include "core/navigation/NavigationScreens.h"
#include "core/progress/ProgressView.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/ui/TableViewController.h"
#include "projects/list/ProjectCreationDetails.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class CustomTableCell;
class Project;
class QLabel;

// The home screen: every project but the hidden default-settings project, each with the
// thumbnail of its latest frame; creating a project (blank through the creation dialog, or from
// a preset through the preset chooser), the choice of what to do next once it exists, deleting a
// project after a confirmation (under a progress overlay above 100 frames), reordering, and the
// way into each project. With no project it shows an introduction screen instead of the table.
// Before a project is opened or created it makes sure that the camera may be used.
//
// The root navigation makes it once (grouped), calls setup and pushes it as the root of its
// stack. It asks the root for other screens by posting the NavigationNames requests with itself
// as the object. Main thread only.
class ProjectsList : public TableViewController,
                     public ProjectsListScreen,
                     public PreparedScreen,
                     public ActionSheetDelegate,
                     public ProjectCreationDetailsDelegate,
                     public ViewControllerToast {
    Q_OBJECT
  public:
    static constexpr int ROW_HEIGHT = 110;
    // Projects with more frames than this are deleted under a progress overlay.
    static constexpr int OVERLAY_FRAME_COUNT = 100;
    static constexpr double NEW_PROJECT_DIALOG_DELAY = 0.5;
    static inline const QString CELL_IDENTIFIER = QStringLiteral("Cell");
    static inline const QString NEW_PROJECT = QStringLiteral("New Project");
    static inline const QString CHOOSE_PRESET_PROJECT = QStringLiteral("Choose Preset Project");
    static inline const QString DELETE_PROJECT_TITLE = QStringLiteral("Delete Project?");
    static inline const QString DELETE_PROJECT_BUTTON = QStringLiteral("Delete Project");
    static inline const QString DELETING_PROJECT = QStringLiteral("Deleting Project");
    static inline const QString CAMERA_ACCESS_DENIED = QStringLiteral("Camera Access Denied");
    static inline const QString TAP_TO_CREATE = QStringLiteral("Click to create\na project");
    // The strip of the maker's pages along the bottom.
    static constexpr int SOCIAL_ICONS_HEIGHT = 35;
    static constexpr int SOCIAL_ICONS_BOTTOM_MARGIN = 4;
    static constexpr int SOCIAL_ICONS_CONTAINER_HEIGHT = SOCIAL_ICONS_HEIGHT + 2 * SOCIAL_ICONS_BOTTOM_MARGIN;
    // Tags of the strip's icons.
    enum SocialIconTag { InstagramTag = 0, TwitterTag = 1, FacebookTag = 2, TikTokTag = 3 };

    // Neighbours that are built elsewhere. While one is unset its choice says so and does nothing.
    // The photo import is the frame screens' one (FrameScreenServices::importPhotos).
    struct Neighbours {
        // The preset chooser, presented modally over the list.
        std::function<ViewController*()> presetsChoices;
    };
    static void setNeighbours(Neighbours neighbours);
    static Neighbours neighbours();

    explicit ProjectsList(TableView::Style style = TableView::Style::Grouped, QWidget* parent = nullptr);
    ~ProjectsList() override;

    // Builds the screen; runs once.
    void setup() override;
    // The project made last through the creation dialog, while it still exists.
    Project* nwProjectReference() const override;
    ProjectCreationDetails* pcd() const { return pcd_; }
    bool justDeletedAProject() const { return justDeletedAProject_; }

    // --- camera access ---
    // completion(true) when the camera may be used (it may run later, always on the main thread);
    // otherwise "Camera Access Denied" and completion(false).
    void testCameraAuthorizationWithCompletion(std::function<void(bool)> completion);
    void tellResolutionHandlerToBeginPopulationOfAvailableResolutionsAndCaptureFormats();

    // --- creating a project ---
    void chooseMethodOfProjectCreation();
    void makeNewProjectAlert();
    void finishDetailsCreateProject(const QVariantMap& details) override;
    static QStringList postCreationAlertOptions();
    void presentPostCreatonAlert();
    void initiatePhotoImport();
    // The shooting-resolution preset a new project of `orientation` takes when the defaults have
    // `defaultOrientation` and `copiedPreset`: a square orientation needs a square preset, the
    // others a non-square one; the same orientation as the defaults keeps the copy.
    static int shootingResolutionForNewProject(int orientation, int defaultOrientation, int copiedPreset);

    // --- deleting a project ---
    void presentProjectDeleteConfirmationAlertForProject(Project* project, CustomTableCell* cell);
    void startManagedDeletionOfProject(Project* project);
    void doPostProjectDeletion();
    void doPostProjectDeletionOrDeletionCancel();
    // The overlay of the running deletion, or nullptr.
    ProgressView* pv() const { return pv_; }
    bool deletionIsRunning() const { return deletionRunning_; }

    // --- reordering ---
    // The new index of the project at index i when the row at `from` moves to `to`.
    static int reorderedIndex(int i, int from, int to);

    // --- screen ---
    void updateTableDataAndReload();
    void toggleIntroductionScreen();
    void userTappedOnIntroScreen();
    bool introductionScreenIsShown() const;
    QWidget* introImageView() const { return introImageView_; }
    QLabel* tapToCreateProject() const { return tapToCreateProject_; }
    void updateEditButtonUI();
    void updateEditingButton();
    void setEditing(bool editing, bool animated) override;
    void presentQuelpInfoAlert();
    BarButtonItem* addButton() const { return addButton_; }
    BarButtonItem* editingButton() const { return editButton_; }
    BarButtonItem* infoButton() const { return infoButton_; }

    // --- the strip of the maker's pages ---
    void addSocialIcons();
    void updateSocialIconsVisibility();
    // Opens the page of the icon with this tag; any other tag does nothing.
    void socialIconTap(int tag);
    QWidget* socialIconsContainer() const { return socialIconsContainer_; }

    // ActionSheetDelegate: the creation-method sheet.
    void actionSheet(ActionSheet* actionSheet, int didDismissWithButtonIndex) override;

    // Table.
    int numberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void commitEditingStyle(TableView* tableView, TableViewEditingStyle style,
                            const IndexPath& indexPath) override;
    bool canMoveRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void moveRowAtIndexPath(TableView* tableView, const IndexPath& from, const IndexPath& to) override;

    // The picture a row shows for the project: its latest frame's retina thumbnail (made now when
    // the file is missing), else the placeholder. side: points of the square picture.
    static QPixmap rowImageForProject(Project* project, int side);

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void createIntroImageView();
    void positionTapToCreateText();
    void positionSocialIcons();
    void endManagedDeletionofProject();
    void cancelProjectDeletion();
    void deletionFinished();
    void deleteObjectsOnBackgroundThread(Project* project, const void* cancelSource);
    void setInputBlocked(bool blocked);
    QWidget* mainWindow() const;

    bool setUp_ = false;
    QPointer<ProjectCreationDetails> pcd_;
    ManagedObjectID nwProjectReference_;
    bool justDeletedAProject_ = false;
    bool deletionRunning_ = false;
    QPointer<ProgressView> pv_;
    QWidget* introImageView_ = nullptr;
    QLabel* tapToCreateProject_ = nullptr;
    BarButtonItem* addButton_ = nullptr;
    BarButtonItem* editButton_ = nullptr;
    BarButtonItem* infoButton_ = nullptr;
    BarButtonItem* toolbarSpace_ = nullptr;
    // Lives in the navigation bar while shown; the list deletes it when it goes.
    QPointer<QWidget> titleView_;
    QWidget* socialIconsContainer_ = nullptr;
    // Row pictures by latest-frame id, dropped at every reload.
    QHash<QString, QPixmap> rowImages_;
};

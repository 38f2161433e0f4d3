// The projects list: set-up, appearance, bars, the introduction screen, the camera-access check
// and the creation of projects. Rows, reordering and deletion are in ProjectsListTable.cpp.
#include "projects/list/ProjectsList.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/navigation/NavigationNames.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Window.h"
#include "projects/list/CameraAuthorization.h"
#include "projects/list/ProjectsListArtwork.h"
#include "projects/list/SocialUtil.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include <mutex>

namespace {

const char* const kLog = "projects";
const QColor kTheme(33, 39, 48);
const QColor kIntroBackground(34, 38, 42);

// A function-local static is built on first use, and C++ makes that thread-safe, so
// setNeighbours() may be called before this file's other globals exist. This mutex guards the
// value below; take it before touching storedNeighbours().
std::mutex& neighboursMutex() {
    static std::mutex m;
    return m;
}
ProjectsList::Neighbours& storedNeighbours() {
    static ProjectsList::Neighbours n;
    return n;
}

QString cameraAccessDeniedMessage() {
    return QStringLiteral(
        "It appears FrameDesk does not currently have permission to access your camera. "
        "FrameDesk cannot function without access to your camera.  Please ensure your user may use the "
        "camera: the camera device (/dev/video0 and its kin) must be readable by you, on Debian through "
        "membership of the 'video' group (log out and in again after joining it).");
}

// Null while there is no shared capture session. Callers must test the result: one skips its work,
// the other falls back to a fixed preset.
CaptureDeviceCaptureResolutionHandler* resolutionHandler() {
    CaptureSessionManager* engine = CaptureSessionManager::sharedCaptureSession();
    return engine ? engine->captureDevices()->resolutionHandler() : nullptr;
}

} // namespace

void ProjectsList::setNeighbours(Neighbours neighbours) {
    std::lock_guard lock(neighboursMutex());
    storedNeighbours() = std::move(neighbours);
}

// Returns a copy made while the lock is held, so the caller can run the functions in it without
// holding the mutex. A later setNeighbours() does not change a copy already handed out.
ProjectsList::Neighbours ProjectsList::neighbours() {
    std::lock_guard lock(neighboursMutex());
    return storedNeighbours();
}

ProjectsList::ProjectsList(TableView::Style style, QWidget* parent) : TableViewController(style, parent) {
    setObjectName(QStringLiteral("ProjectsList"));
}

ProjectsList::~ProjectsList() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // The delegate is cleared before dismiss(), so that closing the dialog cannot call back into a
    // list that is being destroyed.
    if (pcd_) {
        pcd_->setDelegate(nullptr);
        pcd_->dismiss();
        delete pcd_.data();
    }
    // The title view was created without a parent, so it is deleted here. If setup() never ran the
    // pointer is null and the delete does nothing.
    delete titleView_;
}

// Only the new project's id is stored, and the project is looked up among the model's present ones
// at each call. Once the project has been deleted this gives nullptr rather than a dangling
// pointer, so callers must check.
Project* ProjectsList::nwProjectReference() const {
    if (nwProjectReference_.isNull())
        return nullptr;
    for (Project* project : Model::sharedModel()->projects())
        if (project->objectID() == nwProjectReference_)
            return project;
    return nullptr;
}

// Tries the application's main window, then the key window, and last the window that holds this
// view. For a widget without a parent, Qt's window() returns the widget itself, so the last step
// still yields something to lay a dialog over.
QWidget* ProjectsList::mainWindow() const {
    if (Window* window = GlobalFunctions::getMainApplicationWindow())
        return window;
    if (Window* window = Window::keyWindow())
        return window;
    return const_cast<ProjectsList*>(this)->window();
}

// --- set-up and appearance ---

void ProjectsList::viewDidLoad() {
    TableViewController::viewDidLoad();
    tableView()->setObjectName(QStringLiteral("projectsTable"));
}

void ProjectsList::setup() {
    if (setUp_)
        return;
    // Set before the view is loaded, so a nested call during loading returns at once. A second run
    // would register the observers twice and make a second set of widgets and buttons.
    setUp_ = true;
    loadViewIfNeeded();
    makeToast();
    ProjectsListArtwork::registerSymbols();

    tableView()->setRowHeight(ROW_HEIGHT);
    tableView()->setSeparatorColor(kTheme);

    // A deletion ends on the main queue with END; a stopped one answers CANCEL from its worker.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The handlers below hop to the main queue, and the list may be deleted between the
    // notification and its turn there. The guarded pointer is then null and the queued work does
    // nothing.
    QPointer<ProjectsList> self(this);
    center.addObserver(
        ProgressEvent::END, Model::sharedModel(),
        [self](const Notification&) {
            Dispatch::main([self] {
                if (self)
                    self->endManagedDeletionofProject();
            });
        },
        this);
    center.addObserver(
        ProgressEvent::CANCEL, Model::sharedModel(),
        [self](const Notification&) {
            Dispatch::main([self] {
                // The flag is tested on the main queue, not when the notification arrives: a
                // cancel that comes when no deletion is running any more is dropped, so the
                // closing steps do not run for it.
                if (self && self->deletionRunning_) {
                    self->deletionFinished();
                    self->doPostProjectDeletionOrDeletionCancel();
                }
            });
        },
        this);

    // Frames deleted elsewhere while the list shows (once the companion or an auto-export has
    // them): a row's picture is never a frame that is gone. Not while rows are being moved.
    Model::observeFrameDeletions(this, [self] {
        // A list covered by another screen is skipped without harm, because viewWillAppear()
        // reloads the table when it comes back.
        if (self && !self->deletionRunning_ && !self->isEditing() && self->navigationController() &&
            self->navigationController()->topViewController() == self)
            self->updateTableDataAndReload();
    });

    createIntroImageView();
    tapToCreateProject_ = new QLabel(TAP_TO_CREATE, this);
    tapToCreateProject_->setObjectName(QStringLiteral("tapToCreateProject"));
    tapToCreateProject_->resize(200, 100);
    tapToCreateProject_->setAlignment(Qt::AlignCenter);
    tapToCreateProject_->setWordWrap(true);
    QFont tapFont = tapToCreateProject_->font();
    tapFont.setPixelSize(24);
    tapToCreateProject_->setFont(tapFont);
    tapToCreateProject_->setStyleSheet(QStringLiteral("background: transparent; color: white;"));
    tapToCreateProject_->setCursor(Qt::PointingHandCursor);
    // A label has no click signal of its own; eventFilter() turns the mouse release on it into a
    // tap.
    tapToCreateProject_->installEventFilter(this);
    // The keyboard and assistive technology press it as a button.
    Accessibility::makeButton(tapToCreateProject_, QStringLiteral("Create a Project"),
                              [this] { userTappedOnIntroScreen(); });
    // Stays hidden until toggleIntroductionScreen() finds the model without projects.
    tapToCreateProject_->hide();

    GlobalFunctions::standardTableProperties(this);
    // The last row can scroll clear of the strip.
    auto* stripRoom = new QWidget;
    stripRoom->setFixedHeight(SOCIAL_ICONS_CONTAINER_HEIGHT);
    tableView()->setTableFooterView(stripRoom);
    addSocialIcons();

    addButton_ = new BarButtonItem(
        BarButtonItem::SystemItem::Add, [this] { chooseMethodOfProjectCreation(); }, this);
    addButton_->setObjectName(QStringLiteral("addProjectButton"));
    addButton_->setAccessibleName(NEW_PROJECT);
    editButton_ = new BarButtonItem(
        QStringLiteral("Edit Projects"), [this] { setEditing(!isEditing(), true); }, this);
    editButton_->setObjectName(QStringLiteral("editProjectsButton"));
    toolbarSpace_ = BarButtonItem::flexibleSpace(this);
    infoButton_ = BarButtonItem::withSymbol(
        ProjectsListArtwork::INFO_SYMBOL, QStringLiteral("Resources and Info"),
        [this] { presentQuelpInfoAlert(); }, this);
    infoButton_->setObjectName(QStringLiteral("infoButton"));

    titleView_ = new ProjectsListLogoView;
    titleView_->setObjectName(QStringLiteral("logoTitleView"));
}

void ProjectsList::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Must be cleared before the reload: toggleIntroductionScreen() uses it to decide whether the
    // bars slide away with animation.
    justDeletedAProject_ = false;
    updateTableDataAndReload();
    if (titleView_)
        navigationItem()->setTitleView(titleView_);
    updateEditButtonUI();
}

void ProjectsList::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    if (CaptureSessionManager* engine = CaptureSessionManager::sharedCaptureSession())
        engine->setCameraLensBackToDefaultOnMultiLensDevice();
    // Asks for access while it is undetermined; with access, the engine learns its formats (once).
    testCameraAuthorizationWithCompletion([](bool) {});
}

void ProjectsList::resizeEvent(QResizeEvent* event) {
    TableViewController::resizeEvent(event);
    // The picture is redrawn only while it can be seen. When hidden it may keep an old size, since
    // toggleIntroductionScreen() fits it again before showing it. The two calls below return early
    // if their widgets do not exist yet, as when a resize comes before setup().
    if (introImageView_ && introImageView_->isVisible())
        createIntroImageView();
    positionTapToCreateText();
    positionSocialIcons();
}

bool ProjectsList::eventFilter(QObject* watched, QEvent* event) {
    // Acts on the release, not the press, and returns true so that the label does not handle the
    // same event as well. All other events go on to the base class.
    if ((watched == introImageView_ || watched == tapToCreateProject_) &&
        event->type() == QEvent::MouseButtonRelease && introductionScreenIsShown()) {
        userTappedOnIntroScreen();
        return true;
    }
    return TableViewController::eventFilter(watched, event);
}

// --- introduction screen ---

void ProjectsList::createIntroImageView() {
    // The label is made on the first call; later calls only fit it to the view's present size.
    // That is why set-up, resizing and showing the introduction can all call this method.
    if (!introImageView_) {
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("introImageView"));
        picture->setAlignment(Qt::AlignCenter);
        picture->setAttribute(Qt::WA_TranslucentBackground);
        picture->setCursor(Qt::PointingHandCursor);
        picture->installEventFilter(this);
        picture->hide();
        // The picture is left out for assistive technology because the text label is already
        // offered there as the button for the same action.
        Accessibility::hide(picture);
        introImageView_ = picture;
    }
    // Square, as large as the view allows, centred 70 points above the middle.
    const int side = qMax(1, qMin(width(), height()));
    auto* picture = static_cast<QLabel*>(introImageView_);
    // Drawing is skipped while the side is unchanged. The comparison is in points, not pixels: a
    // pixmap 800 pixels wide with a device ratio of 2 counts as 400.
    if (picture->pixmap().deviceIndependentSize().toSize() != QSize(side, side))
        picture->setPixmap(ProjectsListArtwork::introPicture(side));
    // In a view 400 wide and 900 high the side is 400, x is 0 and y is 450 - 70 - 200 = 180. In a
    // wide view of 800 by 600 the side is 600 and y is -70, so the picture's top 70 points are cut
    // off.
    picture->setGeometry(width() / 2 - side / 2, height() / 2 - 70 - side / 2, side, side);
}

void ProjectsList::positionTapToCreateText() {
    if (!tapToCreateProject_)
        return;
    const QSize size = tapToCreateProject_->size();
    // Centres the label on a line three quarters of the way down. With a view of 400 by 800 and
    // the label's 200 by 100, it lands at x 100 and y 600 - 50 = 550.
    tapToCreateProject_->move(width() / 2 - size.width() / 2, int(height() * 0.75) - size.height() / 2);
}

bool ProjectsList::introductionScreenIsShown() const {
    // Asks whether the picture was explicitly hidden, not whether it is on screen: isVisible()
    // would be false while the list itself is not shown yet, although the introduction has already
    // been chosen.
    return introImageView_ && !introImageView_->isHidden();
}

void ProjectsList::userTappedOnIntroScreen() {
    chooseMethodOfProjectCreation();
}

// Despite the name it does not flip a state: it derives the screen from whether the model has
// projects, so calling it repeatedly gives the same result. Call it after the model has changed,
// not before.
void ProjectsList::toggleIntroductionScreen() {
    const bool hasProjects = !Model::sharedModel()->projects().isEmpty();
    NavigationController* nav = navigationController();
    // The bars belong to the navigation controller and serve whichever screen is on top, so they
    // are left alone while another controller covers the list.
    const bool onTop = nav && nav->topViewController() == this;
    if (hasProjects) {
        if (introImageView_)
            introImageView_->hide();
        if (tapToCreateProject_)
            tapToCreateProject_->hide();
        tableView()->show();
        if (onTop) {
            nav->setNavigationBarHidden(false, true);
            nav->setToolbarHidden(false, false);
        }
        GlobalFunctions::standardTableProperties(this);
    } else {
        setBackgroundColor(kIntroBackground);
        tableView()->setBackgroundColor(kIntroBackground);
        // Nothing to scroll or tap under the introduction.
        tableView()->hide();
        if (onTop) {
            // viewWillAppear() clears the flag, so an empty list that is just appearing hides its
            // bars at once, without animation.
            nav->setNavigationBarHidden(true, justDeletedAProject_);
            nav->setToolbarHidden(true, justDeletedAProject_);
        }
        createIntroImageView();
        introImageView_->show();
        // The picture is raised first and the label after it. The reverse order would put the
        // picture over the text.
        introImageView_->raise();
        positionTapToCreateText();
        tapToCreateProject_->show();
        tapToCreateProject_->raise();
        // Focus lets the keyboard press the label straight away. It is not taken while a modal is
        // open in this window, since that would pull the keyboard out of the modal.
        if (onTop && !Accessibility::topModal(window()))
            tapToCreateProject_->setFocus(Qt::OtherFocusReason);
    }
    updateSocialIconsVisibility();
}

// --- the strip of the maker's pages ---

void ProjectsList::addSocialIcons() {
    if (socialIconsContainer_)
        return;
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("socialIconsContainer"));
    strip->setAutoFillBackground(true);
    QPalette white = strip->palette();
    white.setColor(QPalette::Window, Qt::white);
    strip->setPalette(white);
    socialIconsContainer_ = strip;

    struct Icon {
        QString symbol;
        int tag;
        QString name;
    };
    // From right to left.
    const Icon icons[] = {{ProjectsListArtwork::TIKTOK, TikTokTag, QStringLiteral("TikTok")},
                          {ProjectsListArtwork::INSTAGRAM, InstagramTag, QStringLiteral("Instagram")},
                          {ProjectsListArtwork::TWITTER, TwitterTag, QStringLiteral("X")},
                          {ProjectsListArtwork::FACEBOOK, FacebookTag, QStringLiteral("Facebook")}};
    // The creation order matters: positionSocialIcons() walks the buttons in this order and places
    // them from the right edge leftwards. A new entry added at the end becomes the leftmost icon.
    for (const Icon& icon : icons) {
        auto* button = new QToolButton(strip);
        button->setObjectName(QStringLiteral("social_%1").arg(icon.symbol));
        button->setAccessibleName(icon.name);
        button->setProperty("tag", icon.tag);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(Symbols::icon(icon.symbol, kTheme, SOCIAL_ICONS_HEIGHT));
        button->setIconSize(QSize(SOCIAL_ICONS_HEIGHT - 6, SOCIAL_ICONS_HEIGHT - 6));
        button->resize(SOCIAL_ICONS_HEIGHT, SOCIAL_ICONS_HEIGHT);
        // The click handler outlives this function, while icon refers to an element of a local
        // array, so the number is copied for the lambda to keep.
        const int tag = icon.tag;
        connect(button, &QToolButton::clicked, this, [this, tag] { socialIconTap(tag); });
    }
    auto* tutorials = new QPushButton(QStringLiteral("TUTORIALS"), strip);
    tutorials->setObjectName(QStringLiteral("tutorialsButton"));
    tutorials->setFlat(true);
    tutorials->setCursor(Qt::PointingHandCursor);
    QFont f = tutorials->font();
    f.setPixelSize(13);
    f.setBold(true);
    tutorials->setFont(f);
    tutorials->setStyleSheet(QStringLiteral("QPushButton { color: rgb(33,39,48); border: none; padding: 0;"
                                            " background: transparent; }"));
    // Gives the button its final size once font and style are set; positionSocialIcons() reads its
    // width and height to choose the layout.
    tutorials->adjustSize();
    connect(tutorials, &QPushButton::clicked, this, [] { SocialUtil::gotoTutorials(); });
    positionSocialIcons();
}

void ProjectsList::positionSocialIcons() {
    if (!socialIconsContainer_)
        return;
    QWidget* strip = socialIconsContainer_;
    auto* tutorials = strip->findChild<QPushButton*>(QStringLiteral("tutorialsButton"));
    const int icons = int(strip->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly).size());
    // Beside the icons when the window is wide enough, else on a line of its own above them.
    const int iconsWidth = 6 + icons * (SOCIAL_ICONS_HEIGHT + 2);
    // Suppose SOCIAL_ICONS_HEIGHT were 40: four icons take 6 + 4 * 42 = 174 points, and a button
    // 80 wide brings the need to 174 + 5 + 80 = 259. A view 250 wide then uses two lines, one 259
    // wide still fits everything on one.
    const bool ownLine = tutorials && iconsWidth + 5 + tutorials->width() > width();
    const int above = ownLine ? tutorials->height() + SOCIAL_ICONS_BOTTOM_MARGIN : 0;
    // The extra line makes the strip grow upwards; its bottom edge stays on the view's bottom
    // edge.
    strip->setGeometry(0, height() - SOCIAL_ICONS_CONTAINER_HEIGHT - above, width(),
                       SOCIAL_ICONS_CONTAINER_HEIGHT + above);
    // In the order they were made: TikTok 6 points inside the right edge, each further icon 2
    // points left of the one before.
    int right = strip->width() - 6;
    // Measured from the strip's bottom, so the icons keep their place in the window whether or not
    // there is a line above them.
    const int iconTop = strip->height() - SOCIAL_ICONS_BOTTOM_MARGIN - SOCIAL_ICONS_HEIGHT;
    // With a strip 300 wide and icons of 40 the left edges are 254, 212, 170 and 128, and right
    // ends at 126. Adding back the last gap of 2 gives the leftmost icon's edge, 128, from which
    // the button is placed.
    for (QToolButton* button : strip->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        button->move(right - SOCIAL_ICONS_HEIGHT, iconTop);
        right -= SOCIAL_ICONS_HEIGHT + 2;
    }
    if (ownLine) {
        tutorials->move(strip->width() - 6 - tutorials->width(), SOCIAL_ICONS_BOTTOM_MARGIN);
    } else if (tutorials) {
        // 5 points left of Facebook, its bottom 8 points above the strip's.
        const int facebookLeft = right + 2;
        tutorials->move(facebookLeft - 5 - tutorials->width(),
                        strip->height() - 2 * SOCIAL_ICONS_BOTTOM_MARGIN - tutorials->height());
    }
    strip->raise();
}

void ProjectsList::updateSocialIconsVisibility() {
    if (socialIconsContainer_)
        socialIconsContainer_->setVisible(!Model::sharedModel()->projects().isEmpty());
}

void ProjectsList::socialIconTap(int tag) {
    const QString action = SocialUtil::VISIT_FROM_HOME_SCREEN;
    switch (tag) {
    case InstagramTag:
        SocialUtil::gotoQuelpInstagramWithTracking(action);
        break;
    case TwitterTag:
        SocialUtil::gotoQuelpTwitterWithTracking(action);
        break;
    case FacebookTag:
        SocialUtil::gotoQuelpFacebookWithTracking(action);
        break;
    case TikTokTag:
        SocialUtil::gotoQuelpTikTokWithTracking(action);
        break;
    default:
        break;
    }
}

void ProjectsList::updateTableDataAndReload() {
    // The cached row pictures go first, so that the reload cannot show an outdated one. The
    // introduction is settled before the reload, which shows or hides the table.
    rowImages_.clear();
    toggleIntroductionScreen();
    tableView()->reloadData();
}

// --- bars ---

void ProjectsList::updateEditingButton() {
    if (editButton_)
        editButton_->setTitle(isEditing() ? QStringLiteral("Done") : QStringLiteral("Edit Projects"));
}

// Overridden so that the button's title follows the mode whoever changes it, be it the button or
// updateEditButtonUI() leaving the mode on an empty list.
void ProjectsList::setEditing(bool editing, bool animated) {
    TableViewController::setEditing(editing, animated);
    updateEditingButton();
}

void ProjectsList::updateEditButtonUI() {
    updateEditingButton();
    // The bar buttons are created together in setup(), so a missing add button means that none of
    // them can be used yet.
    if (!addButton_)
        return;
    if (!Model::sharedModel()->projects().isEmpty()) {
        setToolbarItems({addButton_, toolbarSpace_, editButton_}, true);
    } else {
        setToolbarItems({addButton_}, true);
        // With no projects the Edit button is gone from the toolbar, and with it the user's way
        // out of editing, so the mode is ended here. setEditing() refreshes just the title and
        // does not come back to this method.
        if (isEditing())
            setEditing(false, true);
    }
    navigationItem()->setRightBarButtonItem(infoButton_);
}

void ProjectsList::presentQuelpInfoAlert() {
    NotificationCenter::defaultCenter().post(NavigationNames::SHOW_QUELP_INFO, this);
}

// --- camera access ---

void ProjectsList::tellResolutionHandlerToBeginPopulationOfAvailableResolutionsAndCaptureFormats() {
    if (CaptureDeviceCaptureResolutionHandler* handler = resolutionHandler())
        handler->beginPopulationOfCaptureResolutionsAndAvailableCaptureFormats();
}

// With a known status the completion runs before this method returns; with an undetermined one it
// runs later on the main queue, after the user's answer. It may be empty. If the list is deleted
// before the answer arrives, the completion is not called at all, so nothing may depend on it for
// clean-up.
void ProjectsList::testCameraAuthorizationWithCompletion(std::function<void(bool)> completion) {
    auto denied = [] {
        GlobalFunctions::sendUserAlertWithTitle(CAMERA_ACCESS_DENIED, cameraAccessDeniedMessage());
    };
    switch (CameraAuthorization::authorizationStatusForVideo()) {
    case CameraAuthorization::Status::Restricted:
    case CameraAuthorization::Status::Denied:
        denied();
        if (completion)
            completion(false);
        return;
    case CameraAuthorization::Status::Authorized:
        // The formats are requested before the completion runs, so what the completion starts
        // comes after that request.
        tellResolutionHandlerToBeginPopulationOfAvailableResolutionsAndCaptureFormats();
        if (completion)
            completion(true);
        return;
    case CameraAuthorization::Status::NotDetermined:
        break;
    }
    QPointer<ProjectsList> self(this);
    CameraAuthorization::requestAccessForVideo([self, completion, denied](bool granted) {
        // The answer may come on any thread.
        Dispatch::main([self, completion, denied, granted] {
            if (!self)
                return;
            if (granted)
                self->tellResolutionHandlerToBeginPopulationOfAvailableResolutionsAndCaptureFormats();
            else
                denied();
            if (completion)
                completion(granted);
        });
    });
}

// --- creating a project ---

void ProjectsList::chooseMethodOfProjectCreation() {
    QPointer<ProjectsList> self(this);
    // A refusal needs no message here, because the check has already shown the alert. This also
    // runs from the introduction screen's tap, not just the add button.
    testCameraAuthorizationWithCompletion([self](bool granted) {
        if (!self || !granted)
            return;
        // The order of the titles fixes the indexes that actionSheet() tests: 0 for a new project,
        // 1 for a preset. Change both together.
        GlobalFunctions::addActionSheetPresentationPopupWithActions(
            {NEW_PROJECT, CHOOSE_PRESET_PROJECT}, QString(), QStringLiteral("Cancel"), self.data(), {});
    });
}

void ProjectsList::actionSheet(ActionSheet*, int index) {
    // The battery is checked just for the two choices that lead to a project; any other index
    // falls through and does nothing.
    if ((index == 0 || index == 1) && DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow()) {
        GlobalFunctions::notifyUserThatThereIsNotEnoughBattery();
        return;
    }
    if (index == 0) {
        QPointer<ProjectsList> self(this);
        Dispatch::after(NEW_PROJECT_DIALOG_DELAY, [self] {
            if (self)
                self->makeNewProjectAlert();
        });
    } else if (index == 1) {
        presentViewController(neighbours().presetsChoices(), true);
    }
}

void ProjectsList::makeNewProjectAlert() {
    if (pcd_) {
        // An earlier dialog is detached before it is closed, so it cannot report to the list any
        // more. It is deleted later, from the event loop, in case one of its own handlers is still
        // running.
        pcd_->setDelegate(nullptr);
        pcd_->dismiss();
        pcd_->deleteLater();
    }
    pcd_ = new ProjectCreationDetails;
    pcd_->setDelegate(this);
    pcd_->showInWindow(mainWindow());
}

// Picks the shooting preset so that its shape suits the chosen orientation. copiedPreset is the
// value taken over from the default settings and is kept where it fits: a non-square preset stays
// when the default is Auto and the user picks landscape. It is replaced when a square project got
// a non-square preset, or another orientation got a square one.
int ProjectsList::shootingResolutionForNewProject(int orientation, int defaultOrientation, int copiedPreset) {
    using Handler = CaptureDeviceCaptureResolutionHandler;
    if (orientation == defaultOrientation)
        return copiedPreset;
    const bool copiedIsSquare = Handler::resolutionIntValueIsOneXOneSquareSetting(copiedPreset);
    if (orientation == Project::Square)
        return copiedIsSquare ? copiedPreset
                              : Handler::getIntValueForShootingResolution(
                                    captureSessionPresetName(CaptureSessionPreset::HD1280x720), true);
    if (!copiedIsSquare)
        return copiedPreset;
    // The camera's own default is preferred. Without a capture engine, or when the handler has no
    // answer, the fixed 720p preset is used.
    const CaptureDeviceCaptureResolutionHandler* handler = resolutionHandler();
    const std::optional<int> preset =
        handler ? handler->getDefaultProjectShootingResolutionForLandscapeOrPortraitUsingCurrentCamera()
                : std::nullopt;
    // A square preset would crop a landscape or portrait project's frames.
    return preset.value_or(Handler::Preset720p);
}

void ProjectsList::finishDetailsCreateProject(const QVariantMap& details) {
    Model* model = Model::sharedModel();
    Project* project = model->createNewProject(details.value(ProjectCreationDetails::NAME_KEY).toString());
    if (!project) {
        fdWarn(kLog, QStringLiteral("the project could not be created: the store is not open"));
        return;
    }
    // Must come before the setters below: they overwrite the copied orientation and camera with
    // the user's choices, and the copied preset is an input to shootingResolutionForNewProject().
    model->copyDefaultSettingsToProject(project);
    Project* defaults = model->getDefaultProjectSettingsForNewProjects();
    const int orientation = details.value(ProjectCreationDetails::ORIENTATION_KEY).toInt();
    project->setProjectOrientation(orientation);
    project->setCapturesHighestResImages(shootingResolutionForNewProject(
        orientation, defaults ? defaults->projectOrientation() : int(Project::Auto),
        project->capturesHighestResImages()));
    // A key absent from the map reads as false here, and as 0 for the orientation above, as
    // QVariant converts an invalid value.
    project->setUsesFrontCamera(details.value(ProjectCreationDetails::USES_FRONT_CAMERA_KEY).toBool());
    project->saveDataChanges();

    // Needed before presentPostCreatonAlert(), which finds the project through this id and shows
    // nothing without it.
    nwProjectReference_ = project->objectID();
    updateTableDataAndReload();
    const int count = int(model->projects().size());
    // The reload above has to come first so that the row exists. The list is scrolled to its last
    // row: with five projects that is row 4.
    if (count > 0)
        tableView()->scrollToRow(IndexPath(0, count - 1), TableView::ScrollPosition::Bottom, true);
    updateEditButtonUI();
    presentPostCreatonAlert();
    Tracker::trackEventWithCategory(Tracker::ProjectCreation, QStringLiteral("Create Project"),
                                    {{QStringLiteral("number_of_projects"), count},
                                     {QStringLiteral("type"), QStringLiteral("No-Preset")}});
}

// The order is a contract with the handler in presentPostCreatonAlert(), which acts on positions
// 0, 1 and 2.
QStringList ProjectsList::postCreationAlertOptions() {
    return {QStringLiteral("START SHOOTING"), QStringLiteral("ADJUST SETTINGS"),
            QStringLiteral("IMPORT PHOTOS")};
}

void ProjectsList::presentPostCreatonAlert() {
    Project* project = nwProjectReference();
    if (!project)
        return;
    const QStringList options = postCreationAlertOptions();
    const QString stayHere = QStringLiteral("STAY HERE");
    QPointer<ProjectsList> self(this);
    AlertController* alert = AlertController::withButtons(
        QStringLiteral("'%1' Created!").arg(project->name()), QString(), AlertController::Style::Alert,
        options, stayHere, {}, [self, options, stayHere](int index) {
            if (!self)
                return;
            NotificationCenter& center = NotificationCenter::defaultCenter();
            if (index == 0)
                center.post(NavigationNames::SNAP_PHOTOS_NOW, self.data());
            else if (index == 1)
                center.post(NavigationNames::ADJUST_SETTINGS_NOW, self.data());
            else if (index == 2)
                self->initiatePhotoImport();
            // value() gives its second argument for an index outside the list. Index 1 is recorded
            // as "ADJUST SETTINGS", while index 3, past the three options, is recorded as "STAY
            // HERE".
            Tracker::trackEventWithCategory(Tracker::ProjectCreation, options.value(index, stayHere));
        });
    alert->show(this);
}

void ProjectsList::initiatePhotoImport() {
    // Set before the alert because the import call below receives just this controller and the
    // index of the source, not the project.
    Model::sharedModel()->setCurrentProject(nwProjectReference());
    QPointer<ProjectsList> self(this);
    AlertController* alert = AlertController::withButtons(
        QStringLiteral("Import Photos"), QString(), AlertController::Style::Alert,
        {QStringLiteral(" Import Pics From Pictures "), QStringLiteral(" Import Pics From Other Source ")},
        QStringLiteral("Cancel"), {}, [self](int index) {
            // The two sources are indexes 0 and 1; a higher one means Cancel. The new project then
            // remains the current one, without pictures.
            if (!self || index > 1)
                return;
            FrameScreenServices::importPhotos()(self.data(), index);
        });
    alert->show(this);
}

/*
 * Assembles a project's screen from a summary card, a table of rows over its lower part and a
 * toolbar, and turns taps on them into notifications for the navigation. setup() must come before
 * the screen appears, because viewWillAppear() uses the card and the table without testing them.
 * Each appearance reads the current project afresh from the Model, hands it to the card, rebuilds
 * the toolbar for its number of frames and lays the parts out; the backdrop blur follows in
 * viewDidAppear(). Soundtrack changes are handled here and end by giving the project to the card
 * again, so that its specs match.
 */
#include "projects/summary/ProjSummary.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/NavigationNames.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "projects/summary/ProjSummaryImage.h"
#include "projects/summary/ProjSummaryTable.h"
#include "projects/summary/SummaryArtwork.h"
#include "render/audio/AudioManager.h"

#include <cmath>

ProjSummary::ProjSummary(QWidget* parent) : AbstractPrevGenerationAndExport(parent) {
    setObjectName(QStringLiteral("ProjSummary"));
}

ProjSummary::~ProjSummary() = default;

void ProjSummary::setup() {
    // A second call returns here instead of adding another card, another table and a second set of
    // observers.
    if (setUp_)
        return;
    setUp_ = true;
    SummaryArtwork::registerSymbols();
    setBackgroundColor(Qt::black);
    // Listeners and the toast first.
    AbstractPrevGenerationAndExport::setup();

    shootPlayTable_ = new ProjSummaryTable(this);
    mainThumbnail_ = new ProjSummaryImage(this);
    mainThumbnail_->setup();
    mainThumbnail_->setInfoTextBottomConstant(INFO_TEXT_BOTTOM_CONSTANT);
    // The card fills the screen; the rows lie over its lower part.
    shootPlayTable_->loadViewIfNeeded();
    // The card was created after the table and would cover it, since Qt stacks siblings in the
    // order they were made.
    shootPlayTable_->raise();

    // The handlers hold a QPointer, which turns null once the screen is destroyed, so a late
    // notification or press does nothing.
    QPointer<ProjSummary> self(this);
    // Only the soundtrack manager's choice counts.
    NotificationCenter::defaultCenter().addObserver(
        AudioManager::EVT_MEDIA_CHOSEN(), AudioManager::sharedAudioManager(),
        [self](const Notification& n) {
            if (self)
                self->handleAudioPickerNotification(n);
        },
        static_cast<const void*>(this));

    infoButton_ = BarButtonItem::withSymbol(
        SummaryArtwork::INFO, QStringLiteral("Project Specs"),
        [self] {
            if (self)
                self->mainThumbnail_->toggleBetweenImageAndInfo();
        },
        this);
    infoButton_->setObjectName(QStringLiteral("infoButton"));
    navigationItem()->setRightBarButtonItem(infoButton_);
    // Needed although resizeEvent() lays out too: a resize that came before the card existed was
    // ignored by layoutParts().
    layoutParts();
}

void ProjSummary::configureListeners() {
    AbstractPrevGenerationAndExport::configureListeners();
    // Registered before the table exists, so for any sender: the table is the only poster.
    QPointer<ProjSummary> self(this);
    // The rows don't call the screen; the table posts and the screen answers. Play goes through
    // playPics(), which checks for frames, while Shoot goes straight on, as an empty project can
    // be shot too.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(
        ProjSummaryTable::EVT_PLAY, nullptr,
        [self](const Notification&) {
            if (self)
                self->playPics();
        },
        static_cast<const void*>(this));
    center.addObserver(
        ProjSummaryTable::EVT_SHOOT, nullptr,
        [self](const Notification&) {
            if (self)
                self->takePicsRequest();
        },
        static_cast<const void*>(this));
}

// --- appearing ----------------------------------------------------------------------------------

void ProjSummary::viewWillAppear(bool animated) {
    AbstractPrevGenerationAndExport::viewWillAppear(animated);
    // The bar is shown before layoutParts() runs below, because that method reads the bar's hidden
    // state to find how far down the specs text must start.
    if (NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
    shootPlayTable_->tableView()->reloadData();
    Project* project = Model::sharedModel()->currentProject();
    setTitle(project != nullptr ? project->name() : QString());
    // Empties the front face, which still holds the picture of the last appearance, before
    // setCurrentProject() loads the new one.
    mainThumbnail_->prepareToMakeVisible();
    mainThumbnail_->setCurrentProject(project);
    makeToolbar();
    layoutParts();
}

void ProjSummary::viewDidAppear(bool animated) {
    AbstractPrevGenerationAndExport::viewDidAppear(animated);
    // The blur starts from the front picture that viewWillAppear() loaded. If the latest frame is
    // unchanged since the last load, this call does nothing.
    mainThumbnail_->generateBacksideImage();
}

void ProjSummary::framesDeletedElsewhere() {
    // The deletion may have changed the latest frame, so the card is loaded first; that call
    // decides whether the backdrop is out of date, and the next one acts on it. In the reverse
    // order the old picture would be the one considered for blurring.
    mainThumbnail_->setCurrentProject(Model::sharedModel()->currentProject());
    mainThumbnail_->generateBacksideImage();
}

void ProjSummary::resizeEvent(QResizeEvent* event) {
    AbstractPrevGenerationAndExport::resizeEvent(event);
    layoutParts();
}

QList<ViewController*> ProjSummary::childViewControllersForAppearance() const {
    if (shootPlayTable_ == nullptr)
        return {};
    return {shootPlayTable_};
}

void ProjSummary::layoutParts() {
    // A resize can come before setup(). Testing the card covers the table as well, since setup()
    // creates the table first.
    if (mainThumbnail_ == nullptr)
        return;
    mainThumbnail_->setGeometry(rect());
    // A translucent bar lies over the card: the specs text starts below it.
    int topInset = 0;
    if (NavigationController* nav = navigationController())
        if (!nav->isNavigationBarHidden() && nav->navigationBar()->isTranslucent())
            topInset = nav->navigationBar()->height();
    mainThumbnail_->setInfoTextTopInset(topInset);
    const QMargins insets = Screen::mainScreen()->safeAreaInsets();
    // Widget geometry is in whole units, so 139.5 is rounded up to 140; on a screen 800 high the
    // rows then start at 800 - 140 + 1 = 661. The side insets narrow the table, and max() keeps
    // its width from going negative.
    const int tableHeight = int(std::ceil(TABLE_HEIGHT));
    // Its bottom half a point below the screen's.
    shootPlayTable_->setGeometry(insets.left(), height() - tableHeight + 1,
                                 std::max(0, width() - insets.left() - insets.right()), tableHeight);
}

// --- toolbar ------------------------------------------------------------------------------------

BarButtonItem* ProjSummary::symbolItem(const QString& symbol, const QString& accessibleName,
                                       const QString& objectName, void (ProjSummary::*action)()) {
    // The action is a pointer to a member function, so all toolbar buttons share this one handler.
    // QPointer has no ->* operator, hence the call through data().
    QPointer<ProjSummary> self(this);
    BarButtonItem* item = BarButtonItem::withSymbol(
        symbol, accessibleName,
        [self, action] {
            if (self)
                (self.data()->*action)();
        },
        this);
    item->setObjectName(objectName);
    return item;
}

void ProjSummary::makeToolbar() {
    Model* model = Model::sharedModel();
    QList<BarButtonItem*> items;
    const auto space = [this] { return BarButtonItem::flexibleSpace(this); };
    // A count of 0 gives the short bar and 1 already gives the full one. The choice is made while
    // the bar is built, so a change in the number of frames shows after the next makeToolbar().
    if (model->getTotalNumberOfSnapshotsForProject(model->currentProject()) < 1) {
        items << symbolItem(SummaryArtwork::IMPORT, QStringLiteral("Import"), QStringLiteral("importButton"),
                            &ProjSummary::presentImportPhotoFromCameraRollActionSheet)
              << space() << space()
              << symbolItem(SummaryArtwork::SETTINGS, QStringLiteral("Settings"),
                            QStringLiteral("settingsButton"), &ProjSummary::editSettings);
    } else {
        items << symbolItem(SummaryArtwork::EXPORT, QStringLiteral("Export"), QStringLiteral("exportButton"),
                            &ProjSummary::displayExportActionSheet)
              << space()
              << symbolItem(SummaryArtwork::FILMSTRIP, QStringLiteral("Rendered Movies"),
                            QStringLiteral("moviesButton"), &ProjSummary::showVideos)
              << space()
              << symbolItem(SummaryArtwork::MUSIC_NOTES, QStringLiteral("Soundtrack"),
                            QStringLiteral("soundtrackButton"), &ProjSummary::musicNotePressed)
              << space()
              << symbolItem(SummaryArtwork::RECORD, QStringLiteral("Voice-Over"),
                            QStringLiteral("voiceOverButton"), &ProjSummary::requestRecordingView)
              << space()
              << symbolItem(SummaryArtwork::THUMBS, QStringLiteral("Frames Gallery"),
                            QStringLiteral("galleryButton"), &ProjSummary::viewProjectThumbs)
              << space()
              << symbolItem(SummaryArtwork::SETTINGS, QStringLiteral("Settings"),
                            QStringLiteral("settingsButton"), &ProjSummary::editSettings);
    }
    // The items shown so far were all made here: they go once the new ones are up.
    const QList<BarButtonItem*> old = toolbarItems();
    // The old items were read above because toolbarItems() gives the new ones after this call.
    // deleteLater() waits for the event loop, so an item whose own action led here is not
    // destroyed while that action still runs.
    setToolbarItems(items, true);
    for (BarButtonItem* item : old)
        item->deleteLater();
}

// --- requests -----------------------------------------------------------------------------------

void ProjSummary::post(const QString& name) {
    // A dynamic_cast to const void* gives the address of the complete object. This class has two
    // bases, so code that holds a pointer to one of them gets the same address by the same cast,
    // while a plain conversion may give a different one.
    NotificationCenter::defaultCenter().post(name, dynamic_cast<const void*>(this));
}

void ProjSummary::playPics() {
    // An empty project gets the alert instead of the request, as there would be nothing to play;
    // viewProjectThumbs() keeps the same rule. One frame is enough to go on.
    if (Project::snapshotsCountForProject(Model::sharedModel()->currentProject()) <= 0) {
        createNoImagesAlert();
        return;
    }
    post(NavigationNames::VIEW_PICS);
}

void ProjSummary::viewProjectThumbs() {
    if (Project::snapshotsCountForProject(Model::sharedModel()->currentProject()) <= 0) {
        createNoImagesAlert();
        return;
    }
    post(NavigationNames::SHOW_IMAGES_GALLERY);
}

void ProjSummary::takePicsRequest() {
    post(NavigationNames::TAKE_PIC_WITH_AV_CAMERA);
}

void ProjSummary::showVideos() {
    post(NavigationNames::SHOW_VIDEOS);
}

void ProjSummary::editSettings() {
    post(NavigationNames::EDIT_SETTINGS);
}

void ProjSummary::requestRecordingView() {
    post(NavigationNames::EVT_SHOW_VO_RECORDING_VIEW);
}

// --- soundtrack ---------------------------------------------------------------------------------

void ProjSummary::musicNotePressed() {
    Project* project = Model::sharedModel()->currentProject();
    // Without a project or a soundtrack there is nothing to remove, so the picker opens at once.
    // Otherwise the user chooses from a sheet, and the answer comes back through actionSheet():
    // index 0 opens the picker, 1 removes the audio, and other values change nothing.
    if (project == nullptr || !project->hasAudioForPlayback()) {
        showAudioPicker();
        return;
    }
    showActionSheet(ActionSheetModeSoundtrack, ActionSheetContents::contentFor(ActionSheetModeSoundtrack));
}

void ProjSummary::showAudioPicker() {
    AudioManager::sharedAudioManager()->presentAudioPickerWithViewController(this);
}

void ProjSummary::handleAudioPickerNotification(const Notification& notification) {
    // The audio manager is shared, so a summary covered by another screen leaves the choice alone.
    // Loading the card again below renews the specs; the backdrop stays as long as the latest
    // frame is the same.
    if (notification.name != AudioManager::EVT_MEDIA_CHOSEN() || !isTopOfNavigationStack())
        return;
    showToast(QStringLiteral("Audio Added"), 1.5);
    mainThumbnail_->setCurrentProject(Model::sharedModel()->currentProject());
}

void ProjSummary::actionSheet(ActionSheet* sheet, int index) {
    // asMode() tells which sheet was up. Sheets of the base class, such as the export one, have to
    // be passed on, or their buttons would have no effect on this screen.
    if (asMode() != ActionSheetModeSoundtrack) {
        AbstractPrevGenerationAndExport::actionSheet(sheet, index);
        return;
    }
    if (index == 0) {
        showAudioPicker();
    } else if (index == 1) {
        Project* project = Model::sharedModel()->currentProject();
        if (project == nullptr)
            return;
        // The references go first, then the change is saved, and the card is loaded after both, so
        // its specs describe the project without audio.
        project->removeAllReferencesToAudio();
        showToast(QStringLiteral("Audio Removed"), 1.0);
        project->saveDataChanges();
        mainThumbnail_->setCurrentProject(project);
        GlobalFunctions::trackAudioFileChange(project);
    }
}

// --- no frames ----------------------------------------------------------------------------------

void ProjSummary::createNoImagesAlert() {
    QPointer<ProjSummary> self(this);
    // Buttons: "SHOOT" (0), then the cancel button "CANCEL" (1).
    AlertController* alert = AlertController::withButtons(
        NO_FRAMES_TITLE, NO_FRAMES_MESSAGE, AlertController::Style::Alert, {QStringLiteral("SHOOT")},
        QStringLiteral("CANCEL"), {}, [self](int index) {
            // SHOOT takes the same way as the Shoot row; with CANCEL the user stays on this
            // screen.
            if (self && index == 0)
                self->takePicsRequest();
        });
    alert->setObjectName(QStringLiteral("noFramesAlert"));
    alert->show(this);
    shootPlayTable_->tableView()->reloadData();
}

/*
 * Turns a preset type into what the app needs for it: title, icon, HTML description, camera start
 * options and a new, configured project. Creation runs in a fixed order: name the project, copy
 * the default settings, correct them, lay the preset's values on top, save, and then announce it.
 * Daily Portrait also schedules a reminder, whose confirmation alert is held back for a while
 * until the navigation stack has moved past the list. The shared instance remembers the last type
 * and the last project's ID, so what was made can be looked up afterwards.
 */
#include "projects/presets/ProjPresetCreator.h"

#include "capture/guides/ManipulatableTarget.h"
#include "capture/guides/OnionSkin.h"
#include "core/analytics/Tracker.h"
#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/DeviceProfile.h"
#include "core/navigation/NavigationNames.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "projects/presets/PresetArtwork.h"
#include "settings/engine/RemindersManager.h"

#include <QLocale>

#include <mutex>

namespace {

const char* const kLog = "presets";

// Capture formats from TIFF on (TIFF, RAW, ProRAW) are not kept by a preset.
constexpr int kFirstSpecialCaptureFormat = 2;
// The format that a project with a special capture format is put back to.
constexpr int kJPG = 0;
// CaptureResolutionPreset "720p 16:9".
constexpr int k720p = 3;
// Photo quality prioritisation: speed.
constexpr int kSpeed = 1;

// The title is more than a label on the card: it is also the stem of the new project's name and
// the type sent to analytics. Changing one therefore restarts the numbering of new projects and
// splits the analytics. An unknown type gets a placeholder, not an empty string.
QString titleFor(unsigned type) {
    switch (type) {
    case PresetOnionSkin:
        return QStringLiteral("Onion Skin");
    case PresetGroupPhoto:
        return QStringLiteral("Group Photo");
    case PresetRapidShot:
        return QStringLiteral("Rapid Shot");
    case PresetDailyPortrait:
        return QStringLiteral("Daily Portrait");
    case PresetStory:
        return QStringLiteral("Story");
    case PresetBoomerang:
        return QStringLiteral("Boomerang");
    default:
        return QStringLiteral("[Title to Come]");
    }
}

// Gives the first overlay of the type, or nullptr when the project has no overlay manager or no
// such overlay, so callers have to check the result.
ImageOverlayAttributes* overlayOfType(Project* project, int type) {
    ImageOverlayManager* manager = project->imageOverlayManager();
    if (!manager)
        return nullptr;
    for (ImageOverlayAttributes* overlay : manager->overlays())
        if (overlay->type() == type)
            return overlay;
    return nullptr;
}

// A project without an overlay manager is left as it is, without a warning.
void setOverlay(Project* project, int type) {
    if (ImageOverlayManager* manager = project->imageOverlayManager())
        manager->setCurrentOverlayType(type);
}

} // namespace

// The lock makes the first call build a single instance even when several threads arrive together.
// It guards the creation only, not later calls on the instance.
ProjPresetCreator* ProjPresetCreator::sharePresetCreator() {
    static std::mutex lock;
    static ProjPresetCreator* shared = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!shared)
        shared = new ProjPresetCreator();
    return shared;
}

QString ProjPresetCreator::getTitleForType(unsigned type) const {
    return titleFor(type);
}

QImage ProjPresetCreator::getIconForType(unsigned type, int side) const {
    return PresetArtwork::icon(type, side);
}

// Builds the text for the back of a card, one labelled line per setting. Most values are typed out
// here, separately from the ones applyPresetSettings writes, so a changed setting needs its line
// changed as well. The onion skin alpha and the two photo counts come from constants and follow by
// themselves.
QString ProjPresetCreator::getHTMLPropertyDescriptionForPresetType(unsigned type) const {
    // The two-argument arg fills both places in one pass, so a percent sign followed by a digit
    // inside a label would not be taken for a place to fill.
    const auto line = [](const QString& label, const QString& value) {
        return QStringLiteral("<b>%1:</b> %2<br />").arg(label, value);
    };
    QString html;
    switch (type) {
    case PresetOnionSkin:
        html += line(QStringLiteral("Overlay Guide"), QStringLiteral("Onion Skin (use last photo)"));
        html += line(QStringLiteral("Onion Skin Alpha"),
                     QString::asprintf("%.1f", double(OnionSkin::DEFAULT_ALPHA)));
        html += line(QStringLiteral("Note"),
                     QStringLiteral("Onion Skin will not appear until first photo is taken"));
        break;
    case PresetGroupPhoto:
        html += line(QStringLiteral("Timer Interval"), QStringLiteral("3 secs."));
        html += line(QStringLiteral("Delayed Start"), QStringLiteral("20 secs."));
        html += line(QStringLiteral("Orientation"), QStringLiteral("Landscape"));
        html += line(QStringLiteral("Frame Limit"), QStringLiteral("5 Frames"));
        html += line(QStringLiteral("Camera"), QStringLiteral("Back"));
        break;
    case PresetRapidShot:
        html += line(QStringLiteral("Timer Interval"), QStringLiteral("0.25 secs."));
        html += line(QStringLiteral("Delayed Start"), QStringLiteral("3 secs."));
        html += line(QStringLiteral("Frame Limit"), QStringLiteral("Unlimited"));
        html += line(QStringLiteral("Photo Quality Priority"), QStringLiteral("Speed"));
        break;
    case PresetDailyPortrait:
        html += line(QStringLiteral("Reminder"), QStringLiteral("Daily"));
        html += line(QStringLiteral("Overlay Guide"), QStringLiteral("Eyes"));
        html += line(QStringLiteral("Orientation"), QStringLiteral("Portrait"));
        html += line(QStringLiteral("Camera"), QStringLiteral("Front"));
        break;
    case PresetStory:
        html += line(QStringLiteral("Orientation"), QStringLiteral("Portrait"));
        html += line(QStringLiteral("Timer Interval"), QStringLiteral("0.5 secs."));
        // The same constant sets the timer's photo limit and the exact photo count in the camera
        // options, so the three cannot drift apart.
        html += line(QStringLiteral("Frame Limit"), QStringLiteral("%1 Frames").arg(NUMBER_INSTAGRAM_PHOTOS));
        html += line(QStringLiteral("Frames Per Second"), QStringLiteral("14"));
        html += line(QStringLiteral("Delayed Start"), QStringLiteral("5 secs."));
        html += line(QStringLiteral("Photo Quality Priority"), QStringLiteral("Speed"));
        html += line(QStringLiteral("End Video Duration"), QStringLiteral("10 secs."));
        html += line(QStringLiteral("For"), QStringLiteral("Instagram, Snapchat"));
        break;
    case PresetBoomerang:
        html += line(QStringLiteral("Orientation"), QStringLiteral("Portrait"));
        html += line(QStringLiteral("Timer Interval"), QStringLiteral("0.25 secs."));
        html += line(QStringLiteral("Frame Limit"), QStringLiteral("%1 Frames").arg(NUMBER_BOOMERANG_PHOTOS));
        html += line(QStringLiteral("Frames Per Second"), QStringLiteral("16"));
        html += line(QStringLiteral("Delayed Start"), QStringLiteral("3 secs."));
        html += line(QStringLiteral("Photo Quality Priority"), QStringLiteral("Speed"));
        html += line(QStringLiteral("Note"), QStringLiteral("Final frames are copied and reversed"));
        break;
    default:
        html = QStringLiteral("[HTML to Come]");
        break;
    }
    return html;
}

// Options for opening the camera on a project of this preset. The timed presets start by
// themselves and carry a title; Onion Skin only initializes. Daily Portrait has no case here and,
// like an unknown type, gets an empty map.
QVariantMap ProjPresetCreator::getOptionsDictionaryForInitializingCamera(int presetType) {
    const auto timed = [](const QString& title) {
        return QVariantMap{{QStringLiteral("autoStart"), true},
                           {QStringLiteral("initialize"), true},
                           {QStringLiteral("title"), title}};
    };
    switch (presetType) {
    case PresetOnionSkin:
        return {{QStringLiteral("initialize"), true}};
    case PresetGroupPhoto:
        return timed(QStringLiteral("Group Photo"));
    case PresetRapidShot:
        return timed(QStringLiteral("Rapid Shot"));
    case PresetStory: {
        QVariantMap options = timed(QStringLiteral("Story"));
        // These parameters concern what follows the shoot. The exact count has to equal the timer
        // photo limit of applyPresetSettings, which is why both use one constant.
        options.insert(QStringLiteral("postShootParams"),
                       QVariantMap{{QStringLiteral("autoRender"), true},
                                   {QStringLiteral("exactPhotoCount"), NUMBER_INSTAGRAM_PHOTOS}});
        return options;
    }
    case PresetBoomerang: {
        // The camera's message bar of a narrow phone has no room for the whole word.
        const bool narrow = DeviceProfile::current().shortSidePoints() <= NARROW_SCREEN_POINTS;
        // A screen exactly at the limit counts as narrow and gets the short title. Only this
        // camera title is shortened; the card and the project name keep the full word.
        QVariantMap options = timed(narrow ? QStringLiteral("Boomrng.") : QStringLiteral("Boomerang"));
        // Unlike Story, this preset also asks for the photos to be copied and reversed, for the
        // forward and backward motion.
        options.insert(QStringLiteral("postShootParams"),
                       QVariantMap{{QStringLiteral("copyAndReversePhotos"), true},
                                   {QStringLiteral("autoRender"), true},
                                   {QStringLiteral("exactPhotoCount"), NUMBER_BOOMERANG_PHOTOS}});
        return options;
    }
    default:
        return {};
    }
}

// Numbers a new project by how many existing names contain the title, plus one. With "Story 1",
// "My Story" and "Rapid Shot 1" present, the title "Story" gives "Story 3". The match is
// case-sensitive and may be anywhere in the name, and the digits already used are not read. With
// no match the number is 1.
QString ProjPresetCreator::nameForNewPreset(const QString& title, const QStringList& existing) {
    int n = 1;
    for (const QString& name : existing)
        if (name.contains(title, Qt::CaseSensitive))
            ++n;
    return QStringLiteral("%1 %2").arg(title).arg(n);
}

// Looks the project up by ID each time instead of keeping a pointer, so a project that has since
// left the model gives nullptr and not a dangling pointer.
Project* ProjPresetCreator::lastCreatedProject() const {
    if (lastCreatedProject_.isNull())
        return nullptr;
    for (Project* project : Model::sharedModel()->projects())
        if (project->objectID() == lastCreatedProject_)
            return project;
    return nullptr;
}

// Creates, configures and announces the project of a preset. A failed creation is logged and skips
// the configuration, but the event and the analytics entry still go out.
void ProjPresetCreator::createNewProjectPreset(unsigned type) {
    lastProjectType_ = type;
    // Cleared first, so that after a failed creation lastCreatedProject() gives nullptr and not
    // the project of an earlier call.
    lastCreatedProject_ = ManagedObjectID();
    const QString title = getTitleForType(type);
    Model* model = Model::sharedModel();
    QStringList names;
    for (const Project* project : model->projects())
        names.append(project->name());
    Project* project = model->createNewProject(nameForNewPreset(title, names));
    if (!project) {
        fdWarn(kLog, QStringLiteral("the preset project could not be created: the store is not open"));
    } else {
        lastCreatedProject_ = project->objectID();
        // The order matters, as each step overwrites the one before: the defaults fill the
        // project, the corrections undo those a preset must not inherit, and the preset's own
        // values come last. Copying the defaults later would wipe out, for example, Rapid Shot's
        // 0.25 second interval.
        model->copyDefaultSettingsToProject(project);
        applyCorrections(project);
        applyPresetSettings(project, type);
        // Saved before anyone hears of the project, so a crash right after creation keeps the
        // preset's corrections and settings.
        project->saveDataChanges();
        if (type == PresetDailyPortrait)
            scheduleDailyReminder(project);
    }
    // Sent on failure too, so a listener has to allow for lastCreatedProject() being nullptr.
    NotificationCenter::defaultCenter().post(NavigationNames::PRESET_NEW_PROJECT_EVENT, this);
    // The number of projects is read after the creation and after the listeners have been told.
    // The type is sent as its title, not as its number.
    Tracker::trackEventWithCategory(Tracker::ProjectCreation, QStringLiteral("Create Project"),
                                    {{QStringLiteral("number_of_projects"), int(model->projects().size())},
                                     {QStringLiteral("type"), title}});
}

// Works on the values just copied from the defaults, so it has to run after that copy and before
// the save.
void ProjPresetCreator::applyCorrections(Project* project) {
    // Formats 0 and 1 stay as the user's default has them; 2 and above become 0.
    if (project->photoCaptureFormat() >= kFirstSpecialCaptureFormat)
        project->setPhotoCaptureFormat(kJPG);
    // With neither auto-save left, deleting originals goes off too.
    project->setAutoExportPicsToCamerRoll(0);
    project->setAutoExportPicsToDirectoryURL(QByteArray());
    project->removeDynamicCameraZoomObjects(project->cameraZoomsForTimer());
}

// Writes only what defines the preset; a setting not named in its case keeps the default copied
// earlier. Story and Boomerang, for instance, leave the overlay and the choice of camera alone. An
// unknown type changes nothing and yields a project with the corrected defaults.
void ProjPresetCreator::applyPresetSettings(Project* project, unsigned type) {
    switch (type) {
    case PresetOnionSkin:
        setOverlay(project, OverlayOnionSkin);
        // The onion skin overlay may be absent, in which case its zoom and alpha are skipped and
        // the rest of the creation goes on.
        if (ImageOverlayAttributes* onion = overlayOfType(project, OverlayOnionSkin)) {
            onion->setZoomLevel(OnionSkin::DEFAULT_ZOOM);
            onion->setAlpha(double(OnionSkin::DEFAULT_ALPHA));
        }
        break;
    case PresetGroupPhoto:
        project->setProjectOrientationWithEnum(Project::Landscape);
        project->setUsesFrontCamera(false);
        // Set explicitly, since the copied defaults may have brought an overlay along.
        setOverlay(project, OverlayNone);
        project->setSnapshotIntervalForTimer(3.0);
        project->setTimerPhotoLimit(5);
        project->setDelayIntervalForTimer(20.0);
        break;
    case PresetRapidShot:
        setOverlay(project, OverlayNone);
        project->setSnapshotIntervalForTimer(0.25);
        // Zero stands for no limit, shown as "Unlimited" on the card.
        project->setTimerPhotoLimit(0);
        project->setDelayIntervalForTimer(3.0);
        project->setPhotoQualityPrioritization(kSpeed);
        break;
    case PresetDailyPortrait:
        project->setProjectOrientationWithEnum(Project::Auto);
        project->setUsesFrontCamera(true);
        setOverlay(project, OverlayEyes);
        break;
    case PresetStory:
        project->setProjectOrientationWithEnum(Project::Portrait);
        project->setSnapshotIntervalForTimer(0.5);
        project->setTimerPhotoLimit(NUMBER_INSTAGRAM_PHOTOS);
        project->setDelayIntervalForTimer(5.0);
        // At 14 frames per second, photos taken 0.5 seconds apart play 14 * 0.5 = 7 times faster
        // than they were shot.
        project->setPlaybackSpeed(14);
        project->setMovieExportNumberOfLoops(0);
        project->setCapturesHighestResImages(k720p);
        project->setPhotoQualityPrioritization(kSpeed);
        break;
    case PresetBoomerang:
        project->setProjectOrientationWithEnum(Project::Auto);
        project->setSnapshotIntervalForTimer(0.25);
        project->setTimerPhotoLimit(NUMBER_BOOMERANG_PHOTOS);
        project->setDelayIntervalForTimer(3.0);
        // At 16 frames per second, photos taken 0.25 seconds apart play 16 * 0.25 = 4 times faster
        // than they were shot.
        project->setPlaybackSpeed(16);
        project->setMovieExportNumberOfLoops(3);
        project->setCapturesHighestResImages(k720p);
        project->setPhotoQualityPrioritization(kSpeed);
        break;
    default:
        break;
    }
}

// Asks for a reminder that repeats daily, first due a fixed delay after the present moment. The
// time comes from the shared Clock, not straight from the system, so whatever that clock reports
// decides the time of day.
void ProjPresetCreator::scheduleDailyReminder(Project* project) {
    const QDateTime fireDate = Clock::shared()->currentDateTime().addSecs(REMINDER_DELAY_SECONDS);
    // The callback may run after this method has returned, so it holds a guarded pointer and does
    // nothing if the creator is gone.
    QPointer<ProjPresetCreator> self(this);
    // The alert follows only a reminder that was scheduled (permission refused: no alert).
    RemindersManager::createReminder(fireDate, LocalNotification::Day, REMINDER_NAME, project,
                                     [self](const LocalNotification& reminder) {
                                         // The date is taken from the reminder passed in, so the
                                         // alert names the time it carries. The 0 starts the count
                                         // of waits.
                                         if (self)
                                             self->showReminderSetAlert(reminder.fireDate, 0);
                                     });
}

// Calls itself again every 0.1 seconds while the root still shows just the list, with waited
// counting the rounds. Values 0 to 9 may each wait once more; at 10 the alert is shown whatever
// the root shows, which bounds the wait to about a second.
void ProjPresetCreator::showReminderSetAlert(const QDateTime& fireDate, int waited) {
    // The root opens the new project's summary and camera 0.1 s after the announcement. An alert
    // up during that push would leave the camera covered as it appears, so it never starts; the
    // alert waits until the root has moved on from the projects list (at most a second).
    NavigationController* root = GlobalFunctions::getTopLevelView();
    // One controller or none on the stack means the new project has not been pushed yet. Without a
    // root there is nothing to wait for, and the alert is shown at once.
    const bool rootStillOnList = root && root->viewControllers().size() <= 1;
    if (rootStillOnList && waited < 10) {
        // The delayed call outlives this one, so it needs its own guarded pointer and copies of
        // the date and the count.
        QPointer<ProjPresetCreator> self(this);
        Dispatch::after(0.1, [self, fireDate, waited] {
            if (self)
                self->showReminderSetAlert(fireDate, waited + 1);
        });
        return;
    }
    // The English locale is fixed to match the English sentence around it, whatever the system's
    // language: 14:05 reads "2:05 PM".
    const QString time = QLocale(QLocale::English).toString(fireDate.time(), QStringLiteral("h:mm AP"));
    alertVw_ = AlertController::withButtons(
        REMINDER_SET_TITLE,
        QStringLiteral("A daily reminder has been set starting tomorrow at %1. Snap your first photo now!")
            .arg(time),
        AlertController::Style::Alert, {}, QStringLiteral("OK"), {}, {});
    alertVw_->show();
}

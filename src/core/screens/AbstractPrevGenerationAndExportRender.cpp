// The render of the frame screens' base: its title and estimate, the render under an overlay,
// the render settings, the render's results, and watching and deleting the movie.
#include "core/screens/AbstractPrevGenerationAndExport.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MoviePlayerViewController.h"
#include "platform/ui/Window.h"
#include "render/engine/ExportManager.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <cerrno>
#include <cmath>

namespace {

// Prefers the application's main window. The fallback also gives a result for a screen that has no
// parent, since QWidget::window() then returns the widget itself.
QWidget* windowForOverlays(QWidget* screen) {
    if (Window* window = GlobalFunctions::getMainApplicationWindow())
        return window;
    return screen->window();
}

void trackRenderExportImport(const QString& action, const QVariantMap& options = {}) {
    Tracker::trackEventWithCategory(Tracker::RenderExportImport, action, options);
}

} // namespace

// Ties a cancel handler to one overlay: the registration names that overlay as the sender and ends
// when its closed signal arrives. The token goes back to the caller, who can end the registration
// sooner.
ObserverToken AbstractPrevGenerationAndExport::observeOverlayCancel(ProgressView* overlay,
                                                                    NotificationCenter::Handler onCancel) {
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::CANCEL, overlay, std::move(onCancel), this);
    // The registration goes with its overlay, so a later overlay at the same address is never
    // taken for it.
    connect(overlay, &ProgressView::closed, this,
            [token] { NotificationCenter::defaultCenter().removeObserver(token); });
    return token;
}

// The new overlay becomes progressView_, which later title and detail updates write to, so an
// overlay made earlier stops receiving them. The job is passed on as the overlay's target and is
// not dereferenced here, hence the plain const void pointer.
ProgressView* AbstractPrevGenerationAndExport::makeOverlayInWindow(const QString& title, const void* job,
                                                                   NotificationCenter::Handler onCancel,
                                                                   ObserverToken* cancelToken) {
    auto* overlay = new ProgressView();
    progressView_ = overlay;
    // Registered before the overlay is presented, so a cancel sent as soon as it is on screen
    // already finds its handler.
    const ObserverToken token = observeOverlayCancel(overlay, std::move(onCancel));
    if (cancelToken != nullptr)
        *cancelToken = token;
    overlay->setProcessIsAllowedToRunInBackground(true);
    overlay->presentInWindow(windowForOverlays(this));
    overlay->infoTitle()->setText(title);
    overlay->setTarget(job);
    return overlay;
}

// --- Render title and estimate ---

void AbstractPrevGenerationAndExport::calculatedExportedMovieSpecs() {
    // Fills the cached target size, size on disk and duration; the render texts below read the
    // size and the duration from those fields. With no current project it returns early and the
    // previous values stay.
    Model* model = Model::sharedModel();
    Project* project = model->currentProject();
    if (project == nullptr)
        return;
    if (ManagedObjectContext* context = project->managedObjectContext())
        context->refreshObject(project, true);
    double width = 0;
    double height = 0;
    // One frame decides the shape of the whole movie. A project without frames keeps 0 by 0, and
    // that pair goes on into the target calculation.
    if (Snapshot* first = model->getLeastRecentSnapshotForProject(project)) {
        if (ManagedObjectContext* context = first->managedObjectContext())
            context->refreshObject(first, true);
        const QVariantMap size = first->getOriginalWidthAndHeightTakingRotationIntoAccount();
        width = size.value(QStringLiteral("width")).toDouble();
        height = size.value(QStringLiteral("height")).toDouble();
    }
    // The size the render writes, not the one it aims at: the movie's sides are even.
    const QSize movie = ExportManager::movieSizeForTarget(
        GlobalFunctions::calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(width, height, project));
    videoTargetWidth_ = float(movie.width());
    videoTargetHeight_ = float(movie.height());
    const int seconds = GlobalFunctions::calculateTimeInSecondsForProjectTakingAudioIntoAccount(project);
    const double bitRate = ExportManager::calculateBpsBasedOnQuality(project->videoExportQuality());
    // Turns bits per second into megabytes: the two divisions by 1024 give megabits, 0.125 makes
    // them megabytes, and the seconds stretch that over the movie. A rate of 8388608 for 10
    // seconds is 8 megabits, so 1 MB a second and "10.00 MB".
    videoEstimatedSizeOnDisk_ = QString::asprintf("%.2f MB", bitRate / 1024.0 / 1024.0 * 0.125 * seconds);
    videoEstimatedTime_ =
        GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimal(std::round(double(seconds)));
}

namespace {

// Line one, the loops and the quality of the render title and of the overlay's details.
QString renderText(const QString& format, Project* project, float width, float height,
                   const QString& estimatedTime) {
    // A 1920 by 1080 movie starts the line with "1920x1080". The arg call binds to the second
    // literal alone, so the sizes are finished text by the time the two are joined.
    const QString lineOne =
        QString::asprintf("%.0fx%.0f", double(width), double(height)) +
        QStringLiteral(" (%1) @ %2 FPS")
            .arg(project->getEffectiveDynamicOrientationDescription(), project->playbackSpeedNumberDisplay());
    // The audio wording needs both the setting and audio to play. With the setting on but no
    // audio, the plain loop count is shown.
    const QString loops = project->movieExportLoopToEndOfAudio() && project->hasAudioForPlayback()
                              ? QStringLiteral("Loop to End of Audio")
                              : QString::number(project->movieExportNumberOfLoops());
    // The three-value arg fills %1 to %3 in one pass, so a percent sign and digit inside one value
    // are not taken for another's marker. The second arg then fills the lowest marker left, so the
    // quality must keep the highest number in both formats.
    return format.arg(lineOne, loops, estimatedTime)
        .arg(Project::projectVideoExportQualityDisplayValue(project->videoExportQuality()));
}

// Both formats carry the same four markers in the order renderText fills them; they differ in the
// label of the duration.
const QString kRenderTitleFormat = QStringLiteral("%1\nLoops: %2\nEstimated Duration: %3\nVideo Quality: %4");
const QString kRenderDetailsFormat = QStringLiteral("%1\nLoops: %2\nEst. Length: %3\nVideo Quality: %4");

} // namespace

// Recalculates before formatting, so the sheet matches the current project, and leaves the fresh
// values cached for getRenderProgressDetails.
QString AbstractPrevGenerationAndExport::getRenderActionSheetTitle() {
    calculatedExportedMovieSpecs();
    Project* project = Model::sharedModel()->currentProject();
    if (project == nullptr)
        return {};
    return renderText(kRenderTitleFormat, project, videoTargetWidth_, videoTargetHeight_,
                      videoEstimatedTime_);
}

// Formats the cached values without recalculating. That lets drmProtectionDetected put another
// duration into videoEstimatedTime_ and have it shown; a recalculation here would overwrite it.
QString AbstractPrevGenerationAndExport::getRenderProgressDetails() {
    Project* project = Model::sharedModel()->currentProject();
    if (project == nullptr)
        return {};
    return renderText(kRenderDetailsFormat, project, videoTargetWidth_, videoTargetHeight_,
                      videoEstimatedTime_);
}

void AbstractPrevGenerationAndExport::setProgressViewTitleAndDetailsForMovieExport() {
    if (!progressView_)
        return;
    progressView_->infoTitle()->setText(QStringLiteral("Rendering Video"));
    progressView_->details()->setText(getRenderProgressDetails());
}

// --- Render ---

void AbstractPrevGenerationAndExport::commenceExportOfMovie() {
    // The title comes first because building it also refreshes the cached size and duration that
    // the overlay's details print. The overlay comes next, since the details are written through
    // progressView_, and the engine starts once both are in place.
    const QString title = getRenderActionSheetTitle();
    ExportManager* engine = ExportManager::sharedExportManager();
    makeOverlayInWindow(QStringLiteral("Rendering Video"), engine,
                        [this](const Notification& n) { cancelExport(n); });
    setProgressViewTitleAndDetailsForMovieExport();
    engine->exportMovie(MovieRenderJob::forProject(Model::sharedModel()->currentProject()));
    // The title's line breaks become separators, so the event carries one line such as "... FPS |
    // Loops: 1 | Estimated Duration: ...".
    QString details = title;
    details.replace(QLatin1Char('\n'), QStringLiteral(" | "));
    trackRenderExportImport(QStringLiteral("Render Video"),
                            {{QStringLiteral("details"), details},
                             {QStringLiteral("video_time_seconds"),
                              GlobalFunctions::calculateTimeInSecondsForProjectTakingAudioIntoAccount(
                                  Model::sharedModel()->currentProject())}});
}

void AbstractPrevGenerationAndExport::exportMovie() {
    // The first call fetches the factory, the second runs it to make the screen.
    ViewController* settings = FrameScreenServices::makeMovieExportSettings()();
    movieExportSettings_ = settings;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Ends the registration for an earlier settings screen, so that opening the settings again
    // does not leave two handlers waiting.
    center.removeObserver(movieExportSettingsToken_);
    movieExportSettingsToken_ = center.addObserver(
        FrameScreenServices::EVT_MOVIE_EXPORT_SETTINGS_COMPLETE, settings,
        [this](const Notification& n) { handleRequestFromMovieExportSettings(n); }, this);
    presentViewController(settings, true);
}

void AbstractPrevGenerationAndExport::handleRequestFromMovieExportSettings(const Notification&) {
    NotificationCenter::defaultCenter().removeObserver(movieExportSettingsToken_);
    movieExportSettingsToken_ = {};
    // The answer is read before movieExportSettings_ is cleared. A screen that is already gone, or
    // is of another type, makes the cast give null and counts as a no.
    const auto* settings = dynamic_cast<const MovieExportSettingsScreen*>(movieExportSettings_.data());
    const bool proceed = settings != nullptr && settings->userWantsToProceedWithExport();
    movieExportSettings_ = nullptr;
    if (proceed)
        commenceExportOfMovie();
}

// The path is stored before the sheet opens because watching, sharing and deleting all work on
// latestPathOfVideoToShare_. A screen that is not visible keeps its old path and shows no sheet.
void AbstractPrevGenerationAndExport::videoExportSuccess(const Notification&) {
    if (!isVisibleScreen())
        return;
    latestPathOfVideoToShare_ = ExportManager::sharedExportManager()->lastVideoSavedPath();
    createWatchOrShareActionsheetJustComplete(true);
}

void AbstractPrevGenerationAndExport::videoExportError(const Notification&) {
    if (!isVisibleScreen())
        return;
    // The result sheet of an earlier movie goes; that movie stays. The engine removes its own
    // unfinished file, and the path here names a movie that was written completely.
    if (asMode_ == ActionSheetModeWatchOrShare && currentActionSheet_)
        currentActionSheet_->dismissAlert();
    trackRenderExportImport(QStringLiteral("Video Export Error"));
}

void AbstractPrevGenerationAndExport::drmProtectionDetected(const Notification&) {
    if (!isVisibleScreen())
        return;
    // The engine's estimate must be in the field before the details are rebuilt, as they take the
    // duration from there.
    const float estimate = ExportManager::sharedExportManager()->calculateEstimatedTime();
    videoEstimatedTime_ =
        GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimal(std::round(double(estimate)));
    setProgressViewTitleAndDetailsForMovieExport();
    if (!progressView_)
        return;
    QLabel* details = progressView_->details();
    QRect frame = details->geometry();
    // Raising the top edge while the bottom stays makes the label 15 pixels taller, giving room
    // for one more line: top 100 and height 40 become top 85 and height 55.
    frame.setTop(frame.top() - 15);
    details->setGeometry(frame);
    // The details were rebuilt from scratch just above, so the warning is in the text once even if
    // the notification comes again.
    details->setText(QStringLiteral("%1\nDRM Protected Audio Not Allowed").arg(details->text()));
}

// Stops both the movie engine and the folder export, whichever is running; asMode_ decides just
// the name of the tracked event.
void AbstractPrevGenerationAndExport::cancelExport(const Notification&) {
    ExportManager::sharedExportManager()->cancelAllExports();
    FrameScreenServices::folderExport().setCancelExport(true);
    trackRenderExportImport(asMode_ == ActionSheetModeRenderMovie ? QStringLiteral("Render Cancelled")
                                                                  : QStringLiteral("Export Cancelled"));
}

// --- Watching and deleting the movie ---

void AbstractPrevGenerationAndExport::watchRenderedVideoWithNativePlayer() {
    trackRenderExportImport(QStringLiteral("Watch Video"));
    auto* player = new MoviePlayerViewController(latestPathOfVideoToShare_);
    theVideoPlayer_ = player;
    // Turns null if the player is destroyed before the presentation's callback runs, which the
    // callback checks before playing.
    QPointer<MoviePlayerViewController> started(player);
    presentViewController(player, true, [started] {
        if (started)
            started->play();
    });
}

void AbstractPrevGenerationAndExport::killAVPlayer() {
    theVideoPlayer_ = nullptr;
    createWatchOrShareActionsheetJustComplete(false);
}

void AbstractPrevGenerationAndExport::deleteLastVideoAndWasUserInitiated(bool) {
    QFile movie(latestPathOfVideoToShare_);
    // The empty check comes first, so no removal is tried without a path; both cases share the
    // error report below.
    if (latestPathOfVideoToShare_.isEmpty() || !movie.remove()) {
        // Checked after the failed attempt to tell the causes apart. An empty path or a vanished
        // file is reported as ENOENT, and a file still on disk as EACCES with QFile's own text.
        const bool missing = !QFileInfo::exists(latestPathOfVideoToShare_);
        const QString reason = missing ? QStringLiteral("The video no longer exists.") : movie.errorString();
        GlobalFunctions::handleProgramError(
            Error(ErrorDomain::Posix, missing ? ENOENT : EACCES,
                  QStringLiteral("The video could not be deleted. %1").arg(reason)));
        return;
    }
    showToast(QStringLiteral("Video Deleted"), 1.5);
    trackRenderExportImport(QStringLiteral("Delete Video"));
}

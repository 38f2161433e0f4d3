// The operations that read projects: a soundtrack, a movie length, a render size, the next name.
#include "core/global/GlobalFunctions.h"

#include "core/data/Model.h"
#include "core/data/Project.h"

#include <cmath>

namespace {

// Analytics category of the project settings.
constexpr int kCategoryProjectSettings = 6;

} // namespace

void GlobalFunctions::handleAudioRefNotLocatedForProject(Project* project) {
    Project::handleAudioRefNotLocated(project);
}

// Reports the state the project is in now, not the change itself, so call it after the audio has
// been set or cleared. Without a project or a tracking hook nothing is sent.
void GlobalFunctions::trackAudioFileChange(Project* project) {
    const auto track = hooks().trackEvent;
    if (!project || !track)
        return;
    if (project->hasAudioForPlayback()) {
        const QString action = project->isDefaultProjectSettings()
                                   ? QStringLiteral("Add Audio Default Project")
                                   : QStringLiteral("Add Audio");
        // An external path marks a song picked from files; an empty one means it came from the
        // music library.
        const QVariantMap options{{QStringLiteral("song_title"), project->audioFileTitle()},
                                  {QStringLiteral("added_from"), project->audioFileExternalPath().isEmpty()
                                                                     ? QStringLiteral("music_library")
                                                                     : QStringLiteral("files")}};
        track(kCategoryProjectSettings, action, options);
    } else {
        track(kCategoryProjectSettings, QStringLiteral("Remove Audio"), {});
    }
}

// Time of the frames and loops alone, at the project's playback speed; no project gives zero.
MediaTime GlobalFunctions::calculateVideoTimeSansAudioForProject(Project* project) {
    if (!project)
        return MediaTime::zero();
    return calculateVideoTimeSansAudio(Project::snapshotsCountForProject(project),
                                       project->movieExportNumberOfLoops(), project->playbackSpeed());
}

int GlobalFunctions::calculateTimeInSecondsForProjectTakingAudioIntoAccount(Project* project) {
    if (!project)
        return 0;
    // As the render decides: a soundtrack without a length (missing, unreadable) leaves the
    // frames and loops to set it.
    if (project->movieExportLoopToEndOfAudio() && project->hasAudioForPlayback())
        if (const int seconds = project->currentAudioFileDuration(); seconds > 0)
            return seconds;
    // Rounds to the nearest whole second, halves upward: 2.5 s gives 3 and 0.4 s gives 0.
    return int(std::round(float(calculateVideoTimeSansAudioForProject(project).seconds())));
}

QString GlobalFunctions::getDefaultNewProjectName() {
    // The number is the count of projects plus one, so with three projects the next name is
    // "Project 4".
    return QStringLiteral("Project %1").arg(Model::sharedModel()->projects().size() + 1);
}

// Picks the orientation and hands over to the overload taking an int, which corrects the shape and
// caps the size. Without a project the size is worked out as portrait.
QSizeF GlobalFunctions::calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(double width, double andHeight,
                                                                            Project* project) {
    const int orientation = project ? project->getEffectiveProjectOrientationEnum() : int(Project::Portrait);
    return calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(width, andHeight, orientation);
}

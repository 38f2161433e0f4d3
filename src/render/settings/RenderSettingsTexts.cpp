/*
 * Composes the lines and the small HTML page that the setting screens show from a project's
 * frames, loops, speed and soundtrack switch. The FPS line and the loops page get their movie
 * length from one helper, and movieSecondsWithLoopToEndOfAudio uses the same calculation, so the
 * figures agree. Nothing is kept between calls.
 */
#include "render/settings/RenderSettingsTexts.h"

#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "render/engine/ExportManager.h"

#include <cmath>

namespace RenderSettingsTexts {

namespace {

QString movieLength(Project* project) {
    return GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimal(
        GlobalFunctions::calculateTimeInSecondsForProjectTakingAudioIntoAccount(project));
}

} // namespace

QString framesAndLoops(Project* project) {
    const int frames = Project::snapshotsCountForProject(project);
    QString text = QStringLiteral("(%1 %2").arg(frames).arg(frames == 1 ? QStringLiteral("Frame")
                                                                        : QStringLiteral("Frames"));
    const int loops = project->movieExportNumberOfLoops();
    // The switch counts only while there is a soundtrack to play, and then hides the loop count.
    // 12 frames with 5 loops and the switch on read "(12 Frames, Loop to End of Audio)"; without a
    // soundtrack the same project reads "(12 Frames, 5 Loops)".
    if (project->movieExportLoopToEndOfAudio() && project->hasAudioForPlayback())
        text += QStringLiteral(", Loop to End of Audio)");
    else if (loops == 0)
        text += QStringLiteral(")");
    else
        text += QStringLiteral(", %1 %2)")
                    .arg(loops)
                    .arg(loops == 1 ? QStringLiteral("Loop") : QStringLiteral("Loops"));
    return text;
}

QString fpsSmallText(Project* project, bool compact) {
    if (!project || Project::snapshotsCountForProject(project) == 0)
        return QStringLiteral(" ");
    return QStringLiteral("Video Duration: ") + movieLength(project) +
           (compact ? QStringLiteral(" ") : QStringLiteral("<br/>")) + framesAndLoops(project);
}

QString fpsLargeText(Project* project) {
    return QStringLiteral("%1 FPS").arg(project ? project->playbackSpeedNumberDisplay() : QString());
}

// A display value of 1 becomes quality 0 and 100 becomes 1. For 50 the sum is 49 / 0.99 = 49.49,
// rounded to 49, so the quality is 0.49. The bit rate is divided by 1024 * 1024, not by a million.
QString qualityMbpsText(int displayValue) {
    // Back from the display value to a quality in hundredths, as the screen has always shown it.
    const double quality = std::round((displayValue - 1) / 0.99) / 100.0;
    return QString::asprintf("%.2f Mbps", ExportManager::calculateBpsBasedOnQuality(quality) / 1048576.0);
}

QString loopsHTML(Project* project, bool compact) {
    QString page = QStringLiteral("<html><head><meta name=\"viewport\" content=\"width=device-width, "
                                  "initial-scale=1.0, maximum-scale=1.0, user-scalable=no\"></head>");
    page += QStringLiteral("<body style='padding:0; margin:0; background-color: white; line-height: 1.2em; "
                           "font-family:-apple-system; text-align:center; color:#000; font-size: %1px; "
                           "-webkit-text-size-adjust: none;'>")
                .arg(compact ? 17 : 25);
    page += QStringLiteral("Video Loops: %1<br />").arg(project ? project->movieExportNumberOfLoops() : 0);
    if (project && Project::snapshotsCountForProject(project) > 0)
        page += QStringLiteral("<span style='font-size: %1px;'>").arg(compact ? 13 : 17) +
                QStringLiteral("Video Duration: %1").arg(movieLength(project)) + QStringLiteral("</span>");
    page += QStringLiteral("</body></html>");
    return page;
}

// The calculation reads the switch from the project, so the wanted value is set for the length of
// the call and the old one put back before returning. The project must not be null.
int movieSecondsWithLoopToEndOfAudio(Project* project, bool loopToEndOfAudio) {
    const bool stored = project->movieExportLoopToEndOfAudio();
    project->setMovieExportLoopToEndOfAudio(loopToEndOfAudio);
    const int seconds = GlobalFunctions::calculateTimeInSecondsForProjectTakingAudioIntoAccount(project);
    project->setMovieExportLoopToEndOfAudio(stored);
    return seconds;
}

} // namespace RenderSettingsTexts

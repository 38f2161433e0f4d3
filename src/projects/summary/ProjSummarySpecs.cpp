// The summary card's specs page and its parts.
#include "projects/summary/ProjSummaryImage.h"

#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/data/VoiceOverFile.h"
#include "platform/foundation/FileSizes.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <future>

namespace {

// Every value that reaches the page is escaped: names of folders, soundtracks and recordings
// come from outside.
QString esc(const QString& text) {
    // toHtmlEscaped turns the angle brackets, ampersands and double quotes of a value into
    // entities, so a folder named with a tag shows as text instead of changing the page.
    return text.toHtmlEscaped();
}

QString row(const QString& label, const QString& value) {
    // Both texts go in through one arg call, which fills the markers in a single pass, so a %1
    // inside a value stays as it is; chained calls would substitute into it. Only the value is
    // escaped, so the label has to be fixed text that is valid as markup.
    return QStringLiteral("<p><b>%1:</b> %2</p>").arg(label, esc(value));
}

} // namespace

QString ProjSummaryImage::specsDate(const QDateTime& date) {
    // A default-constructed QDateTime is invalid, which is how buildHTML asks for "NA" when a
    // frame is missing.
    if (!date.isValid())
        return QStringLiteral("NA");
    // The C locale keeps the AM/PM text in English whatever the device's language. AP makes h a
    // 12-hour figure, so five past two in the afternoon on 7 March 2024 gives "03/07/24 at 2:05
    // PM".
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("MM/dd/yy 'at' h:mm AP"));
}

QString ProjSummaryImage::timeStampDescription(Project* project) {
    const DateTimeStampSettings settings =
        VideoPlaybackTimeStampHelper::getDateTimeStampSettingsFromProject(project);
    // Relies on the corner positions forming one unbroken range from top left to bottom right. A
    // stored value on either side of it reads the same as no time stamp, and its format is then
    // ignored.
    if (settings.position < DateTimeStampPositionTopLeft ||
        settings.position > DateTimeStampPositionBottomRight)
        return VideoPlaybackTimeStampHelper::positionLabel(DateTimeStampPositionNone);
    return QStringLiteral("%1, %2").arg(
        VideoPlaybackTimeStampHelper::positionLabel(settings.position),
        VideoPlaybackTimeStampHelper::getDateTimeStampFormatForHumanReadableDisplay(settings.format));
}

namespace {

// The project's frame folder and its movies, voice-over and imported-audio folders. A uniqueID that
// cannot name a folder gives no folder (and so nothing to add).
QStringList sizeOnDiskFolders(Project* project) {
    // Works out every path here, so that code which later walks the folders needs only strings and
    // not the project.
    const QString id = project->uniqueID();
    return {Project::getProjectStorageBasePath(project), ProjectFolders::exportedVideosFolder(id),
            ProjectFolders::userRecordedAudioFolder(id), ProjectFolders::importedAudioFolder(id)};
}

// Runs on buildHTML's worker as well as directly from projectSizeOnDisk, so it must stay free of
// the project, the model and widgets. An empty list gives 0.
std::uint64_t allocatedSizeOfFolders(const QStringList& folders) {
    std::uint64_t total = 0;
    for (const QString& folder : folders)
        total += FileSizes::allocatedSizeOfFolder(folder);
    return total;
}

} // namespace

std::uint64_t ProjSummaryImage::projectSizeOnDisk(Project* project) {
    if (project == nullptr)
        return 0;
    // Uses the same folder list and sum as the Size on Disk row, so the two figures follow the
    // same rules.
    return allocatedSizeOfFolders(sizeOnDiskFolders(project));
}

QString ProjSummaryImage::voiceOverPath(Project* project) {
    return VoiceOverFile::finalizedRecordingPathForProject(project);
}

QString ProjSummaryImage::voiceOverDescription(Project* project) {
    return VoiceOverFile::getAudioFileDescriptionForProject(project);
}

QString ProjSummaryImage::getHTML() {
    // A separate flag records that the page was built, whatever its text. The page made without a
    // project is kept too, so the flag has to be cleared whenever another project is loaded, or
    // the old page would be served again.
    if (!htmlBuilt_) {
        htmlString_ = buildHTML();
        htmlBuilt_ = true;
    }
    return htmlString_;
}

QString ProjSummaryImage::buildHTML() {
    Project* project = currentProject_;
    Project* current = Model::sharedModel()->currentProject();
    const bool large = usesLargeScreenLayout();
    // The markers are the font size, the weight of the labels and the paragraph margin. Because
    // the margin is in em it follows the font: 0.5em of 20px leaves 10px between rows on large
    // screens, and 0.3em of 15px leaves 4.5px on small ones.
    QString html =
        QStringLiteral(
            "<html><head><meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
            "maximum-scale=1.0, user-scalable=no\"><style>body { font-family:'-apple-system'; "
            "color:#fff; font-size: %1; -webkit-text-size-adjust: none; -webkit-user-select: none; "
            "user-select: none; }b {%2}p {margin: %3; padding:0;}</style></head><body>")
            .arg(large ? QStringLiteral("20px") : QStringLiteral("15px"), QStringLiteral("font-weight: 600;"),
                 large ? QStringLiteral("0 0 0.5em 0") : QStringLiteral("0 0 0.3em 0"));
    // Without a project the page is closed with no rows. This has to come before the worker is
    // started, because listing the folders already reads the project.
    if (project == nullptr)
        return html + QStringLiteral("</body></html>");

    // The folders are walked on a worker while the store answers the other rows (the walk of a
    // large project takes as long as everything else together).
    std::future<std::uint64_t> sizeOnDisk =
        std::async(std::launch::async,
                   [folders = sizeOnDiskFolders(project)] { return allocatedSizeOfFolders(folders); });

    Model* model = Model::sharedModel();
    const int frames = Project::snapshotsCountForProject(project);
    // An empty project skips both lookups and leaves the pointers null, so both date rows read
    // "NA". A lookup that returns null ends the same way.
    Snapshot* first = frames > 0 ? model->getLeastRecentSnapshotForProject(project) : nullptr;
    Snapshot* last = frames > 0 ? model->getMostRecentSnapshotForProject(project) : nullptr;

    html += row(QStringLiteral("Total Frames"), QString::number(frames));
    html +=
        row(QStringLiteral("First Frame"), specsDate(first != nullptr ? first->dateCreated() : QDateTime()));
    html += row(QStringLiteral("Last Frame"), specsDate(last != nullptr ? last->dateCreated() : QDateTime()));
    html += row(QStringLiteral("Project Orientation"), project->getOrientationDescription());
    html += row(QStringLiteral("Camera"),
                project->usesFrontCamera() ? QStringLiteral("Front") : QStringLiteral("Back"));
    html += row(
        QStringLiteral("Shooting Resolution"),
        CaptureDevicePhotoResolutionDisplayHelper::getProjectShootingResolutionDescriptionStringForProject(
            project));

    // Zero or less leaves the row out, so the "Off" entry only keeps the list's indexes equal to
    // the stored values: 1 reads "On", 2 reads "Pictures Only", and 5, past the three names, falls
    // back to "On".
    const int toPhotos = project->autoExportPicsToCamerRoll();
    if (toPhotos > 0) {
        // A stored value past the list still means the auto-save is on.
        static const QStringList names = {QStringLiteral("Off"), QStringLiteral("On"),
                                          QStringLiteral("Pictures Only")};
        html += row(QStringLiteral("Auto Save Frames to Pictures"),
                    toPhotos < names.size() ? names.at(toPhotos) : names.at(1));
    }
    const QUrl folder = project->getURLForCloudProviderAutoExportDirectory();
    if (!folder.isEmpty()) {
        // Only the last part of the path is shown: a folder at /data/Shots appears as "/Shots".
        const QString name = QFileInfo(folder.toLocalFile()).fileName();
        html += row(QStringLiteral("Auto Save Frames to Cloud Provider"), QStringLiteral("/%1").arg(name));
    }
    // The value 2 brings this row by itself; with any other value it depends on the project's own
    // flag. The text is fixed, so it is written without row().
    if (toPhotos == 2 || project->autoExportDeleteOriginals())
        html += QStringLiteral("<p><b>Delete Originals from FrameDesk on Auto Save:</b> On</p>");

    html += row(QStringLiteral("Capture Format"),
                Snapshot::captureFormatLabelForCaptureFormat(project->photoCaptureFormat()));
    html += row(QStringLiteral("Frames Per Second (FPS)"), project->playbackSpeedNumberDisplay());
    html += row(QStringLiteral("Timestamp"), timeStampDescription(current));
    html += row(QStringLiteral("Audio"),
                project->hasAudioForPlayback() ? project->audioFileTitle() : QStringLiteral("None"));
    const QString voiceOver = voiceOverDescription(current);
    html += row(QStringLiteral("Voice Over"),
                voiceOver.isEmpty() ? QStringLiteral("None") : QStringLiteral("Recorded %1").arg(voiceOver));
    // get() waits for the worker, so the page is returned only once the folder walk is done, and
    // an exception thrown there would surface here. It can be called once on this future.
    html += row(QStringLiteral("Size on Disk"), FileSizes::byteCountText(sizeOnDisk.get()));
    return html + QStringLiteral("</body></html>");
}

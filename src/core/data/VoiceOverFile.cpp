/*
 * Finds a project's voice-over file and describes it, in three steps that build on each other: the
 * description asks whether the file exists, and that check asks for the path. Nothing is cached,
 * so each answer reflects the disk at that moment.
 */
#include "core/data/VoiceOverFile.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

QString VoiceOverFile::finalizedRecordingPathForProject(const Project* project) {
    // An empty folder must give an empty path, since the file name alone would point into the
    // working directory.
    const QString folder =
        project != nullptr ? ProjectFolders::userRecordedAudioFolder(project->uniqueID()) : QString();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(FILE_NAME);
}

bool VoiceOverFile::userRecordingExistsForProject(const Project* project) {
    const QString path = finalizedRecordingPathForProject(project);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString VoiceOverFile::getAudioFileDescriptionForProject(const Project* project) {
    if (!userRecordingExistsForProject(project))
        return {};
    const QDateTime modified = QFileInfo(finalizedRecordingPathForProject(project)).lastModified();
    // The C locale keeps the text the same in every user language; 15:05 local time reads as 3:05
    // PM.
    return QLocale::c().toString(modified.toLocalTime(), QStringLiteral("MM/dd/yy 'at' h:mm AP"));
}

QString VoiceOverFile::finalizedRecordingPathForCurrentProject() {
    return finalizedRecordingPathForProject(Model::sharedModel()->currentProject());
}

bool VoiceOverFile::userRecordingExistsForCurrentProject() {
    return userRecordingExistsForProject(Model::sharedModel()->currentProject());
}

QString VoiceOverFile::getAudioFileDescriptionForCurrentProject() {
    return getAudioFileDescriptionForProject(Model::sharedModel()->currentProject());
}

#pragma once

#include <QString>

class Project;

// Where a project's finished voice-over recording lives, whether it is there and how it is
// described: Documents/audio/userrecorded/<uniqueID>/01_userrecording.caf. The ...ForCurrentProject
// operations answer for Model's current project; the recorder, the soundtrack player, the render
// mix, the summary and the settings screen all ask here.
class VoiceOverFile {
  public:
    static inline const QString FILE_NAME = QStringLiteral("01_userrecording.caf");

    static QString finalizedRecordingPathForCurrentProject();
    static bool userRecordingExistsForCurrentProject();
    // The file's modification time as "MM/dd/yy 'at' h:mm a" in the system time zone; "" without
    // a recording.
    static QString getAudioFileDescriptionForCurrentProject();

    // The same for any project; the path is empty only when the project cannot name a folder.
    static QString finalizedRecordingPathForProject(const Project* project);
    static bool userRecordingExistsForProject(const Project* project);
    static QString getAudioFileDescriptionForProject(const Project* project);
};

#pragma once

#include <QString>

// Texts of the alerts shown when the microphone or speech recognition may not be used.
class UserPermissionMessages {
  public:
    UserPermissionMessages() = delete;

    static inline const QString MSG_NO_MICROPHONE_PERMISSION_TITLE =
        QStringLiteral("Microphone Access Denied");
    // Two spaces after the first sentence, as the alert has always shown it.
    static inline const QString MSG_NO_MICROPHONE_PERMISSION = QStringLiteral(
        "It appears Quelp! does not currently have permission to access your device microphone.  Please "
        "ensure "
        "microphone permission has been enabled by opening your iOS Settings App and navigating to Privacy & "
        "Security > Microphone > Quelp!");
    static inline const QString MSG_NO_SPEECH_RECOGNITION_PERMISSION_TITLE =
        QStringLiteral("Speech Recognition Access Denied");
    static inline const QString MSG_NO_SPEECH_RECOGNITION_PERMISSION =
        QStringLiteral("It appears Quelp! does not currently have speech recognition permissions. Please "
                       "ensure speech recognition "
                       "permission has been enabled by opening your iOS Settings App and navigating to "
                       "Privacy & Security > Speech "
                       "Recognition > Quelp!");
};

#pragma once

#include <QString>

// The names of the requests by which screens ask the root navigation to open another screen.
// A screen posts one with itself as the object; the root answers only the sender it expects for
// that name (see TopLevelView). The settings screens' names are the ones SettingsView hands out.
struct NavigationNames {
    NavigationNames() = delete;

    // Posted by the project summary.
    static inline const QString EDIT_SETTINGS = QStringLiteral("editSettings");
    static inline const QString VIEW_PICS = QStringLiteral("viewPics");
    static inline const QString SHOW_VIDEOS = QStringLiteral("showVideos");
    static inline const QString SHOW_IMAGES_GALLERY = QStringLiteral("showImagesGallery");
    static inline const QString TAKE_PIC_WITH_AV_CAMERA = QStringLiteral("takePicWithAVCamera");

    // Posted by the projects list.
    static inline const QString SHOW_PROFILE_DETAILS = QStringLiteral("showProfileDetails");
    static inline const QString SHOW_QUELP_INFO = QStringLiteral("showQuelpInfo");
    static inline const QString SNAP_PHOTOS_NOW = QStringLiteral("snapPhotosNow");
    static inline const QString ADJUST_SETTINGS_NOW = QStringLiteral("adjustSettingsNow");

    // Posted by the frames gallery, with the frame's index under IMAGE_NUMBER_KEY.
    static inline const QString SHOW_FULL_SCREEN_IMAGE = QStringLiteral("showFullScreenImage");
    static inline const QString IMAGE_NUMBER_KEY = QStringLiteral("imageNumber");

    // Posted by the settings screens.
    static inline const QString EVT_SHOW_TARGET_ADJ_VIEW = QStringLiteral("showTargetAdjView");
    static inline const QString EVT_SHOW_TIMER_VIEW = QStringLiteral("showTimerView"); // routed nowhere
    static inline const QString EVT_SHOW_REMINDERS_VIEW = QStringLiteral("showRemindersView");
    static inline const QString EVT_SHOW_DEFAULT_SETTINGS_VIEW =
        QStringLiteral("showDefaultNewProjectSettings");
    static inline const QString EVT_SHOW_FPS_VIEW = QStringLiteral("showFPSView");
    static inline const QString EVT_SHOW_VIDEO_LOOPS_VIEW = QStringLiteral("showVideLoopsView");
    static inline const QString EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW =
        QStringLiteral("showVideExportQualityView");
    static inline const QString EVT_SHOW_ARCHIVED_VIDEOS = QStringLiteral("showArchivedVideos");
    static inline const QString EVT_SHOW_TIMER_INTERVAL_PICKER = QStringLiteral("showTimerIntervalPicker");
    static inline const QString EVT_SHOW_TIMER_DELAY_PICKER = QStringLiteral("showTimerDelayPicker");
    static inline const QString EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER =
        QStringLiteral("showTimerPhotoLimitPicker");
    static inline const QString EVT_SHOW_BLACKOUTPERIOD_TABLE = QStringLiteral("showBlackoutPeriodTable");
    static inline const QString EVT_SHOW_WIFI_TRANSFER_VIEW = QStringLiteral("showWiFiTransferView");
    // Also posted by the project summary.
    static inline const QString EVT_SHOW_VO_RECORDING_VIEW = QStringLiteral("showAudioRecordingView");

    // Posted by the voice-over recorder when the user is done with it.
    static inline const QString USER_AUDIO_RECORDER_VIEW_DONE =
        QStringLiteral("kEventUserAudioRecorderViewDone");
    // Posted by the preset creator after it made a project.
    static inline const QString PRESET_NEW_PROJECT_EVENT = QStringLiteral("kPPC_Evt_NewProjectEvent");
    // The key of a reminder's details that holds its project's uniqueID.
    static inline const QString REMINDER_PROJECT_ID_KEY = QStringLiteral("projectIDKey");
};

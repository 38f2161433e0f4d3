#pragma once

#include "sharing/share/SharingOperation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The number in a frame screen's asMode that tells its action sheets apart: set just before a
// sheet is shown, read when its button comes back.
enum ActionSheetMode : std::uint32_t {
    ActionSheetModeExport = 0,               // create a video / save all frames
    ActionSheetModeRenderMovie = 1,          // render now or adjust the settings
    ActionSheetModeShareVideo = 2,           // where to share the movie
    ActionSheetModeWatchOrShare = 3,         // share, watch or delete the movie
    ActionSheetModeShareFrame = 4,           // playback: share this frame
    ActionSheetModeDeleteFrame = 5,          // playback: delete this frame
    ActionSheetModeSaveSelectedFrames = 6,   // gallery
    ActionSheetModeDeleteSelectedFrames = 7, // gallery
    ActionSheetModeSoundtrack = 8,           // summary (built by the soundtrack manager)
    ActionSheetModeConfirmVideoDeletion = 9,
    ActionSheetModeDuplicateOrCopyAll = 10,
    ActionSheetModeCopySelectedFrames = 11, // handled by the gallery
    ActionSheetModePlaceCopiedFrames = 12,  // gallery
    ActionSheetModeImportPhotos = 13,
    ActionSheetModeTimer = 14,          // camera
    ActionSheetModeRotateAll = 15,      // gallery
    ActionSheetModeRotateSelected = 16, // gallery
    ActionSheetModeTriggerMode = 17,    // camera subclass
};

// The title and buttons of one sheet, as GlobalFunctions shows it: buttons 0..n-1, then the
// cancel button n.
struct ActionSheetContent {
    QString title;
    QStringList buttons;
    QList<int> destructive;
    QString cancel;
    bool operator==(const ActionSheetContent&) const = default;
};

// One destination of a share sheet: its button and the share it starts (none: the frame is saved
// to Photos by the frame export instead).
struct ShareChoice {
    QString title;
    std::optional<SharingOperation> operation;
};

// Every sheet of every frame screen, word for word (the spaces inside some titles are theirs).
class ActionSheetContents {
  public:
    ActionSheetContents() = delete;

    // Which screen shows mode 0.
    enum class ExportVariant { FrameScreen, Playback, RenderedMovies };

    static inline const QString HASHTAG_TITLE_FORMAT = QStringLiteral("Hashtag %1 to get featured!");
    static inline const QString HASHTAG = QStringLiteral("#framedesk");
    static inline const QString VIDEO_CREATED_TITLE = QStringLiteral("Video created successfully!");
    static inline const QString WHAT_NEXT_TITLE = QStringLiteral("What would you like to do next?");
    static inline const QString SHARE_SUCCESSFUL_TITLE = QStringLiteral("Share Successful!\nShare Again?");
    static inline const QString SHARE_PROBLEM_TITLE = QStringLiteral("A problem occurred.\nTry again?");
    static inline const QString SHARE_CANCELLED_TITLE = QStringLiteral("Share Cancelled.\nTry again?");
    static inline const QString CONFIRM_VIDEO_DELETION_TITLE =
        QStringLiteral("Are you sure you want to delete video?");
    static inline const QString CHOOSE_MODE_TITLE = QStringLiteral("Choose Mode");

    // "Hashtag #framedesk to get featured!"
    static QString hashtagTitle();

    // The sheet of a mode. `title` fills the modes whose title the caller gives (1 the render
    // title, 2 the share title, 3 success or "what next", 14 the timer title); the fixed titles
    // of the other modes are theirs.
    static ActionSheetContent contentFor(ActionSheetMode mode, const QString& title = {},
                                         ExportVariant variant = ExportVariant::FrameScreen);
    // The destinations of the movie share sheet (mode 2) or of the frame share sheet (mode 4), in
    // the order of their buttons; an index outside them (the cancel button) gives none.
    static std::optional<ShareChoice> shareChoice(ActionSheetMode mode, int index);
    // The sheet of mode 3: just after a render or not.
    static ActionSheetContent watchOrShare(bool justComplete);
};

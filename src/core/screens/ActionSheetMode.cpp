/*
 * Supplies the title and button labels of the action sheet for a given mode, and turns the index
 * of a tapped share button back into the operation it stands for. Both directions read the same
 * two tables of share choices, so the order of the labels and the meaning of the indexes stay
 * together. Nothing here keeps state or shows a sheet; other modes give out fixed labels whose
 * positions their callers have to know.
 */
#include "core/screens/ActionSheetMode.h"

namespace {

const QString kCancel = QStringLiteral("Cancel");
const QString kDone = QStringLiteral("Done");
const QString kCreateVideo = QStringLiteral("Create Video");
// The padding spaces are part of the label, so code that compares button texts has to include
// them.
const QString kSaveAllToPhotos = QStringLiteral(" Save All Frames to Pictures ");
const QString kSaveAllElsewhere = QStringLiteral(" Save All Frames to Another Destination ");

// The row order is the button order, and the position is what shareChoice receives: index 2 is
// Email. A row can be moved or added here without touching the lookup.
const QList<ShareChoice> kShareVideoChoices = {
    {QStringLiteral("Instagram"), SharingOperation::InstagramVideo},
    {QStringLiteral("TikTok"), SharingOperation::TikTokVideo},
    {QStringLiteral("Email"), SharingOperation::EmailVideo},
    {QStringLiteral("Pictures"), SharingOperation::PhotosVideo},
    {QStringLiteral("More..."), SharingOperation::OtherAppsVideo},
};

// Pictures carries no operation, so a caller has to handle that choice itself before it hands
// anything to sharing.
const QList<ShareChoice> kShareFrameChoices = {
    {QStringLiteral("Instagram"), SharingOperation::InstagramImage},
    {QStringLiteral("Facebook"), SharingOperation::FacebookImage},
    {QStringLiteral("X"), SharingOperation::XImage},
    {QStringLiteral("Email"), SharingOperation::EmailImage},
    {QStringLiteral("Pictures"), std::nullopt},
    {QStringLiteral("More..."), SharingOperation::OtherAppsImage},
};

QStringList titlesOf(const QList<ShareChoice>& choices) {
    QStringList titles;
    for (const ShareChoice& choice : choices)
        titles.append(choice.title);
    return titles;
}

} // namespace

// Two kinds of nothing are possible: an empty result for an index outside the table, and a found
// choice whose operation is unset, as for Pictures in the frame table. Modes other than the two
// share modes use an empty list, so no index matches.
std::optional<ShareChoice> ActionSheetContents::shareChoice(ActionSheetMode mode, int index) {
    // The last branch makes a temporary, so the whole expression yields one, and binding it to the
    // const reference keeps it alive until the function ends.
    const QList<ShareChoice>& choices = mode == ActionSheetModeShareFrame   ? kShareFrameChoices
                                        : mode == ActionSheetModeShareVideo ? kShareVideoChoices
                                                                            : QList<ShareChoice>();
    // For the video table, index 4 gives "More...", while 5 and -1 give nothing.
    if (index < 0 || index >= choices.size())
        return std::nullopt;
    return choices.at(index);
}

QString ActionSheetContents::hashtagTitle() {
    return HASHTAG_TITLE_FORMAT.arg(HASHTAG);
}

// Both cases have the same buttons; the flag picks the title alone.
ActionSheetContent ActionSheetContents::watchOrShare(bool justComplete) {
    return contentFor(ActionSheetModeWatchOrShare, justComplete ? VIDEO_CREATED_TITLE : WHAT_NEXT_TITLE);
}

// The title is used by the render, share video, watch or share, and timer modes; the others ignore
// it and have a fixed title or none. The variant matters to the export mode alone.
ActionSheetContent ActionSheetContents::contentFor(ActionSheetMode mode, const QString& title,
                                                   ExportVariant variant) {
    switch (mode) {
    case ActionSheetModeExport:
        switch (variant) {
        case ExportVariant::Playback:
            // The extra first button shifts the rest by one: "Create Video" is index 1 here but 0
            // on a plain frame screen. A handler must therefore know the variant before it reads
            // an index.
            return {{},
                    {QStringLiteral("Share This Frame"), kCreateVideo, kSaveAllToPhotos, kSaveAllElsewhere},
                    {},
                    kCancel};
        case ExportVariant::RenderedMovies:
            return {{}, {QStringLiteral("Create New Video")}, {}, kCancel};
        // Leaves the inner switch for the return just after it, which holds the plain frame
        // screen's buttons.
        case ExportVariant::FrameScreen:
            break;
        }
        return {{}, {kCreateVideo, kSaveAllToPhotos, kSaveAllElsewhere}, {}, kCancel};
    case ActionSheetModeRenderMovie:
        return {title,
                {QStringLiteral("Render Video"), QStringLiteral(" Adjust Video Render Settings ")},
                {0},
                kCancel};
    case ActionSheetModeShareVideo:
        // Labels from the table that shareChoice indexes, so a tapped position leads to the
        // matching operation.
        return {title, titlesOf(kShareVideoChoices), {}, kDone};
    case ActionSheetModeWatchOrShare:
        // The 2 is a position in the button list, here "Delete Video", and has to move along if
        // the buttons are reordered.
        return {
            title,
            {QStringLiteral("Share Video"), QStringLiteral("Watch Video"), QStringLiteral("Delete Video")},
            {2},
            kDone};
    case ActionSheetModeShareFrame:
        return {hashtagTitle(), titlesOf(kShareFrameChoices), {}, kCancel};
    case ActionSheetModeDeleteFrame:
        return {{}, {QStringLiteral("Delete Frame")}, {0}, kCancel};
    case ActionSheetModeSaveSelectedFrames:
        return {{},
                {QStringLiteral(" Save Selected Frames To Pictures "),
                 QStringLiteral(" Save Selected Frames to Another Destination ")},
                {},
                kCancel};
    case ActionSheetModeDeleteSelectedFrames:
        return {{}, {QStringLiteral("Delete Selected Frames")}, {0}, kCancel};
    case ActionSheetModeSoundtrack:
        return {
            {}, {QStringLiteral("Select New Audio"), QStringLiteral("Remove Existing Audio")}, {}, kCancel};
    case ActionSheetModeConfirmVideoDeletion:
        return {CONFIRM_VIDEO_DELETION_TITLE, {QStringLiteral("Delete")}, {0}, kCancel};
    case ActionSheetModeDuplicateOrCopyAll:
        return {{},
                {QStringLiteral("Clone This Project"), QStringLiteral(" Copy All Frames to Another Project "),
                 QStringLiteral("   Copy All Frames to This Project   "),
                 QStringLiteral("Reverse Order of Frames")},
                {},
                kCancel};
    // The two copy buttons sit at 0 and 1 here, but at 1 and 2 in the sheet for the whole project,
    // where cloning comes first.
    case ActionSheetModeCopySelectedFrames:
        return {{},
                {QStringLiteral(" Copy Selected Frames to Another Project "),
                 QStringLiteral(" Copy Selected Frames to This Project "),
                 QStringLiteral(" Move Selected Frames "), QStringLiteral(" Reverse Selected Frames ")},
                {},
                kCancel};
    case ActionSheetModePlaceCopiedFrames:
        return {
            {}, {QStringLiteral("Place Frames Before"), QStringLiteral("Place Frames After")}, {}, kCancel};
    case ActionSheetModeImportPhotos:
        return {{},
                {QStringLiteral(" Import Pics From Pictures "),
                 QStringLiteral(" Import Pics From Other Source ")},
                {},
                kCancel};
    case ActionSheetModeTimer:
        return {title,
                {QStringLiteral("Start Timer"), QStringLiteral(" Adjust Current Timer Settings ")},
                {0},
                kCancel};
    case ActionSheetModeRotateAll:
        return {{},
                {QStringLiteral("Rotate All Frames 90°"), QStringLiteral("Rotate All Frames -90°"),
                 QStringLiteral("Rotate All Frames 180°")},
                {},
                kCancel};
    // Same order of angles as for all frames, so an index means the same turn in both modes: 0 is
    // 90°, 1 is -90° and 2 is 180°.
    case ActionSheetModeRotateSelected:
        return {{},
                {QStringLiteral("Rotate Selected Frames 90°"), QStringLiteral("Rotate Selected Frames -90°"),
                 QStringLiteral("Rotate Selected Frames 180°")},
                {},
                kCancel};
    case ActionSheetModeTriggerMode:
        return {CHOOSE_MODE_TITLE,
                {QStringLiteral("Use Voice Commands"), QStringLiteral("Make Loud Sound")},
                {},
                kCancel};
    }
    // Reached by a mode value without a case and gives a sheet with no title and no buttons. The
    // switch has no default, so a compiler can warn when a new mode is not handled.
    return {};
}

// The buttons of every sheet of the frame screens' base, cancel buttons included, each run on a
// fresh screen over a real store: what the screen then did (overlays, engine calls, analytics,
// sheets and alerts, presented screens, toasts). The render runs for real.
#include "ScreensTestSupport.h"

#include "core/data/Model.h"
#include "core/progress/ProgressView.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>

namespace {

using namespace screenstest;

// One button press and everything it should lead to. The name serves both failure messages and the
// test's own name, so it has to stay unique.
struct DispatchCase {
    const char* name;
    ActionSheetMode mode;
    // Buttons count from 0, cancel buttons included: in the export sheet 0 to 2 act and 3 is
    // cancel.
    int index;
    // In order: the overlay started, the engines' calls, the analytics, the sheets and alerts, then
    // what the screen shows.
    QStringList effects;
    // True unless a row says otherwise; the last row is the one that runs without the fake
    // engines.
    bool withEngines = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the raw bytes of the case.
void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture is built anew for each case, so a project cloned or a movie deleted by one button
// can't affect the next.
class ActionSheetDispatch : public FrameScreenTest, public ::testing::WithParamInterface<DispatchCase> {};

// Presses one button and compares all that followed with the case's list. The comparison is exact,
// so an effect nobody listed fails the test just as a lacking one does, and an empty list means
// that the button must do nothing visible here.
TEST_P(ActionSheetDispatch, TheButtonDoesWhatItsSheetSays) {
    const DispatchCase& c = GetParam();
    if (c.withEngines)
        registerFakeEngines();
    // Made for every case, not just those that share, watch or delete, so that a movie vanishing
    // after an unrelated button is noticed too.
    const QString movie = makeMovie();
    const QList<int> orderBefore = storedOrderingIndexes();

    // Remembered so that an overlay which was there before the press isn't taken for one the
    // button started.
    ProgressView* overlayBefore = screen->progressView();
    screen->setAsMode(c.mode);
    // Called directly with no sheet, so the mode set just before is what gives the index its
    // meaning: index 0 renders in one mode and deletes in another.
    screen->actionSheet(nullptr, c.index);
    QStringList effects;
    // Must be read before settle(): once the work has run, its overlay may have closed and its
    // title would be lost.
    if (ProgressView* overlay = screen->progressView(); overlay != nullptr && overlay != overlayBefore)
        effects.append(QStringLiteral("overlay:") + overlay->infoTitle()->text());
    settle();

    // Effects are grouped by kind, not by the time they happened. Saving all frames to Photos
    // gives its overlay, then the engine call, the analytics entry and last the toast, whichever
    // of them came first.
    effects += engineCalls;
    for (const QString& action : tracker->actions())
        effects.append(QStringLiteral("track:") + action);
    effects += alertsShown();
    effects += screenState();
    // Added only when the order changed, so each case without this entry also checks that the
    // frames kept their order. The movie file below works the same way.
    if (storedOrderingIndexes() != orderBefore)
        effects.append(QStringLiteral("frames reordered"));
    if (!QFile::exists(movie))
        effects.append(QStringLiteral("movie deleted"));
    EXPECT_EQ(effects, c.effects);
}

// Frames of 40 x 30 pixels are stored sideways ("width" 30, "height" 40): a portrait movie.
const QString kRenderLineOne = QStringLiteral("sheet:30x40 (Portrait) @ 12 FPS");

// A new button in the middle of a sheet shifts the indexes of all those after it, so their rows
// have to move with it. The rows for subclass modes expect no effects at all. The last row repeats
// the share sheet's index 5 without the fakes: with them it lists "review.prompt", without them
// nothing.
INSTANTIATE_TEST_SUITE_P(
    EveryMode, ActionSheetDispatch,
    ::testing::Values(
        // Mode 0: create a video, save all frames.
        DispatchCase{"export: create video", ActionSheetModeExport, 0, {kRenderLineOne}},
        DispatchCase{"export: save all to Photos",
                     ActionSheetModeExport,
                     1,
                     {"overlay:Exporting Frames", "photos.exportAllImages", "track:Export All Photos iOS",
                      "toast:ALL FRAMES EXPORTED"}},
        DispatchCase{"export: save all elsewhere",
                     ActionSheetModeExport,
                     2,
                     {"overlay:Exporting Frames", "folder.export 3 frames 1,2,3",
                      "track:Export All Photos External", "toast:ALL FRAMES EXPORTED"}},
        DispatchCase{"export: cancel", ActionSheetModeExport, 3, {}},
        // Mode 1: render now or adjust the settings.
        DispatchCase{"render: render video",
                     ActionSheetModeRenderMovie,
                     0,
                     {"overlay:Rendering Video", "track:Render Video", "sheet:Video created successfully!"}},
        DispatchCase{"render: adjust settings",
                     ActionSheetModeRenderMovie,
                     1,
                     {"settings.made", "presented:MovieExportSettings"}},
        DispatchCase{"render: cancel", ActionSheetModeRenderMovie, 2, {}},
        // Mode 2: where to share the movie; "Done" asks for a review.
        DispatchCase{"share: Instagram", ActionSheetModeShareVideo, 0, {"share.instagram"}},
        DispatchCase{"share: TikTok", ActionSheetModeShareVideo, 1, {"share.tiktok"}},
        DispatchCase{"share: Email", ActionSheetModeShareVideo, 2, {"share.email"}},
        DispatchCase{"share: Photos", ActionSheetModeShareVideo, 3, {"share.photos"}},
        DispatchCase{"share: More", ActionSheetModeShareVideo, 4, {"share.more"}},
        DispatchCase{"share: Done", ActionSheetModeShareVideo, 5, {"review.prompt"}},
        // Mode 3: after a render.
        DispatchCase{
            "result: share", ActionSheetModeWatchOrShare, 0, {"sheet:Hashtag #quelp to get featured!"}},
        DispatchCase{
            "result: watch", ActionSheetModeWatchOrShare, 1, {"track:Watch Video", "presented:MoviePlayer"}},
        DispatchCase{"result: delete",
                     ActionSheetModeWatchOrShare,
                     2,
                     {"sheet:Are you sure you want to delete video?"}},
        DispatchCase{"result: Done", ActionSheetModeWatchOrShare, 3, {"review.prompt"}},
        // Mode 9: confirm the deletion.
        DispatchCase{"delete: delete",
                     ActionSheetModeConfirmVideoDeletion,
                     0,
                     {"track:Delete Video", "toast:VIDEO DELETED", "movie deleted"}},
        DispatchCase{"delete: cancel",
                     ActionSheetModeConfirmVideoDeletion,
                     1,
                     {"sheet:What would you like to do next?"}},
        // Mode 10: clone, copy all, reverse.
        DispatchCase{"duplicate: clone",
                     ActionSheetModeDuplicateOrCopyAll,
                     0,
                     {"overlay:Cloning Project", "toast:PROJECT CLONED"}},
        DispatchCase{
            "duplicate: copy elsewhere", ActionSheetModeDuplicateOrCopyAll, 1, {"presented:ProjectPicker"}},
        DispatchCase{"duplicate: copy here",
                     ActionSheetModeDuplicateOrCopyAll,
                     2,
                     {"overlay:Copying All Frames", "toast:FRAMES COPIED"}},
        DispatchCase{"duplicate: reverse", ActionSheetModeDuplicateOrCopyAll, 3, {"frames reordered"}},
        DispatchCase{"duplicate: cancel", ActionSheetModeDuplicateOrCopyAll, 4, {}},
        // Mode 13: import.
        DispatchCase{"import: Photos", ActionSheetModeImportPhotos, 0, {"import 0"}},
        DispatchCase{"import: other source", ActionSheetModeImportPhotos, 1, {"import 1"}},
        DispatchCase{"import: cancel", ActionSheetModeImportPhotos, 2, {}},
        // The subclasses' modes: the base leaves them alone.
        DispatchCase{"share frame (playback)", ActionSheetModeShareFrame, 0, {}},
        DispatchCase{"delete frame (playback)", ActionSheetModeDeleteFrame, 0, {}},
        DispatchCase{"save selected (gallery)", ActionSheetModeSaveSelectedFrames, 0, {}},
        DispatchCase{"delete selected (gallery)", ActionSheetModeDeleteSelectedFrames, 0, {}},
        DispatchCase{"soundtrack (summary)", ActionSheetModeSoundtrack, 0, {}},
        DispatchCase{"copy selected (gallery)", ActionSheetModeCopySelectedFrames, 3, {}},
        DispatchCase{"place copies (gallery)", ActionSheetModePlaceCopiedFrames, 0, {}},
        DispatchCase{"timer (camera)", ActionSheetModeTimer, 0, {}},
        DispatchCase{"rotate all (gallery)", ActionSheetModeRotateAll, 0, {}},
        DispatchCase{"rotate selected (gallery)", ActionSheetModeRotateSelected, 0, {}},
        DispatchCase{"trigger mode (camera)", ActionSheetModeTriggerMode, 0, {}},
        // "Done" of the share sheet calls no engine.
        DispatchCase{"no engine: share Done", ActionSheetModeShareVideo, 5, {}, false}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so each run of
        // other characters becomes one underscore: "export: save all to Photos" turns into
        // "export_save_all_to_Photos", and "timer (camera)" into "timer_camera_". Two names that
        // differ only in punctuation would become equal, and GoogleTest rejects duplicates.
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        return name.toStdString();
    });

} // namespace

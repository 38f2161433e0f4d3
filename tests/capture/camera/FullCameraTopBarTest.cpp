// The full camera's top bar: its format and resolution menus, struck-through choices, the dial
// interplay, and what a choice stores and changes.
#include "CameraTestSupport.h"

#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"
#include "camera_controls/panel/CameraControlsManualMessageBarManager.h"
#include "camera_controls/panel/ManualCameraMessageBar.h"
#include "camera_controls/panel/ManualCameraSettingAdjustmentSlider.h"
#include "capture/camera/AVCamTopControlBar.h"
#include "capture/camera/AVCameraControls2.h"
#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraControlButtons.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/CaptureFormat.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/widgets/PicsViewControlAndInfo.h"
#include "core/widgets/Toast.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "settings/project/DefaultSettingsView.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

#include <optional>

using namespace cameratest;

namespace {

// Drives the camera's top bar through mouse clicks, key presses and accessibility calls, then
// compares what the widgets show with the stored project value, the logged events and the photo
// file. A test first saves the project settings it needs, because the camera opens on them, and
// then calls showCamera, which fills the three pointers that click targets, item, titles and chip
// depend on. Input helpers settle before they return, so a check that follows sees the finished
// state. Where a change lands later still, the tests advance time or poll until it shows.
class TopBarTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        useFakeMachine();
        AlertLog::shared().clear();
        // A known starting value, saved before a camera opens. The Escape test later reads the
        // stored "0" as proof that opening and closing a menu chose nothing. Tests that need
        // another resolution overwrite it before they call showCamera.
        project->setCapturesHighestResImages(0);
        project->saveDataChanges();
    }
    void TearDown() override {
        // The order matters: alerts go first, then the preview jobs of the camera are waited for
        // while its pointer is still good, and the window closes after that. The pointer is null
        // when a test ended before it showed a camera.
        testsupport::dismissAllAlerts();
        if (camera)
            camera->photoRoad().waitForPreviewJobs();
        closeWindow();
        CameraTest::TearDown();
    }
    // Returns void because GoogleTest's fatal assertions need a void function. A failing one
    // leaves this helper and not the test that called it. The live frame is waited for twice,
    // since the resolution handler's population and the configuration run come after the first
    // one.
    void showCamera() {
        camera = pushNewCamera<AVCameraView2>();
        controls = camera->cameraControls2();
        bar = controls->topControlBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(waitForLiveFrame());
        settle();
        // The special formats as the launch's census finds them.
        devices()->resolutionHandler()->beginPopulationOfCaptureResolutionsAndAvailableCaptureFormats();
        devices()->runConfiguration([] {});
        ASSERT_TRUE(waitForLiveFrame());
        settle();
        // Tests therefore start with the bar shown. Those that check a hidden bar tap the same
        // chevron once more and then confirm it with barIsShown.
        controls->topChevronTapped();
        ASSERT_TRUE(bar->barIsShown());
    }
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        // The click goes to the native window at the button's centre, in that window's
        // coordinates, so Qt finds the receiving widget by position as it does for a real mouse. A
        // button that is covered or lies outside the window would not get it, which calling the
        // button's own click() would hide.
        const QPoint at = button->mapTo(button->window(), button->rect().center());
        QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, {}, at);
        settle();
    }
    // Matches the whole title without markup, so a struck-through entry is found by the same words
    // as a usable one. Gives null when no entry has that title, which callers check for or leave
    // to click's own assertion.
    AVCamTopControlBarMenuButton* item(const QString& plainTitle) const {
        for (AVCamTopControlBarMenuButton* it : bar->menuItems())
            if (it->plainTitle() == plainTitle)
                return it;
        return nullptr;
    }
    // Marks a struck-through entry with a leading tilde, for instance "~RAW" beside "JPG". The
    // list serves as failure text, and a search in it for a bare title also says that the entry is
    // not struck through.
    QStringList titles() const {
        QStringList out;
        for (AVCamTopControlBarMenuButton* it : bar->menuItems())
            out << (it->isStruckThrough() ? QStringLiteral("~") : QString()) + it->plainTitle();
        return out;
    }
    int frames() const { return Project::snapshotsCountForProject(project); }
    // A key typed into the focused control, as the keyboard sends it.
    void key(Qt::Key k) {
        // Falls back to the window when no widget has the focus, so that a key such as Escape
        // still has somewhere to go. The focus is looked up anew for each key, since the key
        // before may have moved it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
        QTest::keyClick(target, k);
        settle();
    }
    QWidget* chip(SliderSettingsType type) const {
        return controls->cameraControlsManualMessageBarManager()->manualMessageBarDisplay()->chip(type);
    }
    bool cameraOnTop() const { return navigation()->topViewController() == camera; }
    // Counts the stored photos first, lets a second pass so that the shutter accepts another
    // press, and then waits up to 30 seconds for the count to grow. The size comes from the newest
    // snapshot's original file and not from the preview, so it tells what was really captured.
    QSize takeFrameAndReadItsSize() {
        const int before = frames();
        advance(1.0);
        camera->snapPhoto(CaptureTriggerShutterButton);
        testsupport::waitUntil(
            [&] {
                PhotoRoad::waitForStoredPhotos(100);
                return frames() > before;
            },
            30000);
        Snapshot* last = Model::sharedModel()->getCurrentSnapshotsOrdered().last();
        return QImageReader(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, last)).size();
    }

    AVCameraView2* camera = nullptr;
    AVCameraControls2* controls = nullptr;
    AVCamTopControlBar* bar = nullptr;
};

TEST_F(TopBarTest, FormatMenuStrikesThroughWhatTheLensCannotShoot) {
    showCamera();
    click(bar->captureFormatButton());
    ASSERT_NE(bar->menu(), nullptr);
    EXPECT_EQ(bar->menuTag(), AVCamTopControlBar::formatMenuTag);
    testsupport::saveScreenshot(window(), QStringLiteral("full-camera-format-menu"));
    const QStringList shown = titles();
    // A struck-through JPG would be listed as "~JPG" and would not match here, so this asks for a
    // JPG entry that can be chosen.
    ASSERT_TRUE(shown.contains(QStringLiteral("JPG"))) << shown.join(QLatin1Char(',')).toStdString();
    AVCamTopControlBarMenuButton* struck = nullptr;
    for (AVCamTopControlBarMenuButton* it : bar->menuItems())
        if (it->isStruckThrough())
            struck = it;
    ASSERT_NE(struck, nullptr) << shown.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(struck->plainTitle(), QStringLiteral("RAW")) << "not at this preset";
    EXPECT_TRUE(struck->shownTitle().startsWith(QStringLiteral("<s>")));
    EXPECT_EQ(struck->titleColor(), AVCamTopControlBar::disabledButtonColor());
    EXPECT_EQ(item(QStringLiteral("JPG"))->titleColor(), QColor(255, 204, 0)) << "the format in use";

    // The stored value is noted before the click and compared after time has passed, so a write
    // that came late would be noticed too. The event count of 0 shows that a refused choice is not
    // logged as a choice.
    const QString before = storedProjectValue(QStringLiteral("photoCaptureFormat"));
    click(struck);
    EXPECT_NE(AlertLog::shared().count(), 0) << "the camera-limits alert";
    EXPECT_NE(bar->menu(), nullptr) << "the menu stays open";
    testsupport::dismissAllAlerts();
    advance(0.1);
    EXPECT_EQ(storedProjectValue(QStringLiteral("photoCaptureFormat")), before);
    EXPECT_EQ(tracker->count(QStringLiteral("Choose Capture Format")), 0);

    // A second tap on the same button closes its menu.
    click(bar->captureFormatButton());
    EXPECT_EQ(bar->menu(), nullptr);
}

TEST_F(TopBarTest, RawAtTwiceTheZoomGoesBackToTheWidestWithAToast) {
    // RAW needs the lens's photo preset.
    project->setCapturesHighestResImages(1);
    project->saveDataChanges();
    showCamera();
    // Zoomed in before the menu opens, so that the return to the minimum zoom further down can be
    // put down to the RAW choice. At the minimum already, that check would pass without anything
    // having happened.
    ASSERT_TRUE(devices()->zoomHandler()->setZoom(2.0));
    click(bar->captureFormatButton());
    AVCamTopControlBarMenuButton* raw = item(QStringLiteral("RAW"));
    ASSERT_NE(raw, nullptr);
    // Depends on the resolution value 1 saved above. With the fixture's usual 0 the RAW entry is
    // struck through, as the format menu test shows, and a click on it would leave the format as
    // it was.
    ASSERT_FALSE(raw->isStruckThrough()) << titles().join(QLatin1Char(',')).toStdString();
    click(raw);
    advance(0.05);
    EXPECT_EQ(bar->menu(), nullptr);
    // Formats are stored as numbers, and "3" is the one for RAW. The checks after it follow the
    // same choice through the zoom, the toast, the log and the button's own title.
    EXPECT_EQ(storedProjectValue(QStringLiteral("photoCaptureFormat")), QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(devices()->zoomHandler()->getCurrentZoomValue(),
                     devices()->zoomHandler()->getCurrentMinZoom());
    ASSERT_NE(camera->toast(), nullptr);
    EXPECT_EQ(camera->toast()->text(), devices()->zoomHandler()->currentZoomUserDisplayString().toUpper());
    EXPECT_EQ(tracker->count(QStringLiteral("Choose Capture Format")), 1);
    EXPECT_EQ(
        tracker->optionsOf(QStringLiteral("Choose Capture Format")).value(QStringLiteral("value")).toString(),
        QStringLiteral("RAW"));
    EXPECT_EQ(bar->captureFormatButton()->plainTitle(), QStringLiteral("RAW"));
}

// What an original's bytes are, by their signature.
QString contentFormat(const QByteArray& bytes) {
    // JPEG data opens with FF D8 and the FF of the next marker. The literal holds no zero byte, so
    // it can be compared as a plain C string, unlike the TIFF ones below.
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("JPG");
    // The length is given because both signatures contain a zero byte. "II" marks little-endian
    // and "MM" big-endian TIFF data, and read as a C string the second would end after "MM" and
    // lose its last two bytes.
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("TIFF");
    // In an ISO media file the first four bytes are a box size, "ftyp" stands at offset 4 and the
    // major brand at offset 8. Twelve bytes are enough to decide, and the caller reads 16. Shorter
    // data gives shorter pieces from mid, which match nothing and end in "?".
    if (bytes.mid(4, 4) == "ftyp" && QList<QByteArray>{"heic", "heix", "mif1"}.contains(bytes.mid(8, 4)))
        return QStringLiteral("HEIF");
    return QStringLiteral("?");
}

// A photo is taken in the format in force when its shutter was pressed: a format chosen while it is
// still on its way (a slow encoder) names only the photos after it. Its file name, its stored format
// and its bytes agree.
TEST_F(TopBarTest, APhotoKeepsTheFormatItsShutterWasPressedIn) {
    showCamera();
    // The delivery delay is a setting of the synthetic camera, so the test needs that concrete
    // type and stops here if the lens in use is another one.
    auto* synthetic = dynamic_cast<SyntheticCamera*>(currentLens().get());
    ASSERT_NE(synthetic, nullptr);
    // Returns once the store holds the number for the chosen label, not merely once the menu was
    // clicked. The shutter press and the switch that follows it thus each happen with a known
    // format in force.
    auto choose = [&](const QString& format) {
        click(bar->captureFormatButton());
        ASSERT_NE(item(format), nullptr) << format.toStdString();
        click(item(format));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return storedProjectValue(QStringLiteral("photoCaptureFormat")) ==
                   QString::number(Snapshot::captureFormatForCaptureFormatLabel(format));
        }));
    };
    struct Case {
        QString pressed, chosenMeanwhile, file;
    };
    // The expected file follows the format at the press. In the first case HEIF is chosen, the
    // shutter pressed, and JPG chosen while the photo is on its way, yet the file must be
    // original.heic. The last two cases start from JPG and TIFF, so the rule is not tested for one
    // encoder alone.
    for (const Case& c : {Case{"HEIF", "JPG", "original.heic"}, Case{"HEIF", "TIFF", "original.heic"},
                          Case{"JPG", "HEIF", "original.jpg"}, Case{"TIFF", "JPG", "original.tiff"}}) {
        SCOPED_TRACE((c.pressed + QStringLiteral(" then ") + c.chosenMeanwhile).toStdString());
        choose(c.pressed);
        // Set after the first choice and before the press, so that the photo is still undelivered
        // while the second format is chosen.
        synthetic->setPhotoDeliveryDelay(4.0);
        const int before = frames();
        advance(1.0); // past the shutter's rate limit
        ASSERT_TRUE(camera->snapPhoto(CaptureTriggerShutterButton));
        choose(c.chosenMeanwhile);
        synthetic->setPhotoDeliveryDelay(0);
        // Shows that the switch really overtook the photo. Had the photo been stored already, the
        // checks below would hold without testing anything about a change of format in between.
        EXPECT_EQ(frames(), before) << "not stored before the switch";
        // Each pass moves the time on by half a second, so a delay of 4.0 is used up in eight
        // passes. The count must be exactly one higher, so a photo stored twice would not be
        // accepted.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                advance(0.5);
                PhotoRoad::waitForStoredPhotos(100);
                return frames() == before + 1;
            },
            30000));
        // Asks the database file itself and not the model in memory. The row comes back as one
        // line with its columns joined by "|", the sqlite3 shell's usual separator, so field 0 is
        // the format number and field 1 the id.
        const QStringList row = testsupport::sqlite3(
            storePath,
            QStringLiteral("SELECT photoCaptureFormat, uniqueID FROM Snapshot ORDER BY orderingIndex "
                           "DESC LIMIT 1;"));
        ASSERT_EQ(row.size(), 1);
        const QStringList fields = row.first().split(QLatin1Char('|'));
        EXPECT_EQ(fields.value(0), QString::number(Snapshot::captureFormatForCaptureFormatLabel(c.pressed)))
            << "the stored format";
        Snapshot* last = Model::sharedModel()->getCurrentSnapshotsOrdered().last();
        // Ties the model's last snapshot to the row just read. The files examined below then
        // belong to the same photo as the stored format.
        ASSERT_EQ(last->uniqueID(), fields.value(1));
        const QDir folder(Project::getBasePathForSnapshotFileStorage(last));
        // Lists originals with any extension. Comparing with a list of one name fails both for a
        // wrong extension and for a second original left beside the right one.
        const QStringList originals = folder.entryList({QStringLiteral("original.*")}, QDir::Files);
        EXPECT_EQ(originals, QStringList{c.file});
        QFile original(folder.filePath(originals.value(0)));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(contentFormat(original.read(16)), c.pressed) << "the bytes";
        EXPECT_FALSE(Snapshot::getUIImageForSnapshot(last, SnapshotImageKindOriginal).isNull())
            << "read back under its stored format";
    }
}

TEST_F(TopBarTest, AnotherResolutionIsStoredAndTheNextFrameHasItsSize) {
    showCamera();
    // A photo at the fixture's starting resolution, taken for comparison, so that the later one
    // can be shown to differ in size and not just to have the expected long side.
    const QSize small = takeFrameAndReadItsSize();
    ASSERT_TRUE(small.isValid());
    click(bar->captureResolutionButton());
    ASSERT_EQ(bar->menuTag(), AVCamTopControlBar::resolutionMenuTag);
    testsupport::saveScreenshot(window(), QStringLiteral("full-camera-resolution-menu"));
    AVCamTopControlBarMenuButton* bigger = nullptr;
    // An entry's tag is the number that gets stored for it, which is why the store is expected to
    // hold "4" after the click. The title is checked separately, so tag and words must agree.
    for (AVCamTopControlBarMenuButton* it : bar->menuItems())
        if (!it->isStruckThrough() && it->tag() == 4) // 1080p
            bigger = it;
    ASSERT_NE(bigger, nullptr) << titles().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(bigger->plainTitle().contains(QStringLiteral("1080"))) << bigger->plainTitle().toStdString();
    click(bigger);
    EXPECT_EQ(bar->menu(), nullptr) << "a choice closes the menu";
    settle();
    advance(0.1);
    EXPECT_EQ(storedProjectValue(QStringLiteral("capturesHighestResImages")), QStringLiteral("4"));
    EXPECT_EQ(tracker->count(QStringLiteral("Choose Resolution")), 1);
    EXPECT_TRUE(tracker->optionsOf(QStringLiteral("Choose Resolution"))
                    .value(QStringLiteral("shooting_resolution"))
                    .toString()
                    .startsWith(QStringLiteral("Portrait: ")));
    EXPECT_TRUE(ImageStreamPreviewLayer::sharedISPL()->isVisible()) << "the preview is back";
    ASSERT_TRUE(waitForLiveFrame());
    const QSize large = takeFrameAndReadItsSize();
    // Compares the longer side, so the check holds whether the file is written upright or lying:
    // 1080 by 1920 and 1920 by 1080 both give 1920.
    EXPECT_EQ(std::max(large.width(), large.height()), 1920) << large.width() << "x" << large.height();
    EXPECT_NE(large, small);

    // The one in use again: nothing changes, nothing is logged.
    click(bar->captureResolutionButton());
    AVCamTopControlBarMenuButton* same = nullptr;
    for (AVCamTopControlBarMenuButton* it : bar->menuItems())
        if (it->tag() == 4)
            same = it;
    EXPECT_EQ(same->titleColor(), QColor(255, 204, 0)) << "the one in use";
    // The count stays at the 1 from the earlier choice, so choosing the entry already in use is
    // not logged as a new one.
    click(same);
    advance(0.1);
    EXPECT_EQ(tracker->count(QStringLiteral("Choose Resolution")), 1);
}

TEST_F(TopBarTest, APresetsCameraShowsItsProjectsResolution) {
    // The last camera shot 1080p; the preset's project shoots 720p.
    project->setCapturesHighestResImages(4);
    project->saveDataChanges();
    showCamera();
    ASSERT_EQ(bar->captureResolutionButton()->plainTitle(), QStringLiteral("1080p 16:9"));
    leaveCamera();
    // Changed after the first camera has been left and before the second is made. The new screen
    // must take 3 from the project and not carry over the 4 that the last camera ran with.
    project->setCapturesHighestResImages(3);
    project->saveDataChanges();

    camera = AbstractPrevGenerationAndExport::make<AVCameraView2>(screenOwner());
    camera->setOptionsForPreset({{QStringLiteral("initialize"), true}});
    pushCamera(camera);
    ASSERT_TRUE(waitForLiveFrame());
    settle();
    EXPECT_EQ(devices()->resolutionHandler()->descriptionForCurrentPreset(), QStringLiteral("720p 16:9"));
    // Goes through the new camera because controls and bar were filled by showCamera and still
    // belong to the first screen. Only the camera pointer was replaced here.
    EXPECT_EQ(camera->cameraControls2()->topControlBar()->captureResolutionButton()->plainTitle(),
              QStringLiteral("720p 16:9"));
}

TEST_F(TopBarTest, PreviewComesBackBetweenPresetsOfTheSamePreviewSize) {
    project->setCapturesHighestResImages(1); // Max Photo 4:3
    project->saveDataChanges();
    showCamera();
    ImageStreamPreviewLayer* preview = ImageStreamPreviewLayer::sharedISPL();
    ASSERT_TRUE(preview->isVisible());
    // Max Square 1:1 runs the same session preset: the preview keeps its size.
    bar->applyMenuSelection(6, AVCamTopControlBar::resolutionMenuTag, QStringLiteral("Max Square"));
    // The selection is applied directly because the click helper settles before it returns, and by
    // then the preview could be back. The hidden moment can be seen only before the first settle.
    EXPECT_FALSE(preview->isVisible()) << "hidden while the camera changes";
    settle();
    advance(0.1);
    settle();
    EXPECT_TRUE(preview->isVisible()) << "shown again once the switch is done";
    EXPECT_EQ(storedProjectValue(QStringLiteral("capturesHighestResImages")), QStringLiteral("6"));
}

// The app keeps its settings screens hidden under the camera. Any picture of the window drawn
// through render (the dial's fade, a toast's shadow, a grab) first lays out every widget of the
// window still waiting for its layout, hidden ones too, and the defaults' screen then asks for the
// text of the defaults' resolution. That text must not move the running camera: the user's choice
// stays in use, on the bar and in the store, and the next photo has its size.
TEST_F(TopBarTest, SettingsScreensLaidOutUnderTheCameraLeaveTheChosenResolution) {
    // The defaults get 1080p while the camera is later set to Max Photo. The two must differ, or a
    // resolution taken over from the defaults could not be told from the user's choice.
    Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    ASSERT_NE(defaults, nullptr);
    defaults->setCapturesHighestResImages(CaptureDeviceCaptureResolutionHandler::Preset1080p);
    defaults->saveDataChanges();
    showCamera();
    click(bar->captureResolutionButton());
    AVCamTopControlBarMenuButton* maxPhoto = nullptr;
    for (AVCamTopControlBarMenuButton* it : bar->menuItems())
        if (it->tag() == CaptureDeviceCaptureResolutionHandler::MaxPhotoPreset)
            maxPhoto = it;
    ASSERT_NE(maxPhoto, nullptr) << titles().join(QLatin1Char(',')).toStdString();
    click(maxPhoto);
    settle();
    advance(0.1);
    ASSERT_TRUE(waitForLiveFrame());
    ASSERT_EQ(storedProjectValue(QStringLiteral("capturesHighestResImages")), QStringLiteral("1"));
    // Confirms that the chosen size is in force before the settings screen exists. If the same
    // check fails further down, the change came from the steps in between.
    ASSERT_EQ(takeFrameAndReadItsSize(), QSize(4032, 3024));

    // The defaults' screen as the app keeps it, not laid out yet (this fixture has drawn the window
    // already, where the app had not until the first dial).
    auto* kept = new DefaultSettingsView(TableView::Style::Grouped, navigation());
    // Hidden before its view is loaded and given the camera's geometry, so the window holds a
    // screen that is out of sight and still waits for its layout when the dial opens.
    kept->hide();
    kept->loadViewIfNeeded();
    kept->setGeometry(camera->geometry());
    // Manual controls, then the Focus dial, as the user opens them.
    click(controls->bottomBarChevron());
    ASSERT_TRUE(Accessibility::press(
        controls->cameraControlsManualMessageBarManager()->manualMessageBarDisplay()->chip(
            SliderSettingsType::focus)));
    advance(0.5);
    settle();
    ASSERT_EQ(controls->displaySliderManagerModel().activeViewTypeID(), SliderSettingsType::focus);
    // The picture has a part in the test, since drawing the window is what can lay out the hidden
    // screen. It has to come before the checks below.
    testsupport::saveScreenshot(window(), QStringLiteral("full-camera-focus-dial-max-photo"));

    EXPECT_EQ(takeFrameAndReadItsSize(), QSize(4032, 3024));
    EXPECT_EQ(devices()->resolutionHandler()->currentPresetAssociatedIntValue(),
              CaptureDeviceCaptureResolutionHandler::MaxPhotoPreset);
    EXPECT_EQ(bar->captureResolutionButton()->plainTitle(), QStringLiteral("Max Photo 4:3"));
    // The store is read once more after leaving, in case closing the camera writes its resolution
    // back. The hidden screen stays alive until that check is done.
    leaveCamera();
    EXPECT_EQ(storedProjectValue(QStringLiteral("capturesHighestResImages")), QStringLiteral("1"));
    delete kept;
}

TEST_F(TopBarTest, AMenuAndADialAreNeverOpenTogether) {
    showCamera();
    controls->bottomBarChevronTapped();
    // Opens the dial through the model, with no chip pressed, so the rule that dial and menu
    // exclude each other is tested where the active dial is kept.
    controls->displaySliderManagerModel().setActiveViewTypeID(SliderSettingsType::iso);
    settle();
    click(bar->captureResolutionButton());
    EXPECT_NE(bar->menu(), nullptr);
    EXPECT_EQ(controls->displaySliderManagerModel().activeViewTypeID(), SliderSettingsType::none)
        << "opening a menu closes the dial";
    // Switching menus.
    click(bar->captureFormatButton());
    EXPECT_EQ(bar->menuTag(), AVCamTopControlBar::formatMenuTag);
    controls->displaySliderManagerModel().setActiveViewTypeID(SliderSettingsType::shutter);
    settle();
    advance(0.05);
    EXPECT_EQ(bar->menu(), nullptr) << "opening a dial closes the menu";
    // The one event comes from showCamera's tap on the chevron. Opening menus, switching between
    // them and opening dials must not log the bar as shown again.
    EXPECT_EQ(tracker->count(QStringLiteral("Show Top Control Bar")), 1);
    // Hiding the bar closes an open menu too.
    click(bar->captureFormatButton());
    controls->topChevronTapped();
    EXPECT_EQ(bar->menu(), nullptr);
    EXPECT_FALSE(bar->barIsShown());
}

// A screen reader reaches the bar's buttons only while the bar shows: slid away, none of them is
// read as showing and none can be pressed through the bus.
TEST_F(TopBarTest, AHiddenBarsButtonsAreNeitherShownNorPressedToAScreenReader) {
    showCamera();
    // Collected once while the bar shows and used again after it has gone, so the same buttons are
    // asked in both states.
    const QList<QAbstractButton*> buttons = bar->findChildren<QAbstractButton*>();
    ASSERT_GE(buttons.size(), 3);
    for (QAbstractButton* button : buttons) {
        // The bar may hold buttons that are hidden even while it shows, and these are left out of
        // the first pass. The second pass skips none, since with the bar away each must be
        // reported as invisible, offscreen and without actions.
        if (!button->isVisible())
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->state().invisible) << "the bar shows";
        EXPECT_FALSE(a->actionInterface()->actionNames().isEmpty());
    }

    controls->topChevronTapped();
    settle();
    ASSERT_FALSE(bar->barIsShown());
    for (QAbstractButton* button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->state().invisible);
        EXPECT_TRUE(a->state().offscreen);
        EXPECT_TRUE(a->actionInterface()->actionNames().isEmpty());
    }
    // The format button pressed through the bus anyway opens nothing.
    QAccessible::queryAccessibleInterface(bar->captureFormatButton())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    // Gives a menu that opens late the chance to appear, so the null below means that the press
    // had no effect and not that it was checked too soon.
    settle();
    EXPECT_EQ(bar->menu(), nullptr);
}

// Every node of the bar's part of the window, hidden ones too, with the widget it stands for.
void collectNodes(QAccessibleInterface* node, QList<QAccessibleInterface*>& nodes) {
    // Ends the walk on a branch whose node is null or no longer valid. A parent is added before
    // its children. The interfaces belong to Qt, so the list only refers to them and nobody
    // deletes them.
    if (!node || !node->isValid())
        return;
    nodes << node;
    for (int i = 0; i < node->childCount(); ++i)
        collectNodes(node->child(i), nodes);
}

// The bar's texts reach a screen reader as the plain words they show, once, and only while the bar
// shows: slid away above the window, not one of its nodes is read as showing.
TEST_F(TopBarTest, TheBarsTextsArePlainAndGoWithTheBar) {
    showCamera();
    // Matches a "<" followed by a lower-case letter, a slash or an exclamation mark, so "<s>" and
    // "</s>" count as markup while "< 5" does not.
    const QRegularExpression markup(QStringLiteral("<[a-z/!]"));
    // Walks the whole window afresh on each call, so the second use sees the tree as it is after
    // the bar has slid away. Nodes that stand for no widget are dropped, as are those outside the
    // bar.
    auto barNodes = [&] {
        QList<QAccessibleInterface*> all;
        collectNodes(QAccessible::queryAccessibleInterface(window()), all);
        QList<QAccessibleInterface*> mine;
        for (QAccessibleInterface* node : all) {
            auto* widget = qobject_cast<QWidget*>(node->object());
            if (widget && (widget == bar || bar->isAncestorOf(widget)))
                mine << node;
        }
        return mine;
    };
    QStringList shownNames;
    for (QAccessibleInterface* node : barNodes()) {
        const QString name = node->text(QAccessible::Name);
        EXPECT_FALSE(name.contains(markup)) << name.toStdString();
        if (!node->state().invisible && !name.isEmpty())
            shownNames << name;
    }
    // Exactly one: 0 would mean that the title is not read at all, and 2 that both a button and a
    // text inside it announce the same words.
    EXPECT_EQ(shownNames.count(bar->captureFormatButton()->plainTitle()), 1)
        << shownNames.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(shownNames.count(bar->captureResolutionButton()->plainTitle()), 1)
        << shownNames.join(QLatin1Char(',')).toStdString();

    controls->topChevronTapped();
    settle();
    ASSERT_FALSE(bar->barIsShown());
    for (QAccessibleInterface* node : barNodes()) {
        SCOPED_TRACE(node->text(QAccessible::Name).toStdString());
        EXPECT_TRUE(node->state().invisible);
        EXPECT_FALSE(node->text(QAccessible::Name).contains(markup));
    }
}

TEST_F(TopBarTest, EscapeClosesTheMenuThenTheDialAndOnlyThenLeaves) {
    showCamera();
    // A menu: Escape closes it, the camera stays and the focus is back on its button.
    bar->captureResolutionButton()->setFocus();
    key(Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->menu() != nullptr; }, 5000));
    // Moves the focus from the opening button into the menu, so that Escape is pressed inside it
    // and the return of the focus to the button is a real move.
    bar->menuItems().first()->setFocus();
    key(Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->menu() == nullptr; }, 5000));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return QApplication::focusWidget() == bar->captureResolutionButton(); }, 5000))
        << "the focus is on " << QApplication::focusWidget();
    EXPECT_TRUE(cameraOnTop());
    EXPECT_EQ(storedProjectValue(QStringLiteral("capturesHighestResImages")), QStringLiteral("0"))
        << "no choice was made";

    // A dial opened from its chip by the keyboard: Escape in it closes it, the focus goes back to
    // the chip, and the camera stays.
    controls->bottomBarChevronTapped();
    settle();
    chip(SliderSettingsType::iso)->setFocus();
    key(Qt::Key_Return);
    // The panel shows a turn after the model opens the dial.
    ASSERT_TRUE(testsupport::waitUntil([&] { return controls->manualSettingsSlider()->isVisible(); }, 5000));
    ASSERT_EQ(controls->displaySliderManagerModel().activeViewTypeID(), SliderSettingsType::iso);
    // The focus goes into the panel first, so Escape is sent from within the dial. Left on the
    // chip, the focus would already be where the next check expects it.
    controls->manualSettingsSlider()->closeButton()->setFocus();
    key(Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return QApplication::focusWidget() == chip(SliderSettingsType::iso); }, 5000))
        << "the focus is on " << QApplication::focusWidget();
    EXPECT_EQ(controls->displaySliderManagerModel().activeViewTypeID(), SliderSettingsType::none);
    EXPECT_TRUE(cameraOnTop());

    // Its Close does the same with the focus.
    chip(SliderSettingsType::focus)->setFocus();
    key(Qt::Key_Return);
    // The panel shows a turn after the model opens the dial.
    ASSERT_TRUE(testsupport::waitUntil([&] { return controls->manualSettingsSlider()->isVisible(); }, 5000));
    ASSERT_EQ(controls->displaySliderManagerModel().activeViewTypeID(), SliderSettingsType::focus);
    controls->manualSettingsSlider()->closeButton()->setFocus();
    key(Qt::Key_Return);
    // The model closes first; the panel hides and hands the focus back a turn later.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return QApplication::focusWidget() == chip(SliderSettingsType::focus); }, 5000))
        << "the focus is on " << QApplication::focusWidget();
    EXPECT_EQ(controls->displaySliderManagerModel().activeViewTypeID(), SliderSettingsType::none);
    EXPECT_FALSE(controls->manualSettingsSlider()->isVisible());

    // Nothing open: Escape is Back.
    key(Qt::Key_Escape);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !cameraOnTop(); }, 5000));
}

// A dial opened from its chip by the keyboard is the next stop after it: Tab goes chip, Close,
// Lock, the dial, then the next chip, and Shift+Tab back the same way. In an open menu the arrows
// move from item to item and stay in the menu.
TEST_F(TopBarTest, ADialsControlsFollowItsChipAndArrowsStayInAnOpenMenu) {
    showCamera();
    controls->bottomBarChevronTapped();
    settle();
    ManualCameraSettingAdjustmentSlider* panel = controls->manualSettingsSlider();
    // Describes the focus as object name and accessible name joined by a slash, so a wrong Tab
    // stop shows up as readable text. nameOf builds the expected text in the same form.
    auto focused = [] {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() + QLatin1Char('/') + w->accessibleName() : QStringLiteral("none");
    };
    auto nameOf = [](QWidget* w) { return w->objectName() + QLatin1Char('/') + w->accessibleName(); };
    // Pairs the chip that opens the dial with the chip Tab should reach after it. An empty second
    // value leaves that step out.
    struct Case {
        SliderSettingsType opened;
        std::optional<SliderSettingsType> after;
    };
    for (const Case& c : {Case{SliderSettingsType::iso, SliderSettingsType::focus},
                          Case{SliderSettingsType::shutter, SliderSettingsType::iso},
                          Case{SliderSettingsType::whiteBalance, std::nullopt}}) {
        SCOPED_TRACE(int(c.opened));
        chip(c.opened)->setFocus();
        key(Qt::Key_Return);
        // Waits for the dial as well as its panel, because the third Tab must land on it. A dial
        // that is missing or hidden at that moment would change the order of stops.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            settle(0);
            return panel->isVisible() && panel->dial() && panel->dial()->isVisible();
        }));
        QStringList forward{nameOf(chip(c.opened))};
        for (int i = 0; i < 3; ++i) {
            key(Qt::Key_Tab);
            forward << focused();
        }
        EXPECT_EQ(forward, (QStringList{nameOf(chip(c.opened)), nameOf(panel->closeButton()),
                                        nameOf(panel->lockButton()), nameOf(panel->dial())}));
        // One Tab beyond the dial and one step back, so the backward walk below starts on the dial
        // whether or not this part ran.
        if (c.after) {
            key(Qt::Key_Tab);
            EXPECT_EQ(focused(), nameOf(chip(*c.after))) << "then the next chip";
            key(Qt::Key_Backtab);
        }
        for (QWidget* expected : {static_cast<QWidget*>(panel->lockButton()),
                                  static_cast<QWidget*>(panel->closeButton()), chip(c.opened)}) {
            key(Qt::Key_Backtab);
            EXPECT_EQ(focused(), nameOf(expected)) << "back the same way";
        }
        // Closes the dial and waits until the model reports none, so the next case starts with its
        // chip pressed from a closed state.
        key(Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            settle(0);
            return controls->displaySliderManagerModel().activeViewTypeID() == SliderSettingsType::none;
        }));
    }

    controls->topChevronTapped();
    settle();
    for (AVCamTopControlBarTextButton* opener :
         {bar->captureResolutionButton(), bar->captureFormatButton()}) {
        SCOPED_TRACE(opener->plainTitle().toStdString());
        opener->setFocus();
        key(Qt::Key_Return);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return bar->menu() != nullptr && !bar->menuItems().isEmpty(); }));
        const QList<AVCamTopControlBarMenuButton*> items = bar->menuItems();
        key(Qt::Key_Down);
        ASSERT_TRUE(items.contains(qobject_cast<AVCamTopControlBarMenuButton*>(QApplication::focusWidget())))
            << "Down goes into the open menu, not to " << focused().toStdString();
        // Looks up where the first Down landed and counts on from there, so the test does not lay
        // down which item the menu enters on.
        int at = int(items.indexOf(qobject_cast<AVCamTopControlBarMenuButton*>(QApplication::focusWidget())));
        // One step more than there are items, so the walk must wrap round. With three items, four
        // Downs starting at 0 go 1, 2, 0, 1.
        for (int i = 0; i < items.size() + 1; ++i) {
            key(Qt::Key_Down);
            auto* now = qobject_cast<AVCamTopControlBarMenuButton*>(QApplication::focusWidget());
            ASSERT_TRUE(items.contains(now)) << "Down stays in the menu: " << focused().toStdString();
            EXPECT_EQ(items.indexOf(now), (at + 1) % items.size()) << "the next item";
            at = int(items.indexOf(now));
        }
        // Adding the item count before taking 1 away keeps the index from going negative: with
        // three items, Up from 0 expects (0 + 3 - 1) % 3 = 2, the last one.
        for (int i = 0; i < items.size() + 1; ++i) {
            key(Qt::Key_Up);
            auto* now = qobject_cast<AVCamTopControlBarMenuButton*>(QApplication::focusWidget());
            ASSERT_TRUE(items.contains(now)) << "Up stays in the menu: " << focused().toStdString();
            EXPECT_EQ(items.indexOf(now), (at + items.size() - 1) % items.size()) << "the item before";
            at = int(items.indexOf(now));
        }
        // Leaves the menu closed and the focus on its opener, so the second button starts from the
        // same state as the first.
        key(Qt::Key_Escape);
        EXPECT_EQ(bar->menu(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), opener);
    }
}

// A running shoot: Escape with a menu or a dial open closes only that; the shoot keeps running
// and the camera stays.
TEST_F(TopBarTest, EscapeOnAMenuOrADialKeepsARunningShoot) {
    project->setSnapshotIntervalForTimer(60);
    project->setDelayIntervalForTimer(0);
    project->setTimerPhotoLimit(0);
    project->saveDataChanges();
    showCamera();
    camera->initializeTimedPhotoSession();
    settle();
    // Makes sure that the shoot is running before any Escape is sent. A session that never started
    // is thus told apart from one that Escape ended.
    ASSERT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());

    // Couples a way to open something by keyboard with a test for its being open. The loop waits
    // for that test to hold, sends Escape, and waits for it to fail, so both cases run through the
    // same steps.
    struct Case {
        const char* what;
        std::function<void()> open;
        std::function<bool()> isOpen;
    };
    const QList<Case> cases = {
        {"the format menu",
         [&] {
             bar->captureFormatButton()->setFocus();
             key(Qt::Key_Return);
         },
         [&] { return bar->menu() != nullptr; }},
        {"the white balance dial",
         [&] {
             controls->bottomBarChevronTapped();
             settle();
             chip(SliderSettingsType::whiteBalance)->setFocus();
             key(Qt::Key_Return);
         },
         // Open once its panel shows, a turn after the model: only then does Escape reach it.
         [&] {
             // Both parts must hold for open, so the wait after Escape ends as soon as either the
             // model or the panel has closed.
             return controls->displaySliderManagerModel().activeViewTypeID() ==
                        SliderSettingsType::whiteBalance &&
                    controls->manualSettingsSlider()->isVisible();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        ASSERT_TRUE(testsupport::waitUntil(c.isOpen, 5000));
        key(Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !c.isOpen(); }, 5000));
        EXPECT_TRUE(cameraOnTop());
        EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    }
    // Ends the shoot explicitly, so that it is not still running when TearDown closes the window.
    camera->manuallyEndTimedPhotoSessionByTappingStop();
    settle();
}

// Down to the window's smallest size the bar keeps every button inside the window, apart from its
// neighbours and with its whole title: the capture format stays in reach.
TEST_F(TopBarTest, TheSmallestWindowKeepsEveryButtonOfTheBarWholeAndApart) {
    showCamera();
    // The smallest size comes twice, first and last, so the bar is also checked when it shrinks
    // from 390 back to 200 and not just on its way up.
    for (const QSize size : {QSize(200, 300), QSize(260, 420), QSize(390, 844), QSize(200, 300)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window()->resize(size);
        // Waits for both the camera and the bar to take the new width. Measuring after the window
        // alone had changed could compare button positions from the old layout.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            settle(0);
            return camera->size() == size && bar->width() == size.width();
        }));
        const QRect inWindow(QPoint(0, 0), size);
        // Puts positions into window coordinates. The buttons come partly from the controls and
        // partly from the bar, so positions relative to their own parents could not be compared.
        auto box = [&](const QWidget* w) { return QRect(w->mapTo(window(), QPoint(0, 0)), w->size()); };
        std::vector<QWidget*> row;
        for (QWidget* w :
             std::initializer_list<QWidget*>{controls->lockOrientationButton(), controls->flashButton(),
                                             bar->captureResolutionButton(), bar->captureFormatButton()})
            if (!w->isHidden())
                row.push_back(w);
        // Leaves room for one of the four buttons to be hidden, but not two. A hidden one is
        // passed over, while one that is not hidden itself but sits in a hidden parent stays in
        // the row and fails the visibility check below.
        ASSERT_GE(row.size(), 3u);
        for (std::size_t i = 0; i < row.size(); ++i) {
            SCOPED_TRACE(row[i]->accessibleName().toStdString());
            EXPECT_TRUE(row[i]->isVisible());
            EXPECT_TRUE(inWindow.contains(box(row[i])))
                << "inside the window, not at " << box(row[i]).x() << "+" << box(row[i]).width();
            // The row is listed in the order of its neighbours, so each button is compared with
            // the one before it: four buttons give three comparisons, and the first has none.
            if (i > 0)
                EXPECT_FALSE(box(row[i]).intersects(box(row[i - 1]))) << "apart from its neighbour";
        }
        // The size hint is the width a button asks for to show its title. Anything narrower would
        // mean that part of the words is cut off.
        for (AVCamTopControlBarTextButton* text :
             {bar->captureResolutionButton(), bar->captureFormatButton()})
            EXPECT_GE(text->width(), text->sizeHint().width())
                << "the whole of " << text->plainTitle().toStdString();
        testsupport::saveScreenshot(window(), QStringLiteral("top-bar-%1").arg(size.width()));
    }
}

} // namespace

// The Dynamic Zoom editor over the synthetic camera: the pair rule and its text, the keys set by
// pinching and stored as two rows (read with the sqlite3 tool), the blocked projects, the stripped
// overlay, the hand-back of the live picture to the camera under the timer picker, and a limited
// shoot whose frames widen step by step.
#include "CameraTestSupport.h"

#include "capture/camera/AVCamTopControlBar.h"
#include "capture/camera/AVCameraControlsForAVCameraDynamicZoomView.h"
#include "capture/camera/AVCameraDynamicZoomView.h"
#include "capture/camera/CameraControlButtons.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/DynamicZoomPair.h"
#include "capture/guides/ImageOverlayViews.h"
#include "capture/timersettings/CameraTimerPicker.h"
#include "capture/timersettings/CameraTimerSettings.h"
#include "core/data/CaptureFormat.h"
#include "core/data/DynamicCameraZoom.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/navigation/TopLevelView.h"
#include "core/widgets/Toast.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "settings/project/SettingsView.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>

using namespace cameratest;

namespace {

// Fixture for the editor tests. It drives the editor through its real buttons and gesture events,
// and checks results in two places: the texts on screen and the rows in the store file. The
// project starts as a shoot limited to 10 frames, one second apart, because an unlimited project
// blocks Dynamic Zoom.
class DynamicZoomEditorTest : public CameraTest {
  protected:
    void SetUp() override {
        // The base set-up comes first: until it has run, project is null and there is no store to
        // save into.
        CameraTest::SetUp();
        useFakeMachine();
        // The alert log is shared by the whole process, so it is emptied here to keep last() from
        // answering with an earlier test's alert.
        AlertLog::shared().clear();
        // The smallest photos keep the real capture quick.
        project->setCapturesHighestResImages(0);
        project->setTimerPhotoLimit(10);
        project->setSnapshotIntervalForTimer(1);
        project->saveDataChanges();
        // The timer picker and the project settings open the editor through this registration, so
        // the tests that tap their rows need a factory in place. TearDown replaces it with an
        // empty one.
        TopLevelView::registerScreen(TopLevelView::Screen::AVCameraDynamicZoomView, [] {
            return AbstractPrevGenerationAndExport::make<AVCameraDynamicZoomView>();
        });
    }
    // The order matters. A test that failed in the middle of a shoot leaves timers and preview
    // jobs running, so these are stopped and waited for while the camera screen still exists. Then
    // closeWindow deletes the screens, and the base class takes down the store and engine last. A
    // test that made no camera screen has a null pointer here and skips that step.
    void TearDown() override {
        testsupport::dismissAllAlerts();
        if (camera) {
            camera->killSnapShotTimer();
            camera->killInterfaceTimer();
            camera->photoRoad().waitForPreviewJobs();
        }
        closeWindow();
        TopLevelView::registerScreen(TopLevelView::Screen::AVCameraDynamicZoomView, {});
        CameraTest::TearDown();
    }

    CaptureDeviceZoomHandler* zoom() const { return devices()->zoomHandler(); }

    // Stored in this order; the position says which end a record is.
    void storeKeys(const QList<std::pair<int, double>>& keys) {
        // The old keys go first, so each call replaces the pair instead of adding to it; an empty
        // list leaves the project without one.
        project->removeDynamicCameraZoomObjects(project->cameraZoomsForTimer());
        for (const auto& [position, value] : keys) {
            auto* key = project->managedObjectContext()->insertNewObject<DynamicCameraZoom>(
                DynamicCameraZoom::ENTITY);
            // Position 0 is the start and 1 is the end.
            key->setZoomPosition(position);
            key->setZoomValue(value);
            project->addDynamicCameraZoomsObject(key);
        }
        // Saving is needed because the row helpers read the store file, not the objects in memory.
        // It also writes other project changes made just before, which several tests rely on when
        // they set a limit, format or camera and then call this.
        project->saveDataChanges();
    }
    // "position|value" per row, the value (a 32-bit float) to five decimals.
    QStringList storedRows() const {
        // A 32-bit 1.2 reads back as about 1.2000000477, so rounding lets the tests compare with
        // "1.2". Sorting by position puts the start first whatever the insertion order.
        return testsupport::sqlite3(
            storePath,
            QStringLiteral(
                "SELECT zoomPosition, round(zoomValue, 5) FROM DynamicCameraZoom ORDER BY zoomPosition;"));
    }
    // Every column of every row, values quoted exactly.
    QStringList storedBytes() const {
        // The primary key is part of the answer, so a pair that was deleted and inserted again
        // under new keys would differ even with equal values.
        return testsupport::sqlite3(storePath,
                                    QStringLiteral("SELECT Z_PK, quote(zoomValue), quote(zoomPosition) "
                                                   "FROM DynamicCameraZoom ORDER BY Z_PK;"));
    }

    // Makes a new editor at each call and points editor at it. An editor opened earlier has been
    // popped but stays alive until closeWindow. Waiting for a live frame and settling lets the
    // zoom and the button texts take their opening values before a test reads them.
    AVCameraDynamicZoomView* openEditor() {
        editor = pushNewCamera<AVCameraDynamicZoomView>();
        EXPECT_TRUE(waitForLiveFrame());
        settle();
        return editor;
    }
    // Waits until the screen is off the top of the stack and also no longer visible, since the
    // first can hold while the transition is still running. A failed assertion here ends this
    // helper, not the test that called it.
    void waitUntilGone(ViewController* screen, NavigationController* nav) {
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                // Each poll moves the simulated clock on, because the transition runs on that
                // clock; the 20000 limit is in real milliseconds.
                advance(0.1);
                return nav->topViewController() != screen && !screen->isVisible();
            },
            20000));
        settle();
    }
    void leaveWithBackChevron(AVCameraDynamicZoomView* screen) {
        // The controller is read while the screen is still on its stack, because the click below
        // takes the screen off it.
        NavigationController* nav = screen->navigationController();
        ASSERT_NE(nav, nullptr);
        ASSERT_NE(screen->doneBtn(), nullptr);
        screen->doneBtn()->click();
        waitUntilGone(screen, nav);
    }
    // A pinch on the editor's overlay that takes the lens from where it is to `target`.
    void pinchTo(AVCameraDynamicZoomView* screen, double target) {
        // Sends the overlay the native gesture events a trackpad pinch produces. The event value
        // is the relative change in scale, so the helper works it out from the present zoom: from
        // 1.0 to 1.6 it is 0.6, and from 1.6 back to 1.0 it is 0.625 - 1 = -0.375. A blocked
        // editor ignores the events, so callers check the resulting zoom themselves.
        QWidget* overlay = screen->cameraControls();
        const double from = zoom()->getCurrentZoomValue();
        const QPointF at(overlay->width() / 2.0, overlay->height() / 2.0);
        const auto send = [&](Qt::NativeGestureType type, double value) {
            QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  overlay->mapToGlobal(at), value, QPointF());
            // The counter is a member, so timestamps keep rising from one pinch to the next within
            // a test.
            e.setTimestamp(++gestureTime_);
            QApplication::sendEvent(overlay, &e);
        };
        send(Qt::BeginNativeGesture, 0);
        send(Qt::ZoomNativeGesture, 0);
        send(Qt::ZoomNativeGesture, target / from - 1.0);
        send(Qt::EndNativeGesture, 0);
        settle(0);
    }
    QString timerSettingsRow() const {
        // A fresh table builds the cell from the project as it stands now, so the text cannot be
        // left over from an earlier state. IndexPath(0, 3) is the Dynamic Zoom row, and the caller
        // owns the cell it gets.
        CameraTimerSettings settings(TableView::Style::Grouped);
        std::unique_ptr<TableViewCell> cell(
            settings.cellForRowAtIndexPath(settings.tableView(), IndexPath(0, 3)));
        return cell->detailTextLabel()->text();
    }
    // The same row as assistive technology reads it in the timer picker's list.
    QString timerSettingsRowName() const {
        CameraTimerSettings settings(TableView::Style::Grouped);
        std::unique_ptr<TableViewCell> cell(
            settings.cellForRowAtIndexPath(settings.tableView(), IndexPath(0, 3)));
        Accessibility::Control row;
        row.role = Accessibility::Role::ListItem;
        // This cell belongs to no visible list, so it is given the list item role here before its
        // accessible name is asked for.
        Accessibility::makeControl(cell.get(), std::move(row));
        return QAccessible::queryAccessibleInterface(cell.get())->text(QAccessible::Name);
    }
    // Counts all the project's snapshots, including those of earlier shoots in the same test, so
    // the shoot helper compares against a starting count.
    int frames() const { return Project::snapshotsCountForProject(project); }
    // Runs a timed shoot on the camera screen to its frame limit, each request's photo back before
    // the clock moves on (a second is long for a camera); answers every zoom the lens was given.
    std::vector<double> runLimitedShoot() {
        // Needs a frame limit above 0: with 0 the loop below would be skipped and the shoot would
        // have no end to wait for. The lens must also stay the same throughout, since the observer
        // is added to and removed from whichever lens is current.
        std::vector<double> zooms;
        const int token =
            currentLens()->addPropertyObserver([&zooms](CaptureDevice& lens, CaptureDeviceProperty p) {
                if (p == CaptureDeviceProperty::VideoZoomFactor)
                    zooms.push_back(lens.videoZoomFactor());
            });
        const int start = frames();
        const int limit = project->timerPhotoLimit();
        camera->initializeTimedPhotoSession();
        settle(0);
        for (int n = 1; n <= limit; ++n) {
            // Each photo takes two waits. This one moves the simulated clock in quarter seconds
            // until request n has been made; the next leaves the clock alone until the photo is
            // stored. Without that pause later requests could fall due while a photo is still on
            // its way.
            EXPECT_TRUE(testsupport::waitUntil(
                [&] {
                    advance(0.25);
                    return camera->currentTimedPhotoSessionCaptureRequestCount() >= std::uint64_t(n);
                },
                30000))
                << "request " << n;
            EXPECT_TRUE(testsupport::waitUntil(
                [&] {
                    PhotoRoad::waitForStoredPhotos(100);
                    return frames() - start >= n;
                },
                30000))
                << "frame " << n;
            settle(0);
            // The text about the coming image is taken after the first photo, when it describes
            // the second. It stays empty if the camera has nothing to say.
            if (n == 1)
                afterFirstShot =
                    camera->getNextUpTimeForUpcomingImageForTimedPhotoShoot().value_or(QString());
        }
        // The zoom from before the shoot is written back when the shoot finishes, so returning
        // earlier could miss the last entry in zooms.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                advance(0.25);
                return !camera->isCurrentlyPerformingTimedPhotoShoot();
            },
            20000));
        // The observer writes into the local vector by reference, so it must go before that vector
        // is returned.
        currentLens()->removePropertyObserver(token);
        return zooms;
    }
    QString afterFirstShot;

    // Both pointers turn null when their screen is deleted. Tests that show the main camera set
    // camera, which is also what makes TearDown stop its timers.
    QPointer<AVCameraDynamicZoomView> editor;
    QPointer<AVCameraView2> camera;

  private:
    quint64 gestureTime_ = 5000;
};

// ---- The pair and its text

TEST_F(DynamicZoomEditorTest, PairIsTheFirstTwoKeysClampedToTheLensAndItsTextIsOneShortDecimal) {
    // One stored set of keys, the lens range it is read against, and the text expected for it.
    struct Case {
        const char* name;
        QList<std::pair<int, double>> keys; // in storage order
        double minimum, maximum;
        QString text;
    };
    // Worked values: with a range of 1 to 15, the keys 0.5 and 200 become 1.0 and 15.0. The
    // factors 2.25 and 1.25 are exact in binary, so they are true ties: rounding away from zero
    // gives 2.3 and 1.3, where rounding to even would give 2.2 and 1.2. The keys stored end first
    // show that the position decides the order, not the storage.
    const Case cases[] = {
        {"no keys", {}, 1, 10, QStringLiteral("Off")},
        {"a start key alone", {{0, 1.5}}, 1, 10, QStringLiteral("Off")},
        {"rounded to one decimal", {{0, 1.04}, {1, 2.96}}, 1, 10, QStringLiteral("1.0X \u2192 3.0X")},
        {"clamped to the lens", {{0, 0.5}, {1, 200}}, 1, 15, QStringLiteral("1.0X \u2192 15.0X")},
        {"end stored first", {{1, 2.5}, {0, 1.0}}, 1, 10, QStringLiteral("1.0X \u2192 2.5X")},
        {"halves away from zero", {{0, 2.25}, {1, 1.25}}, 1, 10, QStringLiteral("2.3X \u2192 1.3X")},
        {"whole tens", {{0, 10}, {1, 10}}, 1, 10, QStringLiteral("10.0X \u2192 10.0X")},
        {"a third key is ignored", {{0, 1.5}, {1, 3}, {2, 9}}, 1, 10, QStringLiteral("1.5X \u2192 3.0X")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The range is passed in here, so the rule is checked apart from any lens; the calls
        // further down take it from the current lens.
        storeKeys(c.keys);
        EXPECT_EQ(dynamicZoomDisplayText(dynamicZoomPairForProject(project, c.minimum, c.maximum)), c.text);
    }

    // On the current lens (the back wide lens zooms to 10).
    ASSERT_DOUBLE_EQ(zoom()->getCurrentMaxZoom(), 10);
    storeKeys({{0, 1.04}, {1, 2.96}});
    EXPECT_TRUE(AVCameraDynamicZoomView::dynamicZoomCurrentlyActiveForProject(project));
    EXPECT_EQ(AVCameraDynamicZoomView::getStandardZoomDisplayNumbersForProject(project),
              QStringLiteral("1.0X \u2192 3.0X"));
    const std::optional<DynamicZoomPair> pair =
        AVCameraDynamicZoomView::getDynamicZoomValuesForProject(project);
    ASSERT_TRUE(pair);
    EXPECT_FLOAT_EQ(pair->start, 1.04f) << "the pair keeps the raw factor; only its text is rounded";
    storeKeys({{0, 20}, {1, 2}});
    EXPECT_FLOAT_EQ(AVCameraDynamicZoomView::getDynamicZoomValuesForProject(project)->start, 10.0f)
        << "a start above the lens's maximum reads as that maximum";
    // An end without a start counts as no pair, just like a start alone in the table above.
    storeKeys({{1, 2}});
    EXPECT_FALSE(AVCameraDynamicZoomView::dynamicZoomCurrentlyActiveForProject(project));
    EXPECT_EQ(AVCameraDynamicZoomView::getStandardZoomDisplayNumbersForProject(project),
              QStringLiteral("Off"));
}

// ---- Setting, clearing and leaving

TEST_F(DynamicZoomEditorTest, PinchedStartAndEndAreStoredAsTwoRowsThatEveryTextReads) {
    // Kept for the comparison after leaving: pinching in the editor moves the same lens the camera
    // uses, but must not change the zoom the camera has saved.
    const QVariantMap savedBefore = storedSavedSettings();
    openEditor();
    EXPECT_TRUE(AVCameraDynamicZoomView::isZoomButtonSelected(editor->zoomStartBtn()))
        << "selected on loading";
    EXPECT_EQ(editor->zoomStartBtn()->text(), QStringLiteral("Zoom Start\n1.0X")) << "the lens's zoom";
    EXPECT_EQ(editor->zoomEndBtn()->text(), QStringLiteral("Zoom End"));

    // A pinch changes the selected key only, here Zoom Start. The second pinch takes it back to
    // 1.0, the value expected in the store later.
    pinchTo(editor, 1.6);
    EXPECT_NEAR(zoom()->getCurrentZoomValue(), 1.6, 1e-6);
    EXPECT_EQ(editor->zoomStartBtn()->text(), QStringLiteral("Zoom Start\n1.6X"));
    pinchTo(editor, 1.0);
    EXPECT_EQ(editor->zoomStartBtn()->text(), QStringLiteral("Zoom Start\n1.0X"));

    // Selecting Zoom End gives it the lens's present zoom at once, before any pinch; the next
    // pinch then moves the end and leaves the start at 1.0.
    editor->zoomEndBtn()->click();
    EXPECT_TRUE(AVCameraDynamicZoomView::isZoomButtonSelected(editor->zoomEndBtn()));
    EXPECT_FALSE(AVCameraDynamicZoomView::isZoomButtonSelected(editor->zoomStartBtn()));
    EXPECT_EQ(editor->zoomEndBtn()->text(), QStringLiteral("Zoom End\n1.0X"))
        << "the end starts where the lens is";
    pinchTo(editor, 2.5);
    EXPECT_EQ(editor->zoomEndBtn()->text(), QStringLiteral("Zoom End\n2.5X"));
    EXPECT_EQ(editor->zoomEndBtn()->accessibleName(), QStringLiteral("Zoom End 2.5X"));
    EXPECT_EQ(editor->zoomEndBtn()->accessibleDescription(), QStringLiteral("Selected"))
        << "the selection as assistive technology reads it";
    EXPECT_EQ(editor->zoomStartBtn()->accessibleDescription(), QString());
    EXPECT_EQ(editor->zoomStartBtn()->text(), QStringLiteral("Zoom Start\n1.0X"));
    EXPECT_TRUE(storedRows().isEmpty()) << "nothing is stored before the screen is left";
    testsupport::saveScreenshot(window(), QStringLiteral("dynamic-zoom-editor-end-selected"));

    leaveWithBackChevron(editor);
    EXPECT_EQ(storedRows(), (QStringList{QStringLiteral("0|1.0"), QStringLiteral("1|2.5")}));
    EXPECT_EQ(tracker->count(AVCameraDynamicZoomView::SELECTED_EVENT), 1);
    // The tracker keeps categories and actions as parallel lists, so the position of the event
    // among the actions finds its category.
    EXPECT_EQ(
        tracker->categories().value(tracker->actions().indexOf(AVCameraDynamicZoomView::SELECTED_EVENT)),
        QStringLiteral("Camera And Shooting"));
    EXPECT_EQ(timerSettingsRow(), QStringLiteral("1.0X \u2192 2.5X"));
    EXPECT_TRUE(
        editor->getTimerActionSheetTitle().contains(QStringLiteral("\nDYNAMIC ZOOM: 1.0X \u2192 2.5X\n")))
        << editor->getTimerActionSheetTitle().toStdString();
    EXPECT_EQ(storedSavedSettings(), savedBefore) << "the editor's pinches are not the camera's saved zoom";

    // Opened again: the stored pair, the lens at its start; Clear and leave removes it.
    openEditor();
    EXPECT_EQ(editor->zoomStartBtn()->text(), QStringLiteral("Zoom Start\n1.0X"));
    EXPECT_EQ(editor->zoomEndBtn()->text(), QStringLiteral("Zoom End\n2.5X"));
    // The stored start has put the lens at 1.0, so it is moved to 3.0 first; otherwise the
    // widening done by Clear would not show.
    pinchTo(editor, 3.0);
    editor->clearBtn()->click();
    EXPECT_EQ(editor->zoomStartBtn()->text(), QStringLiteral("Zoom Start"));
    EXPECT_EQ(editor->zoomEndBtn()->text(), QStringLiteral("Zoom End"));
    EXPECT_FALSE(AVCameraDynamicZoomView::isZoomButtonSelected(editor->zoomStartBtn()));
    EXPECT_FALSE(AVCameraDynamicZoomView::isZoomButtonSelected(editor->zoomEndBtn()));
    EXPECT_DOUBLE_EQ(zoom()->getCurrentZoomValue(), 1.0) << "Clear widens the lens";
    EXPECT_EQ(storedRows().size(), 2) << "Clear changes the project only when the screen is left";
    pinchTo(editor, 1.8);
    EXPECT_TRUE(AVCameraDynamicZoomView::isZoomButtonSelected(editor->zoomStartBtn()))
        << "the next pinch selects Zoom Start";
    // The pinch to 1.8 gave Zoom Start a value again. Clearing once more means the editor is left
    // with neither value set.
    editor->clearBtn()->click();
    leaveWithBackChevron(editor);
    EXPECT_TRUE(storedRows().isEmpty());
    EXPECT_EQ(timerSettingsRow(), QStringLiteral("Off"));
    EXPECT_TRUE(editor->getTimerActionSheetTitle().contains(QStringLiteral("\nDYNAMIC ZOOM: Off\n")));
    // Still 1 from the first visit: leaving without a pair reports no selection.
    EXPECT_EQ(tracker->count(AVCameraDynamicZoomView::SELECTED_EVENT), 1);
}

TEST_F(DynamicZoomEditorTest, OnlyOneValueSetRemovesThePairAndTappingZoomEndStoresTheCurrentZoomTwice) {
    storeKeys({{0, 1.5}, {1, 3.0}});
    openEditor();
    editor->clearBtn()->click();
    // Clear removed both values and this pinch restores the start alone. Leaving must then delete
    // the two stored rows as well, not keep the old end of 3.0.
    pinchTo(editor, 2.0); // Zoom Start only
    leaveWithBackChevron(editor);
    EXPECT_TRUE(storedRows().isEmpty()) << "half a pair is no pair";

    // With no pair stored the editor fills Zoom Start from the lens, so the lens is set before it
    // opens. Tapping Zoom End takes the same 1.2, and two equal values still count as a pair.
    ASSERT_TRUE(zoom()->setZoom(1.2));
    openEditor();
    editor->zoomEndBtn()->click();
    leaveWithBackChevron(editor);
    EXPECT_EQ(storedRows(), (QStringList{QStringLiteral("0|1.2"), QStringLiteral("1|1.2")}))
        << "loading filled Zoom Start with the lens's zoom";
}

TEST_F(DynamicZoomEditorTest, OpeningAndLeavingWithoutATouchLeavesTheRowsByteIdentical) {
    struct Case {
        const char* name;
        bool frontCamera; // the front lens zooms to 4 only
        QList<std::pair<int, double>> keys;
        QString endTitle;
    };
    // The front lens shows the stored 8.0 as 4.0X, its own maximum, yet the row must keep 8.0:
    // clamping is for display and must not be written back by a mere visit. A single key is shown
    // as no value but is not cleaned up either.
    const Case cases[] = {
        {"back lens", false, {{0, 1.5}, {1, 8.0}}, QStringLiteral("Zoom End\n8.0X")},
        {"a lens with a smaller range", true, {{0, 1.5}, {1, 8.0}}, QStringLiteral("Zoom End\n4.0X")},
        {"a stray single key", false, {{1, 2.0}}, QStringLiteral("Zoom End")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not saved on its own; the save inside storeKeys writes it together with the keys.
        project->setUsesFrontCamera(c.frontCamera);
        storeKeys(c.keys);
        const QStringList before = storedBytes();
        const QVariantMap savedBefore = storedSavedSettings();
        openEditor();
        EXPECT_EQ(editor->zoomEndBtn()->text(), c.endTitle);
        leaveWithBackChevron(editor);
        EXPECT_EQ(storedBytes(), before);
        EXPECT_EQ(storedSavedSettings(), savedBefore);
        EXPECT_EQ(tracker->count(AVCameraDynamicZoomView::SELECTED_EVENT), 0);
    }
}

// ---- Blocked projects and the overlay

TEST_F(DynamicZoomEditorTest, BlockedProjectsShowTheReasonAndIgnorePinchesOthersRecord) {
    struct Case {
        const char* name;
        int limit;
        int format;
        QString reason; // empty: not blocked
    };
    const Case cases[] = {
        {"unlimited", 0, CaptureFormatJPG,
         QStringLiteral("SELECT A VALUE OTHER THAN 'UNLIMITED' FOR 'LIMIT\u00A0TOTAL\u00A0FRAMES' TO ENABLE "
                        "DYNAMIC\u00A0ZOOM")},
        {"raw", 10, CaptureFormatRAW,
         QStringLiteral("DYNAMIC ZOOM NOT AVAILABLE FOR RAW CAPTURE. PLEASE CHOOSE ANOTHER CAPTURE FORMAT")},
        {"Apple ProRAW", 10, CaptureFormatAppleProRAW, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project->setTimerPhotoLimit(c.limit);
        project->setPhotoCaptureFormat(c.format);
        // Saves the limit and format set above along with a valid pair, so a blocked case is
        // blocked by the project settings and not by missing keys.
        storeKeys({{0, 1.5}, {1, 3.0}});
        const QStringList before = storedBytes();
        openEditor();
        const bool blocked = !c.reason.isEmpty();
        EXPECT_EQ(editor->dynamicZoomIsBlocked(), blocked);
        QWidget* banner = editor->importantInfoBannerDisplay();
        const QLabel* label = banner ? banner->findChild<QLabel*>() : nullptr;
        if (blocked) {
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(banner->isVisible());
            EXPECT_EQ(label->accessibleName(), c.reason);
            // The wrapped text at the label's present width must fit the banner's height, or part
            // of the reason would be cut off.
            EXPECT_LE(label->heightForWidth(label->width()), banner->height()) << "the whole reason shows";
        }
        // Blocking disables the buttons but keeps them on screen.
        for (QPushButton* button : {editor->clearBtn(), editor->zoomStartBtn(), editor->zoomEndBtn()}) {
            EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
            EXPECT_EQ(button->isEnabled(), !blocked) << button->objectName().toStdString();
        }
        const double zoomBefore = zoom()->getCurrentZoomValue();
        EXPECT_NEAR(zoomBefore, 1.5, 1e-6) << "the lens at the stored start";
        pinchTo(editor, 2.5);
        if (blocked) {
            // The lens was taken to the stored start of 1.5 even in a blocked project; the pinch
            // must not move it from there.
            EXPECT_DOUBLE_EQ(zoom()->getCurrentZoomValue(), zoomBefore);
            EXPECT_EQ(editor->zoomStartBtn()->text(), QStringLiteral("Zoom Start\n1.5X"));
            EXPECT_TRUE(editor->toast() == nullptr || editor->toast()->isHidden()) << "no message";
        } else {
            EXPECT_NEAR(zoom()->getCurrentZoomValue(), 2.5, 1e-6);
            EXPECT_EQ(editor->zoomStartBtn()->text(), QStringLiteral("Zoom Start\n2.5X"));
        }
        // The keyboard's pinch: Up zooms the selected key a notch in; no photo is taken.
        const double beforeKey = zoom()->getCurrentZoomValue();
        const int framesBefore = frames();
        QTest::keyClick(editor, Qt::Key_Up);
        settle();
        // One notch multiplies by 1.1: the pinch left 2.5, so Up gives 2.75, shown as 2.8X. Down
        // divides by the same factor, which is why the start stored later is 2.5 again.
        EXPECT_NEAR(zoom()->getCurrentZoomValue(), blocked ? beforeKey : beforeKey * 1.1, 1e-6);
        EXPECT_EQ(editor->zoomStartBtn()->text(),
                  blocked ? QStringLiteral("Zoom Start\n1.5X") : QStringLiteral("Zoom Start\n2.8X"));
        QTest::keyClick(editor, Qt::Key_Down);
        settle();
        EXPECT_NEAR(zoom()->getCurrentZoomValue(), beforeKey, 1e-6);
        // Gives a photo set off by the keys time to reach the store, so that an unchanged count
        // means none was taken.
        PhotoRoad::waitForStoredPhotos(500);
        EXPECT_EQ(frames(), framesBefore);
        leaveWithBackChevron(editor);
        if (blocked) {
            EXPECT_EQ(storedBytes(), before);
            // The pair stays stored while the project cannot use it, and the row shows it struck
            // through. The accessible name carries the same fact as the word "off", since markup
            // would say nothing useful when read aloud.
            EXPECT_EQ(timerSettingsRow(), QStringLiteral("<s>1.5X \u2192 3.0X</s>")) << "struck through";
            EXPECT_EQ(timerSettingsRowName(), QStringLiteral("Dynamic Zoom, 1.5X \u2192 3.0X, off"));
        } else {
            EXPECT_EQ(storedRows(), (QStringList{QStringLiteral("0|2.5"), QStringLiteral("1|3.0")}));
            EXPECT_EQ(timerSettingsRow(), QStringLiteral("2.5X \u2192 3.0X"));
        }
    }
}

TEST_F(DynamicZoomEditorTest, UpAndDownOnAFocusedKeyStepOncePerPressAndKeepTheFocus) {
    openEditor();
    QPushButton* end = editor->zoomEndBtn();
    end->click();
    settle();
    ASSERT_TRUE(AVCameraDynamicZoomView::isZoomButtonSelected(end));
    // Qt reports a focus widget only for the active window, so the window is activated before the
    // button takes the focus.
    QApplication::setActiveWindow(end->window());
    end->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), end);
    const double start = zoom()->getCurrentZoomValue();
    for (int i = 0; i < 6; ++i) {
        // The key goes to whatever holds the focus, as from a real keyboard. Qt buttons can use
        // the arrow keys to move the focus to a neighbour, which would send the next press
        // elsewhere; the check after each press guards against that.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), end) << "press " << i + 1;
    }
    // Six single steps multiply the zoom by 1.1 to the sixth, about 1.77. If the button and the
    // editor both handled a press, it would be twelve steps and about 3.14.
    EXPECT_NEAR(zoom()->getCurrentZoomValue(), start * std::pow(1.1, 6), 1e-6) << "six steps";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    settle();
    EXPECT_NEAR(zoom()->getCurrentZoomValue(), start * std::pow(1.1, 5), 1e-6);
    EXPECT_EQ(QApplication::focusWidget(), end);
}

TEST_F(DynamicZoomEditorTest, OverlayHidesWhatTheEditorDoesNotOfferAndKeepsTheSwapHidden) {
    openEditor();
    auto* overlay = editor->dynamicZoomControls();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->dynamicZoomCameraView(), editor.data());
    EXPECT_EQ(editor->cameraControls(), overlay);
    // True when none of these six parts of the camera overlay is visible. It is a lambda so the
    // same check can run again after the new layout.
    const auto hidden = [&] {
        for (QWidget* view :
             {static_cast<QWidget*>(overlay->topControlBar()), static_cast<QWidget*>(overlay->backButton()),
              static_cast<QWidget*>(overlay->topBarChevron()), overlay->bottomBar(),
              static_cast<QWidget*>(overlay->bottomBarChevron()), overlay->bottomButtonsContainer()})
            if (view->isVisible())
                return false;
        return true;
    };
    EXPECT_TRUE(hidden());
    // The editor's overlay must hold the swap button back even when it is asked to show it.
    overlay->setSwapButtonVisible(true);
    EXPECT_FALSE(overlay->swapButton()->isVisible());
    // Turning the window to a landscape shape forces a new layout, which must not bring the hidden
    // parts back.
    window()->resize(844, 390);
    settle();
    EXPECT_TRUE(hidden()) << "laid out again, still hidden";
    EXPECT_FALSE(editor->imageOverlayViews()->isVisible()) << "no guides";
    EXPECT_TRUE(editor->currentOverlayInfoButton()->isVisible());
    editor->currentOverlayInfoButton()->click();
    settle(0);
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Dynamic Zoom"));
    EXPECT_TRUE(AlertLog::shared().last().message.startsWith(
        QStringLiteral("PINCH to to set Zoom Start and Zoom\u00A0End.")));
    testsupport::dismissAllAlerts();
}

// ---- The timer picker's row and the hand-back

TEST_F(DynamicZoomEditorTest, OpenedFromTheTimerPickerItGivesTheLivePictureBackAtTheCamerasZoom) {
    camera = pushNewCamera<AVCameraView2>();
    ASSERT_TRUE(waitForLiveFrame());
    // A zoom other than 1.0, so that both the value the editor starts from and the value given
    // back later can be told from a default.
    ASSERT_TRUE(zoom()->setZoom(1.3));
    camera->startTimerToolBarButton()->click();
    settle(0);
    // The action sheet is closed and its choice is delivered by calling the handler with the
    // button index directly.
    testsupport::dismissAllAlerts();
    camera->actionSheet(nullptr, 1); // " Adjust Current Timer Settings "
    settle(0);
    auto* picker = qobject_cast<CameraTimerPicker*>(camera->presentedViewController());
    ASSERT_NE(picker, nullptr);
    CameraTimerSettings* table = picker->cameraTimerSettings();
    table->didSelectRowAtIndexPath(table->tableView(), IndexPath(0, 3));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        advance(0.1);
        return qobject_cast<AVCameraDynamicZoomView*>(picker->navController()->topViewController()) !=
               nullptr;
    }));
    QPointer<AVCameraDynamicZoomView> zoomEditor =
        qobject_cast<AVCameraDynamicZoomView*>(picker->navController()->topViewController());
    EXPECT_TRUE(zoomEditor->handCaptureSessionBackToMainCamera());
    // The live picture is one shared preview widget, so the editor has it only once the preview's
    // parent is the editor.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        advance(0.1);
        return zoomEditor->isVisible() && zoomEditor->imageStreamLayer()->parentWidget() == zoomEditor;
    }));
    EXPECT_EQ(zoomEditor->zoomStartBtn()->text(), QStringLiteral("Zoom Start\n1.3X"));
    zoomEditor->zoomEndBtn()->click();
    pinchTo(zoomEditor, 2.0);
    leaveWithBackChevron(zoomEditor);

    EXPECT_EQ(storedRows(), (QStringList{QStringLiteral("0|1.3"), QStringLiteral("1|2.0")}));
    EXPECT_EQ(picker->navController()->topViewController(), table);
    EXPECT_FALSE(picker->navController()->isToolbarHidden()) << "the picker's close and start are back";
    EXPECT_EQ(table->tableView()->cellForRowAtIndexPath(IndexPath(0, 3))->detailTextLabel()->text(),
              QStringLiteral("1.3X \u2192 2.0X"));
    ImageStreamPreviewLayer* preview = camera->imageStreamLayer();
    // The hand-back has several parts, and each is checked: the preview's parent, its delegate,
    // the engine's photo target and a session that kept running. Missing any one would leave the
    // camera with no picture or send its photos elsewhere.
    EXPECT_EQ(preview->parentWidget(), camera.data());
    EXPECT_EQ(preview->delegate(), static_cast<ImageStreamPreviewLayerDelegate*>(camera.data()));
    EXPECT_EQ(engine()->photoTargetDelegate(), static_cast<AVCaptureSessionPhotoTarget*>(camera.data()));
    EXPECT_TRUE(engine()->isRunning());
    // The editor left the lens at 2.0, so this value must have been put back and not merely left
    // alone.
    EXPECT_NEAR(zoom()->getCurrentZoomValue(), 1.3, 1e-6) << "the zoom the camera had";

    // The picker goes; the camera shows live frames: two grabs a second apart differ.
    picker->pickingSessionEndedSaveForLater();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        advance(0.1);
        return camera->presentedViewController() == nullptr;
    }));
    settle();
    ASSERT_TRUE(preview->isVisible());
    const QImage first = preview->grab().toImage();
    QImage second;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            // The simulated clock moves a second so the synthetic scene changes; the real wait
            // then gives the preview time to draw the new frame.
            advance(1.0);
            settle(100);
            second = preview->grab().toImage();
            return second != first;
        },
        10000));
}

TEST_F(DynamicZoomEditorTest, TheProjectSettingsRowPushesTheEditorWithoutTheHandBack) {
    auto* settings = new SettingsView(TableView::Style::Grouped, screenOwner());
    expectSessionRunning = false; // a settings screen runs no camera
    pushCamera(settings);
    settle();
    settings->didSelectRowAtIndexPath(settings->tableView(), IndexPath(2, 3));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        advance(0.1);
        return qobject_cast<AVCameraDynamicZoomView*>(navigation()->topViewController()) != nullptr;
    }));
    editor = qobject_cast<AVCameraDynamicZoomView*>(navigation()->topViewController());
    // Reached from the settings there is no camera screen beneath to take the session, unlike the
    // route through the timer picker.
    EXPECT_FALSE(editor->handCaptureSessionBackToMainCamera());
    ASSERT_TRUE(waitForLiveFrame());
    pinchTo(editor, 2.0);
    editor->zoomEndBtn()->click();
    pinchTo(editor, 3.0);
    leaveWithBackChevron(editor);
    EXPECT_EQ(navigation()->topViewController(), settings);
    EXPECT_EQ(storedRows(), (QStringList{QStringLiteral("0|2.0"), QStringLiteral("1|3.0")}));
    // The row reads the new pair once the settings are back.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        advance(0.1);
        // The table may have no cell for this row until it is shown again, so a null cell counts
        // as not ready yet.
        TableViewCell* row = settings->tableView()->cellForRowAtIndexPath(IndexPath(2, 3));
        return row && row->detailTextLabel()->text() == QStringLiteral("2.0X \u2192 3.0X");
    }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !engine()->isRunning(); }, 10000))
        << "no camera to hand back to: the session stops with the screen";
}

// ---- A shoot with the pair the editor set

// The clock face's width, as a share of the frame's width, along the row 0.22 scene units below its
// centre (the scene is 2 units wide at zoom 1, the clock's centre 0.05 above the middle, its radius
// 0.3): a chord that stays inside the frame up to zoom 4, and nothing else near white crosses it.
double clockChordShare(const QImage& frame, double zoom) {
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    // At zoom 1 a scene unit is half the frame's width, and the row lies 0.22 - 0.05 = 0.17 units
    // below the middle. The half chord there is the root of 0.3² - 0.22², about 0.204, so the
    // share is about 0.20 at zoom 1 and 0.82 at zoom 4. At zoom 4 the row lies 0.34 of the width
    // below the middle, so the frame's height must be more than 0.68 of its width.
    const int y = int(std::lround(image.height() / 2.0 + 0.17 * image.width() * zoom / 2.0));
    int left = -1;
    int right = -1;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Keeps the first and last near-white pixels, so darker marks between them do not shorten
        // the chord.
        if (c.red() > 205 && c.green() > 205 && c.blue() > 190) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    // Both ends count, hence the 1: pixels 40 to 59 are 20 wide. A row without near-white pixels
    // gives 0.
    return left < 0 ? 0 : double(right - left + 1) / image.width();
}

TEST_F(DynamicZoomEditorTest, FramesOfALimitedShootWidenStepByStepFromZoomStartToZoomEnd) {
    openEditor();
    pinchTo(editor, 1.0);
    editor->zoomEndBtn()->click();
    pinchTo(editor, 4.0);
    leaveWithBackChevron(editor);
    ASSERT_EQ(storedRows(), (QStringList{QStringLiteral("0|1.0"), QStringLiteral("1|4.0")}));

    camera = pushNewCamera<AVCameraView2>();
    ASSERT_TRUE(waitForLiveFrame());
    ASSERT_TRUE(zoom()->setZoom(1.3));
    const std::vector<double> zooms = runLimitedShoot();
    // The second frame's zoom is 4 to the power 1/9, about 1.17, which the text rounds to 1.2X.
    EXPECT_TRUE(afterFirstShot.startsWith(QStringLiteral("ZOOM: 1.2X"))) << afterFirstShot.toStdString();
    // Steps have an equal ratio, not an equal difference: frame n, counted from 0, has start *
    // (end / start) to the power n / 9. Ten frames make nine steps, so the last one lands exactly
    // on the end zoom.
    const double expected[] = {1.0, 1.17, 1.36, 1.59, 1.85, 2.16, 2.52, 2.94, 3.43, 4.0};
    ASSERT_EQ(zooms.size(), 11u) << "ten steps, then the zoom from before";
    for (int n = 0; n < 10; ++n)
        EXPECT_NEAR(zooms[size_t(n)], expected[n], 0.01) << n;
    EXPECT_NEAR(zoom()->getCurrentZoomValue(), 1.3, 1e-6) << "the zoom from before the shoot";

    const QList<Snapshot*> shots = Model::sharedModel()->getCurrentSnapshotsOrdered();
    ASSERT_EQ(shots.size(), 10);
    // The marker in each frame, measured where the lens's zoom puts it.
    std::vector<double> widths;
    for (int n = 0; n < 10; ++n) {
        // The exact zoom is worked out again here because the measured row depends on it, and the
        // table above is rounded to two decimals.
        const double z = 1.0 * std::pow(4.0, n / 9.0);
        const QImage frame(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, shots.at(n)));
        ASSERT_FALSE(frame.isNull()) << n;
        widths.push_back(clockChordShare(frame, z));
        if (n > 0) {
            EXPECT_GT(widths[size_t(n)], widths[size_t(n) - 1]) << "frame " << n + 1 << " is wider";
        }
    }
    // The chord grows in proportion to the zoom, so 1.0 to 4.0 should make it four times as wide.
    // The tolerance allows for edges found only to the pixel.
    EXPECT_NEAR(widths[9] / widths[0], 4.0, 0.25) << widths[0] << " -> " << widths[9];
}

} // namespace

namespace {

TEST_F(DynamicZoomEditorTest, ShootsZoomOutRefuseRawAndStartAtTheStartAfterAShootWithoutAPair) {
    camera = pushNewCamera<AVCameraView2>();
    ASSERT_TRUE(waitForLiveFrame());

    // An end below the start zooms out, and the zoom from before comes back.
    ASSERT_TRUE(zoom()->setZoom(1.2));
    // Four frames make three steps, each multiplying by the cube root of 1.5 / 3.0, about 0.794:
    // 3.0, 2.38, 1.89, 1.5. The fifth write is the return to 1.2.
    project->setTimerPhotoLimit(4);
    storeKeys({{0, 3.0}, {1, 1.5}});
    std::vector<double> zooms = runLimitedShoot();
    ASSERT_EQ(zooms.size(), 5u);
    const double out[] = {3.0, 2.38, 1.89, 1.5, 1.2};
    for (size_t n = 0; n < 5; ++n)
        EXPECT_NEAR(zooms[n], out[n], 0.01) << n;

    // A limited shoot without a pair leaves the lens alone; the next one with a pair starts at
    // the start zoom.
    project->setTimerPhotoLimit(2);
    storeKeys({});
    // Empty also means that no restoring write is made when the shoot had no pair.
    EXPECT_TRUE(runLimitedShoot().empty());
    storeKeys({{0, 2.0}, {1, 3.0}});
    zooms = runLimitedShoot();
    ASSERT_FALSE(zooms.empty());
    EXPECT_NEAR(zooms.front(), 2.0, 1e-6);

    // A RAW project with a pair: the toast, and the zoom is never written.
    project->setPhotoCaptureFormat(CaptureFormatRAW);
    project->saveDataChanges();
    const double before = zoom()->getCurrentZoomValue();
    // Counts writes, not just a changed end value, so a zoom that was set and then put back would
    // also be caught.
    int writes = 0;
    const int token = currentLens()->addPropertyObserver([&writes](CaptureDevice&, CaptureDeviceProperty p) {
        if (p == CaptureDeviceProperty::VideoZoomFactor)
            ++writes;
    });
    camera->initializeTimedPhotoSession();
    settle(0);
    ASSERT_NE(camera->toast(), nullptr);
    EXPECT_EQ(camera->toast()->text(), QStringLiteral("DYNAMNIC ZOOM DISABLED"));
    // Twelve quarter seconds are 3 simulated seconds, enough for requests to fall due at the
    // one-second interval, with time for the photos to be stored in between.
    for (int i = 0; i < 12; ++i) {
        advance(0.25);
        PhotoRoad::waitForStoredPhotos(100);
    }
    EXPECT_GE(camera->currentTimedPhotoSessionCaptureRequestCount(), 1u) << "the shoot runs";
    // The shoot is stopped while the observer is still attached, so a zoom written on stopping
    // would be counted too.
    camera->manuallyEndTimedPhotoSessionByTappingStop();
    settle();
    currentLens()->removePropertyObserver(token);
    EXPECT_EQ(writes, 0);
    EXPECT_DOUBLE_EQ(zoom()->getCurrentZoomValue(), before);
}

} // namespace

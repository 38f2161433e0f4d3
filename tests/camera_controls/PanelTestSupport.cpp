/*
 * Builds a working manual camera controls overlay for tests from synthetic lenses, a simulated
 * clock and the real models, managers and dial panel. The constructor wires these together, and
 * the overlay's overrides then answer the managers' calls. What happens is recorded in lists on
 * the overlay, which tests read back. Managers hand work to the main queue, so a test calls turn()
 * or letDialAppear() before checking the outcome.
 */
#include "PanelTestSupport.h"

#include "camera_controls/models/CameraControlsConversionsAndLabels.h"
#include "camera_controls/panel/ManualLockStatesRefresh.h"

#include "capture/engine/CaptureDeviceCollection.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "platform/foundation/Dispatch.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace paneltest {

// Copies the first standard camera's description, removes the unwanted modes and keeps its optics.
// Each result carries the same uniqueID, so two of them in one overlay can't be told apart in the
// recorded writes.
std::shared_ptr<SyntheticCamera> lensWithout(bool exposureLock, bool focusLock, bool whiteBalanceLock,
                                             bool biasRange, CaptureDeviceType type) {
    auto standard = std::dynamic_pointer_cast<SyntheticCamera>(SyntheticCamera::standardCameras().front());
    CaptureDevice::Description d = standard->description();
    d.uniqueID = QStringLiteral("synthetic:back-plain");
    d.deviceType = type;
    if (!exposureLock)
        std::erase(d.exposureModes, ExposureMode::Custom);
    if (!focusLock)
        std::erase(d.focusModes, FocusMode::Locked);
    if (!whiteBalanceLock)
        std::erase(d.whiteBalanceModes, WhiteBalanceMode::Locked);
    // Both ends at 0 leave a range of zero width.
    if (!biasRange)
        d.minExposureTargetBias = d.maxExposureTargetBias = 0;
    return std::make_shared<SyntheticCamera>(d, standard->optics());
}

TestOverlay::TestOverlay(std::vector<std::shared_ptr<CaptureDevice>> chosen) {
    clock = std::make_shared<SimulatedClock>();
    // Installed before the devices and managers are made, so that none of them starts on another
    // shared clock.
    Clock::setShared(clock);
    if (chosen.empty()) {
        for (const auto& lens : SyntheticCamera::standardCameras())
            if (lens->position() == CaptureDevicePosition::Back)
                chosen.push_back(lens);
    }
    lenses = std::move(chosen);
    registry = std::make_unique<CaptureDeviceRegistry>(CaptureDeviceRegistry::Backend::Synthetic, lenses);
    devices = std::make_unique<CameraCaptureDevices>(nullptr, *registry);
    // tokens_ runs parallel to lenses: the destructor removes token i from lens i, so lenses must
    // keep its size and order.
    for (const auto& lens : lenses)
        tokens_.push_back(lens->addPropertyObserver([this](CaptureDevice& d, CaptureDeviceProperty p) {
            // The configuration lock is sampled during the notification, so it shows whether the
            // lens was locked at that moment.
            writes.push_back({d.uniqueID(), p, d.isLockedForConfiguration()});
        }));

    container = std::make_unique<QWidget>();
    container->setObjectName(QStringLiteral("TestOverlay"));
    container->resize(390, 844);
    QPalette grey;
    grey.setColor(QPalette::Window, QColor(70, 90, 110)); // stands in for the live picture
    container->setPalette(grey);
    container->setAutoFillBackground(true);
    bottomBarView = new QWidget(container.get());
    // The bar's top edge is at 844 - 96 = 748.
    bottomBarView->setGeometry(0, 844 - 96, 390, 96);
    // The round buttons' row lies in the bottom bar's upper half; the message bar covers the lower.
    bottomButtons = new QWidget(bottomBarView);
    bottomButtons->setGeometry(0, 0, 390, 48);

    locks.setLockedStateReporter(
        [this](LockSettingIndex index, bool isLocked) { showLockedStateToast(index, isLocked); });
    messageBarManager =
        std::make_unique<CameraControlsManualMessageBarManager>(*this, values, display, locks, slider);
    panel = new ManualCameraSettingAdjustmentSlider(*this, locks, slider, display);
    panel->placeIn(container.get());
    sliderManager =
        std::make_unique<CameraControlsManualSliderManager>(*this, display, values, locks, slider);
    // Needs sliderManager, which it calls as its last step.
    updateValuesFromCurrentCamera();
    container->show();
    if (!QTest::qWaitForWindowExposed(container.get()))
        ADD_FAILURE() << "the overlay was not shown";
    // Work queued by the setup runs before and after the lock refresh. The lists are cleared only
    // then, so they start with what the test itself causes.
    turn();
    refreshManualLockStates();
    turn();
    writes.clear();
    events.clear();
    toasts.clear();
}

// The managers go first because they were given references to this overlay and its models. The
// observers stay until the devices are gone, so a write during teardown still finds the writes
// list alive.
TestOverlay::~TestOverlay() {
    sliderManager.reset();
    messageBarManager.reset();
    container.reset();
    devices.reset();
    for (std::size_t i = 0; i < lenses.size(); ++i)
        lenses[i]->removePropertyObserver(tokens_[i]);
    Clock::setShared(nullptr);
}

std::shared_ptr<CaptureDevice> TestOverlay::currentCamera() const {
    return devices->currentCamera();
}

// Releases a locked EV first, then zeroes the model and asks the handler to reset the lens, with
// no completion to call.
void TestOverlay::resetExposureTargetBias() {
    events.append(QStringLiteral("resetBias"));
    if (locks.ev().isLocked)
        locks.setLocked(LockGroup::ev, false);
    values.setEv(0);
    devices->targetBiasHandler()->resetTargetBiasToDefaultWithCompletion({});
}

void TestOverlay::refreshManualLockStates() {
    // Goes through captureDevices() so that withoutDevices makes the refresh see null; the bias
    // methods use devices directly and ignore that flag.
    refreshManualLockStatesFromLens(locks, captureDevices());
}

void TestOverlay::setExposureTargetBias(float bias) {
    devices->targetBiasHandler()->setExposureTargetBias(bias);
}

void TestOverlay::setManualSliderPanelVisible(bool visible) {
    panel->setVisible(visible);
}

void TestOverlay::closeEVDialIfExposureLocked() {
    if (locks.exposure().isLocked && display.activeViewTypeID() == SliderSettingsType::ev)
        display.setActiveViewTypeID(SliderSettingsType::none);
}

void TestOverlay::updateLockButtonUI(LockGroup group) {
    events.append(QStringLiteral("button:%1").arg(int(lockSettingIndex(group))));
    refreshManualLockStates();
}

void TestOverlay::showLockedStateToast(LockSettingIndex index, bool isLocked) {
    toasts.append(QStringLiteral("%1 %2").arg(int(index)).arg(isLocked ? "Locked" : "Unlocked"));
}

// Without a current lens the models keep their previous values. The open dial is updated last,
// once the values it follows are in place.
void TestOverlay::updateValuesFromCurrentCamera() {
    auto lens = currentCamera();
    if (!lens)
        return;
    values.setExposureFromLens(*lens);
    values.setFocus(lens->lensPosition());
    const WhiteBalanceGains gains =
        CameraControlsConversionsAndLabels::clampedWhiteBalanceGains(*lens, lens->deviceWhiteBalanceGains());
    // The gains are clamped before conversion and the temperature after it, so a reading of 12000
    // is stored as 10000.
    values.setTemp(std::clamp(lens->temperatureAndTintValues(gains).temperature, 2000.0f, 10000.0f));
    sliderManager->updateSliderForActiveSetting();
}

void TestOverlay::leaveScreen() {
    sliderManager->endAnyDrag();
    display.setActiveViewTypeID(SliderSettingsType::none);
}

void TestOverlay::switchToLens(const std::shared_ptr<CaptureDevice>& lens) {
    // The drag has to end while the old lens is still current.
    sliderManager->endAnyDrag();
    devices->backCameraCollection()->setCurrentCamera(lens);
    refreshManualLockStates();
    updateValuesFromCurrentCamera();
}

// Queues a marker on the main queue and waits until it has run, then lets Qt deliver its pending
// events.
void TestOverlay::turn() {
    bool done = false;
    Dispatch::main([&] { done = true; });
    testsupport::waitUntil([&] { return done; }, 20000);
    QCoreApplication::processEvents();
}

// The first turn runs the work that starts the delay, the clock step passes it, and the second
// turn runs what became due.
void TestOverlay::letDialAppear() {
    turn();
    clock->advance(0.5);
    turn();
    // The fade itself runs in real time.
    if (panel->dial())
        testsupport::waitUntil([this] { return !panel->dial() || panel->dial()->opacity() >= 1.0; }, 20000);
}

} // namespace paneltest

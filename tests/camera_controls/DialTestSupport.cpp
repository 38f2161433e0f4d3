/*
 * Builds a dial on a small panel and drives it with synthetic mouse events. The constructor shows
 * the panel and waits until the dial is fully opaque; drag presses, moves and waits for the ruler,
 * and release lifts the button. pressX and lastX carry the pointer between calls, so drags without
 * a release form one gesture.
 */
#include "DialTestSupport.h"

#include "support/TestSupport.h"

#include <QPalette>
#include <QScrollBar>
#include <QScrollerProperties>
#include <QTest>

#include <algorithm>

namespace dialtest {

namespace {
// Generous: CI runs every test program at once under the sanitizers.
constexpr int waitMs = 20000;
} // namespace

ShownDial::ShownDial(SliderSettingsType type, double min, double max, double value)
    : model(type, min, max, value) {
    panel = std::make_unique<QWidget>();
    panel->setFixedSize(390, 80);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    dial = new ManualCameraSettingAdjustmentUISlider(model.parent(390), panel.get());
    dial->move(0, 14);
    panel->show();
    // Drops what was recorded while the dial was built; writes made during the wait below stay in
    // the lists.
    model.written.clear();
    model.flags.clear();
    testsupport::waitUntil([this] { return dial->hasAppeared() && dial->opacity() >= 1.0; }, waitMs);
}

void ShownDial::noGlide() {
    QScrollerProperties props = dial->scroller()->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::DragStartDistance, 0.0);
    props.setScrollMetric(QScrollerProperties::MaximumVelocity, 0.0);
    dial->scroller()->setScrollerProperties(props);
}

void ShownDial::drag(int travel, bool doRelease, int startX) {
    QWidget* viewport = dial->viewport();
    const int y = 20;
    // Both at zero means the button is up. While a drag goes on, startX is ignored.
    if (pressX == 0 && lastX == 0) {
        pressX = lastX = startX;
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(startX, y));
    }
    const int start = dial->contentOffset();
    const int target = lastX - travel;
    const int steps = 8;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(viewport, QPoint(lastX + (target - lastX) * i / steps, y));
    lastX = target;
    // The ruler stops at its ends, so a drag past one waits for that end, not for an offset it
    // cannot reach.
    const int expected = std::clamp(start + travel, 0, dial->horizontalScrollBar()->maximum());
    testsupport::waitUntil([&] { return dial->contentOffset() == expected; }, waitMs);
    if (doRelease)
        release();
}

void ShownDial::release() {
    QTest::mouseRelease(dial->viewport(), Qt::LeftButton, {}, QPoint(lastX, 20));
    pressX = lastX = 0;
}

bool ShownDial::waitForRest() {
    return testsupport::waitUntil(
        [this] { return dial->scroller()->state() == QScroller::Inactive && !model.isModifyingSlider.get(); },
        waitMs);
}

} // namespace dialtest

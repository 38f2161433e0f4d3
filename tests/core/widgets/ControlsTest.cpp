// The toolbar button, the capture button and the slider.
#include "core/widgets/CameraCaptureButton.h"
#include "core/widgets/CustomSlider.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/Symbols.h"

#include "support/TestSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A 48-point template image drawn by shape.
void registerTemplate(const QString& name, const std::function<void(QPainter&)>& shape) {
    // A new QImage has undefined pixels, so it is cleared to transparent before only the shape is
    // drawn.
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    shape(p);
    // Ends painting before the image is handed on, so no painter is still open on its pixels.
    p.end();
    Symbols::registerImage(name, image);
}

// The recorder's images come with its screens; the tests draw stand-ins.
void registerRecorderImages() {
    registerTemplate("test.play", [](QPainter& p) {
        p.drawPolygon(QPolygonF({{14, 8}, {40, 24}, {14, 40}}));
    });
    // Radius 15 about (24, 24) spans 9 to 39, which leaves a clear margin inside the 48-pixel
    // square.
    registerTemplate("test.record", [](QPainter& p) { p.drawEllipse(QPointF(24, 24), 15, 15); });
}

// While inactive, the button holds its alpha at 0.5 against both an animation and a direct
// property write. Once active again it takes the values it is given.
TEST(FauxBarButtonItemTest, InactiveButtonStaysAtHalfAlphaWhateverIsAsked) {
    FauxBarButtonItem button;
    EXPECT_EQ(button.size(), QSize(36, 36));
    EXPECT_DOUBLE_EQ(button.alpha(), 1.0);
    button.setInactive(true);
    EXPECT_DOUBLE_EQ(button.alpha(), 0.5);
    // What a fade of the toolbar does: animate the alpha property up to 1.
    QPropertyAnimation fade(&button, "alpha");
    fade.setStartValue(0.0);
    fade.setEndValue(1.0);
    // With no duration the animation reaches its end value within start(), so the test needs no
    // event loop.
    fade.setDuration(0);
    fade.start();
    // Writes through the property system once more, without an animation. The getter and the
    // property must then agree on 0.5.
    button.setProperty("alpha", 1.0);
    EXPECT_DOUBLE_EQ(button.alpha(), 0.5);
    EXPECT_DOUBLE_EQ(button.property("alpha").toDouble(), 0.5);

    button.setInactive(false);
    EXPECT_DOUBLE_EQ(button.alpha(), 1.0);
    // An active button accepts any such value as it stands, so the fixed 0.5 belongs to the
    // inactive state alone.
    button.setAlpha(0.2);
    EXPECT_DOUBLE_EQ(button.alpha(), 0.2);
}

// Each helper appends to the caller's array, so the order of the calls is the order on the
// toolbar: trash, space, share.
TEST(FauxBarButtonItemTest, ToolbarHelpersFillTheItemArray) {
    QObject owner;
    QList<BarButtonItem*> items;
    FauxBarButtonItem* trash = FauxBarButtonItem::createFauxBarButtonItemWithImage("trash", items, &owner);
    FauxBarButtonItem::addFlexibleToolbarSpace(items, &owner);
    FauxBarButtonItem* share =
        FauxBarButtonItem::createFauxBarButtonItemWithImage("square.and.arrow.up", items, &owner);
    // Stops here on a wrong count, because the lines below index the list without checking.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->customView(), trash);
    EXPECT_EQ(items[1]->systemItem(), BarButtonItem::SystemItem::FlexibleSpace);
    EXPECT_EQ(items[2]->customView(), share);
    // The owner becomes the item's QObject parent and so deletes it. The list holds plain pointers
    // and frees nothing.
    EXPECT_EQ(items[0]->parent(), &owner);
    EXPECT_EQ(trash->imageName(), QStringLiteral("trash"));
    EXPECT_EQ(trash->tintColor(), QColor(Qt::white));

    // The button is wrapped as a custom view, so its own clicked signal is what reports the tap.
    QSignalSpy clicks(trash, &QAbstractButton::clicked);
    QTest::mouseClick(trash, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(CameraCaptureButtonTest, GradientDimsWhileHeld) {
    // getButton returns a bare pointer and no parent is given, so the test takes ownership.
    std::unique_ptr<CameraCaptureButton> button(CameraCaptureButton::getButton("play.fill"));
    EXPECT_EQ(button->size(), QSize(90, 40));
    EXPECT_DOUBLE_EQ(button->gradientOpacity(), 1.0);
    QTest::mousePress(button.get(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button->gradientOpacity(), 0.5);
    QTest::mouseRelease(button.get(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button->gradientOpacity(), 1.0);
    // The image sits centred on the button, on the middle of the capsule.
    EXPECT_DOUBLE_EQ(button->imageRect().center().x(), 45.0);
    EXPECT_NEAR(button->imageRect().center().y(), 20.0, 0.01);
}

class SliderTest : public ::testing::Test {
  protected:
    // The range is set before the value because setValue clamps to the range in force; 2.0 could
    // be cut down by a narrower one.
    void SetUp() override {
        slider = std::make_unique<CustomSlider>(QRect(0, 0, 228, 34));
        slider->setMinimumValue(0.0f);
        slider->setMaximumValue(10.0f);
        slider->setValue(2.0f);
        slider->show();
    }
    std::unique_ptr<CustomSlider> slider;
};

TEST_F(SliderTest, TapOnTheTrackJumpsAndReports) {
    QSignalSpy changes(slider.get(), &CustomSlider::valueChanged);
    // Checks the test's own premise: a press on the knob does not jump, so the point must lie
    // clear of it.
    ASSERT_FALSE(slider->lastKnownKnobRect().contains(QPointF(171, 17)));
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(171, 17));
    // min + (max - min) * (x / width) = 10 * 171 / 228
    EXPECT_FLOAT_EQ(slider->value(), 7.5f);
    // Must hold before first() is used, which needs a non-empty list. It also shows that one tap
    // reports once.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FLOAT_EQ(changes.first().first().toFloat(), 7.5f);
    EXPECT_NEAR(slider->lastKnownKnobRect().center().x(), 171.0, 0.01);
    // The drag goes on from there.
    QTest::mouseMove(slider.get(), QPoint(200, 17));
    // Only the direction is checked: 200 lies to the right of 171, so the value must rise.
    EXPECT_GT(slider->value(), 7.5f);
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, QPoint(200, 17));
    // One report came from the tap and at least one from the drag. The exact number of drag
    // reports is left open.
    EXPECT_GE(changes.count(), 2);
}

TEST_F(SliderTest, TapOnTheKnobDoesNotJump) {
    QSignalSpy changes(slider.get(), &CustomSlider::valueChanged);
    // Presses 3 pixels off the centre on purpose. At 10 / 228 per pixel a jump would shift the
    // value by about 0.13, which the comparison below would catch.
    const QPoint knob = slider->lastKnownKnobRect().center().toPoint() + QPoint(3, 0);
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, knob);
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, knob);
    EXPECT_FLOAT_EQ(slider->value(), 2.0f);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SliderTest, ActiveStateAndKnobLooks) {
    EXPECT_FLOAT_EQ(slider->activeAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(slider->inactiveAlpha(), 0.0f);
    EXPECT_DOUBLE_EQ(slider->knobAlpha(), 1.0);
    // The two alphas are made different so that trackAlpha shows which one is in use: 0.4 while
    // inactive, 1.0 after setActive(true).
    slider->setActiveAlpha(1.0f);
    slider->setInactiveAlpha(0.4f);
    EXPECT_FLOAT_EQ(slider->trackAlpha(), 0.4f);
    slider->setActive(true);
    EXPECT_FLOAT_EQ(slider->trackAlpha(), 1.0f);
    // Taken before shrinking, so the check is relative and does not depend on the knob's real
    // size.
    const double fullSide = slider->thumbRect().width();
    slider->setKnobShrinkScale(0.5f);
    EXPECT_DOUBLE_EQ(slider->thumbRect().width(), fullSide * 0.5);
    // Programmatic values are clamped and not reported.
    QSignalSpy changes(slider.get(), &CustomSlider::valueChanged);
    // The value really changes here, from 2 to the maximum of 10, so the missing signal is not
    // just a case of nothing having happened.
    slider->setValue(42.0f);
    EXPECT_FLOAT_EQ(slider->value(), 10.0f);
    EXPECT_EQ(changes.count(), 0);
}

// Lays the controls out in their various states and saves a picture. The only check is that saving
// gave a result; the pixels are not compared.
TEST(ControlsScreenshot, ToolbarButtonsCaptureButtonsAndSliders) {
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, QColor(33, 39, 48));
    panel.setPalette(pal);
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* buttons = new QHBoxLayout;
    // The helper needs an array to fill, but here the buttons themselves go into a layout and not
    // onto a toolbar.
    QList<BarButtonItem*> items;
    for (const char* name : {"trash", "square.and.arrow.up", "plus", "info.circle"})
        buttons->addWidget(FauxBarButtonItem::createFauxBarButtonItemWithImage(name, items, &panel));
    auto* inactive = new FauxBarButtonItem;
    inactive->setImageName("xmark");
    inactive->setInactive(true);
    buttons->addWidget(inactive);
    layout->addLayout(buttons);

    auto* capture = new QHBoxLayout;
    // Registered before the two capture buttons below ask for the images by name.
    registerRecorderImages();
    capture->addWidget(CameraCaptureButton::getButton("test.record"));
    capture->addWidget(CameraCaptureButton::getButton("test.play"));
    layout->addLayout(capture);

    auto* active = new CustomSlider;
    active->setActiveAlpha(1.0f);
    active->setInactiveAlpha(0.35f);
    active->setValue(0.3f);
    active->setActive(true);
    layout->addWidget(active);
    // Never set active, so its track is drawn at 0.35 where the slider above uses 1.0. Its knob is
    // also smaller and fainter, which puts both extremes in one picture.
    auto* dimmed = new CustomSlider;
    dimmed->setActiveAlpha(1.0f);
    dimmed->setInactiveAlpha(0.35f);
    dimmed->setValue(0.7f);
    dimmed->setKnobShrinkScale(0.6f);
    dimmed->setKnobAlpha(0.6);
    layout->addWidget(dimmed);
    panel.resize(300, 230);
    panel.show();
    EXPECT_FALSE(testsupport::saveScreenshot(&panel, QStringLiteral("widgets_controls")).isEmpty());
}

} // namespace

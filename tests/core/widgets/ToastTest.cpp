// The toast: capitals, size, timing and fade on the simulated clock, placement on a screen.
#include "WidgetsTestSupport.h"

#include "core/widgets/Toast.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace {

// A screen with a photo-like background, so the toast is seen as it is over a frame.
class PictureScreen : public ViewController {
  public:
    // The title is set in the constructor, so each screen built on this one has it before it is
    // shown.
    PictureScreen() { setTitle(QStringLiteral("Frame")); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient sky(0, 0, 0, height());
        // Stops are fractions of the height. The pair 0.01 apart makes a nearly hard edge: on a
        // screen 844 points high, sky turns to ground between about 464 and 473.
        sky.setColorAt(0.0, QColor(84, 132, 186));
        sky.setColorAt(0.55, QColor(190, 206, 222));
        sky.setColorAt(0.56, QColor(92, 120, 72));
        sky.setColorAt(1.0, QColor(48, 66, 38));
        p.fillRect(rect(), sky);
    }
};

// A screen that places its toasts lower and colours every toast it is asked for.
class CameraLikeScreen : public PictureScreen, public ViewControllerToast {
  public:
    using ViewControllerToast::showToast;
    QPointF getToastCenter() const override { return {100, 700}; }
    // The caller's colour is left unnamed and dropped. The qualified call reaches the base
    // overload that takes a centre and cannot come back into this override. Without the
    // using-declaration above, this override would hide the base class's other overloads.
    void showToast(const QString& text, double interval, const QColor&) override {
        ViewControllerToast::showToast(text, interval, QColor(247, 215, 23), getToastCenter());
    }
};

using ToastTest = SimulatedClockTest;

// Frames are whole points, so an odd size puts the centre half a point off.
void expectCentre(const QRect& rect, const QPointF& centre) {
    // QRect::center() works in whole points, so the rectangle is converted first: one 100 wide at
    // x = 0 has its centre at 50 as a QRectF but at 49 as a QRect.
    EXPECT_NEAR(QRectF(rect).center().x(), centre.x(), 0.5);
    EXPECT_NEAR(QRectF(rect).center().y(), centre.y(), 0.5);
}

TEST_F(ToastTest, TextIsInCapitalsAndSizedWithPadding) {
    Toast toast;
    toast.setText(QStringLiteral("Frame Exported"), Qt::white);
    EXPECT_EQ(toast.text(), QStringLiteral("FRAME EXPORTED"));
    EXPECT_EQ(Toast::getFinalToastText(QStringLiteral("ok then")), QStringLiteral("OK THEN"));

    // The expected size is measured on the capitals while the toast is handed mixed case, so the
    // two agree only if it capitalises before measuring.
    const QFontMetrics metrics(toast.textFont());
    const QSize textSize = metrics.boundingRect(QStringLiteral("FRAME EXPORTED")).size();
    // Padding adds 40 to the width and 22 to the height in total, and the width has a floor: text
    // 50 wide gives max(100, 90) = 100, text 90 wide gives 130.
    EXPECT_EQ(toast.getSizeForToastText(QStringLiteral("Frame Exported")),
              QSize(qMax(100, textSize.width() + 40), textSize.height() + 22));
    // One letter still gets a toast MIN_WIDTH wide.
    EXPECT_EQ(toast.getSizeForToastText(QStringLiteral("x")).width(), Toast::MIN_WIDTH);
    EXPECT_EQ(toast.textFont().pixelSize(), 16);
}

// The second message comes at t = 0.5 with an interval of 1.0, so it runs out at 1.5 and the fade
// of 0.3 ends at 1.8.
TEST_F(ToastTest, SecondMessageRestartsTheIntervalThenFades) {
    Toast toast;
    toast.setText(QStringLiteral("Frame Exported"), Qt::white);
    toast.showWithInterval(1.0);
    EXPECT_TRUE(toast.isVisible() || !toast.isHidden());
    EXPECT_DOUBLE_EQ(toast.alpha(), 1.0);

    clock->advance(0.5);
    toast.setText(QStringLiteral("Frame Exported Again"), Qt::white);
    toast.showWithInterval(1.0);

    // This is past 1.0, where the first interval would have ended, so a leftover first timer would
    // show up here as a fade.
    clock->advance(0.99); // t = 1.49
    EXPECT_FALSE(toast.isHidden());
    EXPECT_DOUBLE_EQ(toast.alpha(), 1.0);
    EXPECT_FALSE(toast.isFading());

    clock->advance(0.02); // t = 1.51: the timer ran out at 1.5, the fade is under way
    EXPECT_TRUE(toast.isFading());
    EXPECT_FALSE(toast.hasRunningTimer());
    EXPECT_FALSE(toast.isHidden());

    // A straight fade is at 0.5 here. The tolerance of 0.07 allows about 0.02 s either way.
    clock->advance(0.14); // t = 1.65, half the fade
    EXPECT_NEAR(toast.alpha(), 0.5, 0.07);
    EXPECT_FALSE(toast.isHidden());

    // With 0.27 of the 0.3 s gone, a straight fade leaves alpha at 0.1, low but not yet hidden.
    clock->advance(0.12); // t = 1.77
    EXPECT_FALSE(toast.isHidden());
    EXPECT_LT(toast.alpha(), 0.15);

    clock->advance(0.05); // t = 1.82, past 1.8
    EXPECT_TRUE(toast.isHidden());
    EXPECT_DOUBLE_EQ(toast.alpha(), 0.0);
    EXPECT_FALSE(toast.isFading());
    // Neither interval nor the fade may leave a timer behind on the clock.
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}

// The first interval ends at 0.5, so at 0.6 the toast is a third of the way through its fade.
// Showing it again must cancel that fade and put alpha back to 1 at once.
TEST_F(ToastTest, ShownAgainWhileFadingStaysUp) {
    Toast toast;
    toast.showWithInterval(0.5);
    clock->advance(0.6);
    ASSERT_TRUE(toast.isFading());
    toast.showWithInterval(1.0);
    EXPECT_FALSE(toast.isFading());
    EXPECT_DOUBLE_EQ(toast.alpha(), 1.0);
    // At t = 1.5 the abandoned fade, due to end at 0.8, must not have hidden the toast, and the
    // new interval has 0.1 left.
    clock->advance(0.9);
    EXPECT_FALSE(toast.isHidden());
    EXPECT_DOUBLE_EQ(toast.alpha(), 1.0);
    // At t = 1.95 the new interval (1.6) and its fade (1.9) are both over.
    clock->advance(0.45);
    EXPECT_TRUE(toast.isHidden());
}

TEST_F(ToastTest, KeepVisibleHoldsItAfterItsTimerAndKillHidesAtOnce) {
    Toast toast;
    toast.setKeepVisible(true);
    toast.showWithInterval(1.0);
    // The timer still runs out at 1.0; the flag only stops that from starting the fade.
    clock->advance(5.0);
    EXPECT_FALSE(toast.isHidden());
    EXPECT_FALSE(toast.hasRunningTimer());

    toast.setKeepVisible(false);
    toast.showWithInterval(1.0);
    // Without animation the toast is hidden before the call returns, so the clock is not advanced
    // before the checks.
    toast.killAndAnimate(false);
    EXPECT_TRUE(toast.isHidden());
    EXPECT_FALSE(toast.hasRunningTimer());
    clock->advance(2.0);
    EXPECT_TRUE(toast.isHidden());
}

TEST_F(ToastTest, ScreenToastIsMadeOnceAndCentredAboveTheMiddle) {
    ViewController screen;
    screen.view()->resize(390, 844);
    Toast* toast = ViewControllerToast::makeToastOn(&screen);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(ViewControllerToast::makeToastOn(&screen), toast);
    EXPECT_EQ(ViewControllerToast::toastOn(&screen), toast);
    EXPECT_EQ(toast->parentWidget(), screen.view());
    EXPECT_TRUE(toast->isHidden());

    ViewControllerToast::showToastOn(&screen, QStringLiteral("Frame Exported"), 1.0);
    EXPECT_EQ(toast->text(), QStringLiteral("FRAME EXPORTED"));
    EXPECT_EQ(toast->textColor(), QColor(Qt::white));
    // The centre is half the width, 390 / 2 = 195, and 30 above half the height, 844 / 2 - 30 =
    // 392.
    expectCentre(toast->frame(), {195, 392});
    EXPECT_EQ(toast->frame().size(), toast->getSizeForToastText(QStringLiteral("Frame Exported")));

    // The screen grows: the toast keeps its relative place.
    screen.view()->show();
    // The view is shown first because Qt holds back a hidden widget's resize event until it is
    // shown. The old centre was at half the width, so 780 wide puts it at 390.
    screen.view()->resize(780, 844);
    QCoreApplication::processEvents();
    EXPECT_NEAR(QRectF(toast->frame()).center().x(), 390, 1);
}

TEST_F(ToastTest, ScreenOverridesPlaceAndColour) {
    CameraLikeScreen screen;
    screen.view()->resize(390, 844);
    screen.makeToast();
    // The call names neither place nor colour, so the checks below hold only if it goes through
    // the screen's own overrides.
    ViewControllerToast::showToastOn(&screen, QStringLiteral("Timer Started"), 2.0);
    Toast* toast = screen.toast();
    ASSERT_NE(toast, nullptr);
    expectCentre(toast->frame(), {100, 700});
    EXPECT_EQ(toast->textColor(), QColor(247, 215, 23));

    // A turned toast is sized unturned and turned back.
    toast->setRotation(90);
    screen.showToast(QStringLiteral("Frame Exported"), 1.0);
    EXPECT_EQ(toast->rotation(), 90);
    // A quarter turn swaps the sides: a frame of 150 by 40 covers a geometry of 40 by 150 about
    // the same centre.
    EXPECT_EQ(toast->geometry().size(), toast->frame().size().transposed());
    expectCentre(toast->geometry(), QRectF(toast->frame()).center());
}

TEST_F(ToastTest, Screenshot) {
    Window window;
    auto* screen = new PictureScreen;
    window.setRootViewController(screen);
    window.show();
    QCoreApplication::processEvents();
    ViewControllerToast::showToastOn(screen, QStringLiteral("Frame Exported"), 1.0);
    auto* turned = new Toast(QRect(), screen->view());
    turned->setFrame(QRect(QPoint(), turned->getSizeForToastText(QStringLiteral("Interval 5 s"))));
    turned->setRotation(90);
    // The frame is the unturned rectangle, so taking off half its width centres the toast on x =
    // 330: a width of 120 starts at 270.
    turned->setFrame(QRect(QPoint(330 - turned->frame().width() / 2, 600), turned->frame().size()));
    turned->setText(QStringLiteral("Interval 5 s"), QColor(247, 215, 23));
    turned->showWithInterval(1.0);
    // The clock is never advanced in this test, so both toasts are still within their interval
    // when the picture is taken.
    const QString path = testsupport::saveScreenshot(&window, QStringLiteral("widgets_toast"));
    EXPECT_FALSE(path.isEmpty());
}

} // namespace

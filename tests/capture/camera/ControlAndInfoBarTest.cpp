/*
 * Checks the camera's message bar and the fading message beside a round camera button. A table of
 * safe-area insets and orientations drives the height checks, which go through the shared Screen
 * object and compare the bar's reported heights with its placed geometry. Another test takes the
 * four texts from placeholders to empty. The last one moves the fixture's simulated clock through
 * a message's display and fade, so the timing can be checked at exact moments.
 */
#include "CameraTestSupport.h"

#include "core/widgets/PicsViewControlAndInfo.h"
#include "platform/ui/Screen.h"

#include <memory>

using namespace cameratest;

namespace {

// One row of the height table. In landscape an inset of 21 gives 39 and 34 gives 52, which is the
// inset plus 18; an inset of 15 in landscape, or 21 in portrait, leaves the bar at 26.
struct BarCase {
    const char* what;
    int bottomInset;
    int interfaceOrientation;
    double height;
};

class BarHeightTable : public CameraTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BarHeightTable, MessageBarGrowsOnlyForALargeInsetInLandscape) {
    const BarCase& c = GetParam();
    // Inset and orientation must be in place before the layout below, because the heights are
    // worked out from them.
    Screen::mainScreen()->setSafeAreaInsets({0, 0, 0, c.bottomInset});
    Screen::mainScreen()->setInterfaceOrientation(c.interfaceOrientation);
    std::unique_ptr<PicsViewControlAndInfo> bar(PicsViewControlAndInfo::make<PicsViewControlAndInfo>());
    bar->resize(390, 600);
    bar->positionUIElements();
    EXPECT_DOUBLE_EQ(bar->baseHeightForMessageBar(), c.height) << c.what;
    EXPECT_DOUBLE_EQ(bar->messageBarHeightConstraint(), c.height) << c.what;
    // The bar reaches 1 point below the container's bottom edge.
    EXPECT_EQ(bar->bottomBar()->geometry(), QRect(0, 600 + 1 - int(c.height), 390, int(c.height))) << c.what;
    // The Screen object is shared and outlives this case, so portrait is put back for whatever
    // runs next.
    Screen::mainScreen()->setInterfaceOrientation(Screen::Portrait);
}

INSTANTIATE_TEST_SUITE_P(Table, BarHeightTable,
                         ::testing::Values(BarCase{"LandscapeInset21", 21, Screen::LandscapeRight, 39},
                                           BarCase{"PortraitInset21", 21, Screen::Portrait, 26},
                                           BarCase{"LandscapeInset15", 15, Screen::LandscapeLeft, 26},
                                           BarCase{"LandscapeInset34", 34, Screen::LandscapeLeft, 52},
                                           BarCase{"NoInset", 0, Screen::Portrait, 26}));

TEST_F(CameraTest, BarStartsWithPlaceholderTextsAndClearsAllFour) {
    std::unique_ptr<PicsViewControlAndInfo> bar(PicsViewControlAndInfo::make<PicsViewControlAndInfo>());
    bar->resize(390, 600);
    bar->positionUIElements();
    EXPECT_EQ(bar->leftLabel()->text(), QStringLiteral("Left Label"));
    EXPECT_EQ(bar->rightLabel()->text(), QStringLiteral("Right Label"));
    EXPECT_EQ(bar->centerBottomLabel()->text(), QStringLiteral("Center Bottom Label"));
    EXPECT_EQ(bar->centerLabel()->text(), QStringLiteral("Center Label"));
    EXPECT_TRUE(bar->centerLabel()->parentWidget()->isHidden()) << "the centre panel starts hidden";
    // Centred in 390 by 600: (390 - 165) / 2 = 112.5 and (600 - 45) / 2 = 277.5, both cut to whole
    // points.
    EXPECT_EQ(bar->centerLabel()->parentWidget()->geometry(), QRect(112, 277, 165, 45));
    EXPECT_EQ(bar->leftLabel()->geometry(), QRect(10, 0, 390, 26));
    EXPECT_EQ(bar->rightLabel()->geometry(), QRect(-10, 0, 390, 26));

    bar->setLeftMessage(QStringLiteral("L"));
    bar->setRightMessage(QStringLiteral("TOTAL: 3"));
    bar->setCenterBottomMessage(QStringLiteral("CURRENT: 1"));
    bar->setCenterMessage(QStringLiteral("00:00:05"));
    bar->clearAllMessages();
    for (QLabel* label : {bar->leftLabel(), bar->rightLabel(), bar->centerBottomLabel(), bar->centerLabel()})
        EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
}

TEST_F(CameraTest, ButtonMessageStaysTwoSecondsAfterTheLastOneThenFades) {
    QWidget host;
    host.resize(300, 100);
    auto* button = new CircularCamControlButtonWithLabel(QColor(0, 0, 0, 25), 38, &host);
    button->move(10, 11);
    button->setTintColor(QColor(255, 204, 0));
    FadingMessageLabel* label = button->buttonLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), &host) << "the message lies beside the button, in its parent";
    EXPECT_DOUBLE_EQ(label->alpha(), 0);

    button->sendLabelMessage(QStringLiteral("FLASH ON"));
    EXPECT_EQ(label->text(), QStringLiteral("FLASH ON"));
    EXPECT_EQ(label->textColor(), QColor(255, 204, 0));
    EXPECT_EQ(label->x(), 10 + 38 + 10);
    EXPECT_NEAR(QRectF(label->geometry()).center().y(), QRectF(button->geometry()).center().y(), 1.0);
    advance(1.0);
    button->sendLabelMessage(QStringLiteral("FLASH AUTO"));
    // The second message came at 1.0 s, so this is 2.9 s. The label stays full until 3.0 s and
    // then fades evenly over 0.25 s: half at 3.125 s, gone at 3.25 s.
    advance(1.9);
    EXPECT_DOUBLE_EQ(label->alpha(), 1.0)
        << "2.0 s after the second message would have been over for the first";
    advance(0.1 + 0.125);
    EXPECT_NEAR(label->alpha(), 0.5, 1e-6);
    advance(0.125);
    EXPECT_DOUBLE_EQ(label->alpha(), 0.0);
}

} // namespace

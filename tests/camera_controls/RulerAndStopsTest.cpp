/*
 * Checks the stops a dial offers for a range and the ruler that draws them. The coordinator turns
 * a minimum and maximum into stops or labels, and the tickers put short filler ticks between those
 * labels, add a dimmed run at each end and render the strip. The expected numbers rest on a 12
 * point gap and a 2 point tick, so neighbouring ticks start 14 points apart and labels 70. The
 * drawing test then finds the same distances in the rendered pixels.
 */
#include "camera_controls/dial/DialTickRuler.h"
#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"
#include "camera_controls/models/CameraControlsConversionsAndLabels.h"

#include "DialTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using Coordinator = ManualCameraSettingAdjustmentUISlider::Coordinator;
using Tickers = ManualCameraSettingAdjustmentSliderTickers;

// Both bounds are stops themselves, and the grid values strictly between them fill the middle:
// 1600 follows 1500 although it is not the next grid step.
TEST(Stops, ISO) {
    EXPECT_EQ(Coordinator::isoStops(100, 1600),
              (std::vector<double>{100, 120, 140, 160, 180, 200, 250, 300, 350, 400, 500, 600, 700, 800, 900,
                                   1000, 1500, 1600}));
    EXPECT_EQ(
        Coordinator::isoStops(32, 3072),
        (std::vector<double>{32,  40,  50,  60,  70,  80,  90,  100, 120,  140,  160,  180,  200,  250,
                             300, 350, 400, 500, 600, 700, 800, 900, 1000, 1500, 2000, 2500, 3000, 3072}));
    // A range without room between its bounds still gives two stops, also when it is reversed as
    // in 20 to -1, so callers get a first and a last.
    EXPECT_EQ(Coordinator::isoStops(50, 50), (std::vector<double>{50, 50}));
    EXPECT_EQ(Coordinator::isoStops(0, 0), (std::vector<double>{0, 0}));
    EXPECT_EQ(Coordinator::isoStops(20, -1), (std::vector<double>{20, -1}));
    // A bound on the grid stands once.
    EXPECT_EQ(Coordinator::isoStops(100, 1000),
              (std::vector<double>{100, 120, 140, 160, 180, 200, 250, 300, 350, 400, 500, 600, 700, 800, 900,
                                   1000}));
}

// Returns the denominators alone, after checking that each stop has the form 1/n.
std::vector<int32_t> timescales(const std::vector<MediaTime>& stops) {
    std::vector<int32_t> out;
    for (const MediaTime& t : stops) {
        EXPECT_EQ(t.value, 1);
        out.push_back(t.timescale);
    }
    return out;
}

TEST(Stops, Shutter) {
    const auto& candidates = Coordinator::defaultShutterDenominators();
    EXPECT_EQ(candidates.size(), 37u);
    // The shortest time is off the grid: 1 / 0.000014 is 71428.57, which is expected as 1/71428
    // ahead of 1/50000.
    EXPECT_EQ(
        timescales(Coordinator::shutterStops(0.000014, 1.0, candidates)),
        (std::vector<int32_t>{71428, 50000, 24000, 16000, 12000, 8000, 6000, 4000, 3000, 2000, 1500, 1000,
                              750,   500,   350,   250,   180,   125,  100,  90,   80,   60,   45,   40,
                              35,    30,    25,    20,    15,    10,   8,    6,    4,    3,    2,    1}));

    const auto narrow = Coordinator::shutterStops(1.0 / 8000, 1.0 / 30, candidates);
    const auto ts = timescales(narrow);
    // 21 stops are the two bounds and the 19 denominators from 6000 down to 35 between them.
    ASSERT_EQ(ts.size(), 21u);
    EXPECT_EQ(narrow.front(), CameraControlsConversionsAndLabels::durationForShutterSeconds(1.0 / 8000));
    EXPECT_EQ(narrow.back(), CameraControlsConversionsAndLabels::durationForShutterSeconds(1.0 / 30));
    EXPECT_EQ(std::vector<int32_t>(ts.begin() + 1, ts.end() - 1),
              (std::vector<int32_t>{6000, 4000, 3000, 2000, 1500, 1000, 750, 500, 350, 250, 180, 125, 100, 90,
                                    80, 60, 45, 40, 35}));
    // Neither 1/8000 nor 1/30 is added a second time.
    EXPECT_EQ(std::count(ts.begin(), ts.end(), 8000) + std::count(ts.begin(), ts.end(), 7999), 1);
}

// Gives the labels a dial would show for the range; the model's value simply starts at the
// minimum.
QStringList marks(SliderSettingsType type, double min, double max) {
    dialtest::SliderModel model(type, min, max, min);
    Coordinator coordinator(model.parent());
    return coordinator.labels();
}

TEST(Stops, MarksOfTheContinuousDials) {
    const QStringList wb = marks(SliderSettingsType::whiteBalance, 2000, 10000);
    // Steps of 500 K from 2000 to 10000 make 17 marks, both ends included.
    ASSERT_EQ(wb.size(), 17);
    EXPECT_EQ(wb.first(), "2000 K");
    EXPECT_EQ(wb[1], "2500 K");
    EXPECT_EQ(wb.last(), "10000 K");
    const QStringList focus = marks(SliderSettingsType::focus, 0, 1);
    EXPECT_EQ(focus, QStringList({"0.00", "0.10", "0.20", "0.30", "0.40", "0.50", "0.60", "0.70", "0.80",
                                  "0.90", "1.00"}));
    const QStringList ev = marks(SliderSettingsType::ev, -8, 8);
    // Whole steps from -8 to 8 make 17 marks, so zero stands in the middle at index 8.
    ASSERT_EQ(ev.size(), 17);
    EXPECT_EQ(ev.first(), "-8.0");
    EXPECT_EQ(ev[8], "0.0");
    EXPECT_EQ(ev.last(), "8.0");
    EXPECT_TRUE(marks(SliderSettingsType::none, 0, 1).isEmpty());
}

TEST(Ruler, ExpandedListsAndWidths) {
    const Tickers two({"100", "200"}, 12, 2, 390);
    EXPECT_EQ(two.expandedTickerValues(), QStringList({"100", "|", "|", "|", "|", "200"}));
    // Four fillers between two labels make 6 ticks: 6 x 2 points of tick and 5 x 12 points of gap
    // are 72.
    EXPECT_DOUBLE_EQ(two.tickRowWidth(), 72);
    EXPECT_DOUBLE_EQ(Tickers({"1"}, 12, 2, 390).tickRowWidth(), 2);
    EXPECT_DOUBLE_EQ(Tickers({}, 12, 2, 390).tickRowWidth(), 0);

    const Tickers same({"50", "50"}, 12, 2, 390);
    // With only two equal labels there is nothing to divide, so no fillers come between them and
    // only the first is a long tick.
    EXPECT_EQ(same.expandedTickerValues(), QStringList({"50", "50"}));
    EXPECT_TRUE(same.mainRun().isLongTick(0));
    EXPECT_FALSE(same.mainRun().isLongTick(1));

    // A middle label that reads like the last keeps its fillers (ISO 1000 under 1000.4).
    const Tickers near({"800", "900", "1000", "1000"}, 12, 2, 390);
    const QStringList expanded = near.expandedTickerValues();
    // Four labels and three groups of four fillers are 16 entries, which puts the third label at
    // index 10 and the last at 15.
    ASSERT_EQ(expanded.size(), 16);
    EXPECT_EQ(expanded[10], "1000");
    EXPECT_EQ(expanded[15], "1000");
    EXPECT_DOUBLE_EQ(near.tickRowWidth() - 2, 3 * 70);
}

TEST(Ruler, EndRunsContinueTheLongTickRhythm) {
    const Tickers ruler({"100", "200"}, 12, 2, 390);
    // Half the 390 point view less half a tick is 195 - 1 = 194, which lets the first and the last
    // tick reach the centre.
    EXPECT_DOUBLE_EQ(ruler.endRunWidth(), 194);
    // A tick and its gap take 14 points, and 194 / 14 leaves 13 whole ones.
    EXPECT_EQ(ruler.endTickCount(), 13);
    for (const DialTickerSeries& run : {ruler.leftEndRun(), ruler.rightEndRun()}) {
        ASSERT_EQ(run.tickerValues.size(), 13);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(run.isLongTick(i), i == 4 || i == 9) << i;
    }
    // An end run on either side, 2 x 194 = 388, plus the tick row of 72.
    EXPECT_DOUBLE_EQ(ruler.bodyWidth(), 388 + 72);

    const Tickers hidden({"100", "200"}, 12, 2, -1);
    EXPECT_TRUE(hidden.drawsNothing());
    EXPECT_DOUBLE_EQ(hidden.bodyWidth(), 0);
    EXPECT_TRUE(hidden.render().isNull());
}

TEST(Ruler, InADrawingTheLongTicksStand70PointsApartUnderTheirLabels) {
    const Tickers ruler({"100", "200", "300"}, 12, 2, 390);
    // At scale 1.0 a pixel column equals a point, so the columns found below compare directly with
    // the widths.
    const QImage image = ruler.render(1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // Three labels expand to 11 ticks: 22 points of tick and 120 of gap make the 142.
    ASSERT_EQ(image.width(), 388 + 142);
    // Row 18 crosses only the long ticks (short ones are 12 high).
    std::vector<int> bright;
    std::vector<int> dim;
    for (int x = 0; x < image.width(); ++x) {
        const int alpha = qAlpha(image.pixel(x, 18));
        // A tick is two columns wide; the second one is skipped because its left neighbour was
        // just recorded, so each tick is listed by its first column.
        if (alpha > 200 && (bright.empty() || bright.back() != x - 1))
            bright.push_back(x);
        else if (alpha > 20 && alpha < 100 && (dim.empty() || dim.back() != x - 1))
            dim.push_back(x);
    }
    // The first label's tick starts right after the left end run, at 194, and the others follow at
    // 70 points each.
    EXPECT_EQ(bright, (std::vector<int>{194, 264, 334}));
    // The dimmed end runs: long ticks 70 points on either side, and 70 further.
    EXPECT_EQ(dim, (std::vector<int>{54, 124, 404, 474}));
    // Each label sits in the band below its tick.
    for (int tickX : bright) {
        int ink = 0;
        for (int y = 33; y < image.height(); ++y) {
            for (int x = tickX - 30; x <= tickX + 30; ++x)
                ink += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
        EXPECT_GT(ink, 10) << tickX;
    }
    // Nothing between the labels' band and the next label.
    int gap = 0;
    // Column 229 lies midway between the ticks at 194 and 264.
    for (int y = 33; y < image.height(); ++y)
        gap += qAlpha(image.pixel(229, y)) > 128 ? 1 : 0;
    EXPECT_EQ(gap, 0);
}

} // namespace

/*
 * Follows an analytics report from the Tracker calls, through the Firebase wrapper that cleans and
 * shortens names and values, down to the lines AnalyticsService writes to a file. The name and
 * parameter tests call the wrapper's static functions directly on tables of cases. Tests that go
 * through Tracker install a wrapper in its service slot before they track, and read the file back
 * with readEvents. That slot is static and outlives a test, so the file fixture empties it
 * afterwards.
 */
#include "core/analytics/AnalyticsService.h"
#include "core/analytics/BuildSettings.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/analytics/Tracker.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using Wrapper = FirebaseAnalyticsTrackingServiceWrapper;

namespace {

// One row of the name table: category number, raw action and the name that must reach the log. An
// empty action stands for a report without one, so {6, {}} gives ProjectSettings with no trailing
// underscore.
struct EventNameCase {
    int category;
    QString action;
    QString expected;
};

class EventNameTest : public ::testing::TestWithParam<EventNameCase> {};

TEST_P(EventNameTest, CategoryAndActionCleanToTheLoggedName) {
    const EventNameCase& c = GetParam();
    const QString name = Wrapper::cleanCategory(Tracker::categoryName(c.category), c.action);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), Wrapper::MAX_NAME_LENGTH);
}

// Words of the action are capitalised and joined, with their other letters lowered; the category
// keeps its own case, hence WiFiAssistant and share. Accented letters are dropped, not replaced by
// plain ones, and an underscore survives without starting a new word. In the render row
// RenderExportImport takes 18 characters, the underscore 1 and the action the other 21, which cuts
// it at Soun to make 40.
INSTANTIATE_TEST_SUITE_P(
    Table, EventNameTest,
    ::testing::Values(EventNameCase{12, "timer started", "CameraAndShooting_TimerStarted"},
                      EventNameCase{6, {}, "ProjectSettings"},
                      EventNameCase{12, "Photo #1 saved!", "CameraAndShooting_Photo1Saved"},
                      EventNameCase{12, u"Caf\u00e9 d\u00e9j\u00e0 vu"_qs, "CameraAndShooting_CafDjVu"},
                      EventNameCase{12, "SHOUTING   words", "CameraAndShooting_ShoutingWords"},
                      EventNameCase{7, "movie rendered with soundtrack and loops",
                                    "RenderExportImport_MovieRenderedWithSoun"},
                      EventNameCase{99, "x", "UnknownCategory_X"}, EventNameCase{-1, {}, "UnknownCategory"},
                      EventNameCase{14, "sent", "share_Sent"},
                      EventNameCase{10, "under_score kept", "WiFiAssistant_Under_scoreKept"}));

TEST(AnalyticsNames, EveryCategoryHasItsName) {
    // The gaps matter as much as the names: 1 to 3, and 15 just past the last known number, must
    // fall back to the unknown name.
    const QList<QPair<int, QString>> table = {{0, "Project Creation"},
                                              {4, "Ratings Reviews"},
                                              {5, "Website"},
                                              {6, "Project Settings"},
                                              {7, "Render Export Import"},
                                              {8, "User Recorded Audio"},
                                              {9, "Thumbs Gallery"},
                                              {10, "WiFi Assistant"},
                                              {11, "Pics Playback"},
                                              {12, "Camera And Shooting"},
                                              {13, "Social"},
                                              {14, "share"},
                                              {1, "Unknown Category"},
                                              {2, "Unknown Category"},
                                              {3, "Unknown Category"},
                                              {15, "Unknown Category"}};
    for (const auto& [number, name] : table)
        EXPECT_EQ(Tracker::categoryName(number), name) << number;
}

struct ParamCase {
    QString key;
    QVariant value;
    QString expectedKey;
    QVariant expectedValue;
};

class ParamCleaningTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamCleaningTest, KeyAndValueAreCleaned) {
    const ParamCase& c = GetParam();
    const QVariantMap cleaned = Wrapper::cleanUpParamsDictionary({{c.key, c.value}});
    ASSERT_EQ(cleaned.size(), 1);
    EXPECT_EQ(cleaned.firstKey(), c.expectedKey);
    EXPECT_EQ(cleaned.first(), c.expectedValue);
    // QVariant equality converts between numeric types, so 12 would equal 12.0; comparing the type
    // catches an int that turned into a double.
    EXPECT_EQ(cleaned.first().typeId(), c.expectedValue.typeId());
}

const QString hundredAndFifty = QString(150, QLatin1Char('v'));
// 46 characters long. Of its cleaned form 40 remain, ending in the underscore that stands for the
// space after the first On; the cut does not trim it.
const QString fiftyKey = QStringLiteral("A Very Long Parameter Name That Goes On And On");

// Keys lose punctuation and accented letters, turn spaces into underscores and go to lower case.
// The exact row pins the limit for text values at 100. The emoji row has 99 letters plus one
// character of two units, 101 in total; a plain cut at 100 would keep half of that character, so
// 99 remain.
INSTANTIATE_TEST_SUITE_P(
    Table, ParamCleaningTest,
    ::testing::Values(ParamCase{"Frame Count!", 12, "frame_count", 12},
                      ParamCase{"note", hundredAndFifty, "note", QString(100, QLatin1Char('v'))},
                      ParamCase{"exact", QString(100, QLatin1Char('e')), "exact",
                                QString(100, QLatin1Char('e'))},
                      ParamCase{"rate", 12.5, "rate", 12.5}, ParamCase{"flag", true, "flag", true},
                      ParamCase{fiftyKey, "x", "a_very_long_parameter_name_that_goes_on_", "x"},
                      ParamCase{"Résumé Mode", "on", "rsum_mode", "on"},
                      // A cut never leaves half of a character made of two UTF-16 units.
                      ParamCase{"emoji", QString(99, QLatin1Char('a')) + u"\U0001F600"_qs, "emoji",
                                QString(99, QLatin1Char('a'))}));

TEST(AnalyticsNames, KeysThatCleanAlikeKeepTheLaterOne) {
    // Both keys clean to frame_count. QVariantMap iterates in key order, whatever the order
    // written here, and the second insertion overwrites the first.
    const QVariantMap cleaned = Wrapper::cleanUpParamsDictionary({{"Frame Count", 1}, {"frame count!", 2}});
    ASSERT_EQ(cleaned.size(), 1);
    // "frame count!" enumerates after "Frame Count" (upper case sorts first).
    EXPECT_EQ(cleaned.value("frame_count"), 2);
}

TEST(AnalyticsNames, LimitStringCutsOnlyLongerTexts) {
    EXPECT_EQ(Wrapper::limitString("abc", 5), "abc");
    EXPECT_EQ(Wrapper::limitString("abcde", 5), "abcde");
    EXPECT_EQ(Wrapper::limitString("abcdef", 5), "abcde");
    // The tab stays although the name speaks of spaces, while the hyphen, ! and ? go without
    // leaving a gap.
    EXPECT_EQ(Wrapper::removeEverythingButLettersNumbersUnderscoresSpaces("a-b_c d\te!?"), "ab_c d\te");
    EXPECT_EQ(Wrapper::stringTolowerCaseSeparatedByUnderscoresAndClean("Hello World 2"), "hello_world_2");
}

// The wrapper logs into a real events file; the tests read it back.
class AnalyticsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = testsupport::homeDir() +
               QStringLiteral("/events-%1.jsonl")
                   .arg(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Events left by an earlier run would upset the counts, so the file goes before the
        // service is made.
        QFile::remove(path);
        service = std::make_unique<AnalyticsService>(path);
    }
    // Runs while the service member still exists. The wrapper works on that very object, so
    // Tracker must let go of the wrapper before the fixture is destroyed.
    void TearDown() override { Tracker::setService(nullptr); }

    QString path;
    std::unique_ptr<AnalyticsService> service;
};

TEST_F(AnalyticsFileTest, TrackerReportsReachTheFileCleaned) {
    Tracker::setService(std::make_shared<Wrapper>(*service));
    // A screen view carries screen_name alone: the extra parameter is dropped, and the name keeps
    // its colon and exclamation mark because it is logged as a value and not as an event name.
    Tracker::trackScreenView("Gallery: Thumbs!", {{"ignored", 1}});
    Tracker::trackEventWithCategory(Tracker::CameraAndShooting, "timer started",
                                    {{"Frame Count!", 240}, {"Note", hundredAndFifty}});
    Tracker::trackEventWithCategory(Tracker::ProjectSettings);

    const QList<LoggedAnalyticsEvent> events = AnalyticsService::readEvents(path);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].name, "pseudo_screen_view");
    EXPECT_EQ(events[0].parameters, (QVariantMap{{"screen_name", "Gallery: Thumbs!"}}));
    EXPECT_EQ(events[1].name, "CameraAndShooting_TimerStarted");
    EXPECT_EQ(events[1].parameters.value("frame_count").toInt(), 240);
    EXPECT_EQ(events[1].parameters.value("note").toString().size(), 100);
    EXPECT_EQ(events[2].name, "ProjectSettings");
    EXPECT_TRUE(events[2].parameters.isEmpty());
    EXPECT_TRUE(events[0].time.isValid());
    EXPECT_LE(qAbs(events[0].time.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST_F(AnalyticsFileTest, DefaultFileIsInTheLibraryFolder) {
    EXPECT_EQ(AnalyticsService::defaultFilePath(),
              testsupport::homeDir() + "/Library/Analytics/events.jsonl");
    AnalyticsService defaultService;
    ASSERT_TRUE(defaultService.logEvent("probe", {}));
    const auto events = AnalyticsService::readEvents(AnalyticsService::defaultFilePath());
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().name, "probe");
}

TEST_F(AnalyticsFileTest, WithoutServiceNothingIsLogged) {
    Tracker::setService(nullptr);
    Tracker::trackEventWithCategory(12, "lost");
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(AnalyticsFileTest, ConfiguredOnceFromTheBuildAndNoKeyInTheFile) {
    EXPECT_FALSE(service->isConfigured());
    // Constructing the wrapper configures the given service from BuildSettings. That first
    // configuration holds: a later configure() returns false and leaves the app id as it was.
    Wrapper first(*service);
    EXPECT_TRUE(service->isConfigured());
    EXPECT_EQ(service->appId(), BuildSettings::analyticsAppId());
    EXPECT_FALSE(service->configure({"other", "other-key", "other"}));
    EXPECT_EQ(service->appId(), BuildSettings::analyticsAppId());
    first.trackScreenView("Home", {});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_FALSE(content.contains("other-key"));
    // A search for an empty key succeeds in whatever content, so the check makes sense just for a
    // build that sets one.
    if (!BuildSettings::analyticsApiKey().isEmpty()) {
        EXPECT_FALSE(content.contains(BuildSettings::analyticsApiKey().toUtf8()));
    }
}

TEST_F(AnalyticsFileTest, LineCutShortByACrashLosesOnlyItself) {
    service->logEvent("first", {{"n", 1}});
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // The torn line has no line feed at its end. The next report must still begin on a line of
        // its own; glued to this text it would be unreadable too, and one event would remain
        // instead of two.
        file.write(R"({"time":"2024-01-01T00:00:00Z","event":"half","par)");
    }
    service->logEvent("after", {{"n", 2}});
    const auto events = AnalyticsService::readEvents(path);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].name, "first");
    EXPECT_EQ(events[1].name, "after");
}

TEST_F(AnalyticsFileTest, ReportsFromManyThreadsAreWholeLines) {
    auto wrapper = std::make_shared<Wrapper>(*service);
    Tracker::setService(wrapper);
    constexpr int threads = 4, perThread = 50;
    QList<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the threads run. 4 threads with
        // 50 reports make 200 events; two writes mixed within a line would spoil it and lower the
        // count.
        workers.append(QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                Tracker::trackEventWithCategory(Tracker::ThumbsGallery, "frame deleted",
                                                {{"thread", t}, {"i", i}});
        }));
        workers.last()->start();
    }
    for (QThread* w : workers) {
        // A QThread must not be deleted while it runs, and the file is complete after the last
        // wait, not before.
        w->wait();
        delete w;
    }
    const auto events = AnalyticsService::readEvents(path);
    ASSERT_EQ(events.size(), threads * perThread);
    for (const auto& e : events)
        EXPECT_EQ(e.name, "ThumbsGallery_FrameDeleted");
}

TEST_F(AnalyticsFileTest, UnwritableFileReportsFalse) {
    // A folder in the place of the file makes opening for writing fail, whatever the rights of the
    // user who runs the tests.
    QDir().mkpath(testsupport::homeDir() + "/blocked.jsonl");
    AnalyticsService blocked(testsupport::homeDir() + "/blocked.jsonl");
    EXPECT_FALSE(blocked.logEvent("x", {}));
}

TEST(BuildSettingsTest, ValuesComeFromTheBuildConfiguration) {
    // The defaults of the build: credentials empty unless the build sets them, addresses
    // placeholders of the reserved .example domain unless the build sets them.
    EXPECT_FALSE(BuildSettings::universalLinkBaseURL().isEmpty());
    EXPECT_TRUE(BuildSettings::webSiteURL().startsWith("https://"));
    EXPECT_FALSE(BuildSettings::webSiteURL().endsWith('/'));
    EXPECT_TRUE(BuildSettings::contactEmail().contains('@'));
}

} // namespace

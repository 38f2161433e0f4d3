// Alerts and error reports of code without screens, through UserAlerts.
#include "GlobalTestSupport.h"

namespace {

// Gives the alert tests a suite of their own; the recorder they read comes from GlobalTest.
class AlertsTest : public GlobalTest {};

TEST_F(AlertsTest, ProgramErrorShowsTheErrorsOwnWords) {
    // The message is the error's own text; neither the domain nor the number 28 appears in it.
    GlobalFunctions::handleProgramError(
        Error(ErrorDomain::Posix, 28, QStringLiteral("No space left on device")));
    // The alert may arrive after the call returns, so the test waits before reading it.
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alerts.last().title, QStringLiteral("Error"));
    EXPECT_EQ(alerts.last().message, QStringLiteral("No space left on device"));
}

TEST_F(AlertsTest, PhotosPermission) {
    // Pairs each status with the expected answer: 1 and 2 are denied, while 0, 3 and 4 pass
    // without an alert.
    for (const auto& [status, allowed] : {std::pair{0, true}, std::pair{1, false}, std::pair{2, false},
                                          std::pair{3, true}, std::pair{4, true}}) {
        // Copies the current hooks and replaces one, so the others stay as the fixture set them.
        auto hooks = GlobalFunctions::hooks();
        // The value is captured under a new name because C++17 lambdas cannot capture a structured
        // binding directly.
        hooks.photosAuthorizationStatus = [s = status] { return s; };
        GlobalFunctions::setHooks(hooks);
        // Cleared in each round, so the counts below belong to one status only.
        alerts.clear();
        EXPECT_EQ(GlobalFunctions::testAndNotifyForCamerRollPermissions(), allowed) << status;
        if (allowed) {
            EXPECT_EQ(alerts.count(), 0) << status;
        } else {
            // Checked without waiting: the alert has to be recorded by the time the call returns.
            ASSERT_EQ(alerts.count(), 1) << status;
            EXPECT_EQ(alerts.last().title, QStringLiteral("iOS Photos Access Denied"));
            EXPECT_EQ(alerts.last().message, GlobalFunctions::photoPermissionsDeniedMessage());
        }
    }
    EXPECT_TRUE(GlobalFunctions::photoPermissionsDeniedMessage().contains(QStringLiteral(
        "navigating to: \n\nPrivacy & Security > Photos > Quelp!\n\nChoose 'Read and Write'.")));
}

TEST_F(AlertsTest, CameraLimitAlertListsWhereTheFormatWorks) {
    // Maps a camera to its formats, and each format to the settings that support it. The back
    // camera's RAW list is deliberately empty.
    QVariantMap reses;
    reses[QStringLiteral("front")] =
        QVariantMap{{QStringLiteral("HEIF"), QStringList{"Low Photo 4:3", "Max Photo 4:3"}}};
    reses[QStringLiteral("back")] =
        QVariantMap{{QStringLiteral("HEIF"), QStringList{"Max Photo 4:3", "4K 16:9"}},
                    {QStringLiteral("RAW"), QStringList{}}};
    // Camera 2 is named Front and 1 Back. The front list comes first although the map sorts "back"
    // before "front", so the order is not the map's own. The closing text is set off by a space on
    // both sides.
    EXPECT_EQ(
        GlobalFunctions::camLimitsMessage(QStringLiteral("HEIF"), QStringLiteral("540p 16:9"), 2,
                                          QStringLiteral("Switched to JPG."), reses),
        QStringLiteral(
            "HEIF capture is not supported on this device with the Front Camera shooting 540p 16:9.\n\n"
            "On this device HEIF is supported for the following configurations:\n\nFront Camera:\n"
            "Low Photo 4:3\nMax Photo 4:3\n\nBack Camera:\nMax Photo 4:3\n4K 16:9\n\n Switched to JPG. "));
    // A camera without a list (or with an empty one) is left out; no closing text, none added.
    EXPECT_EQ(GlobalFunctions::camLimitsMessage(QStringLiteral("RAW"), QStringLiteral("Square 1:1"), 1,
                                                QString(), reses),
              QStringLiteral(
                  "RAW capture is not supported on this device with the Back Camera shooting Square 1:1.\n\n"
                  "On this device RAW is supported for the following configurations:"));

    auto hooks = GlobalFunctions::hooks();
    hooks.savedAvailableResesForSpecialCaptureFormats = [reses] { return reses; };
    GlobalFunctions::setHooks(hooks);
    // This version takes the supported settings from the hook instead of an argument. With no
    // closing text, the message has to end with the last entry of the back camera's list.
    GlobalFunctions::notifyOfCamLimitsForResSettingAndCapFormatWithCapFormat(
        QStringLiteral("HEIF"), QStringLiteral("540p 16:9"), 1, QString());
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alerts.last().title, QStringLiteral("HEIF Not Supported at This Resolution"));
    EXPECT_TRUE(alerts.last().message.endsWith(QStringLiteral("\n\nBack Camera:\nMax Photo 4:3\n4K 16:9")));
}

} // namespace

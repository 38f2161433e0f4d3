// Every test program runs offscreen in a fresh, throw-away FRAMEDESK_HOME. A program whose tests
// all passed but some skipped exits with FRAMEDESK_TEST_SKIP_CODE, which ctest reports as skipped.
// Programs of code without screens (FRAMEDESK_TEST_NO_WIDGETS) run on a QGuiApplication and link
// no widgets; the others show the alerts of code without screens through the alert controller, as the app
// does.
#ifdef FRAMEDESK_TEST_NO_WIDGETS
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include "platform/ui/AlertController.h"

#include <QApplication>
#include <QPointer>
using TestApplication = QApplication;
#endif
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/framedesk-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());
    // QSettings must not touch the user's real configuration either.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());

    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("FrameDesk"));
    TestApplication::setApplicationName(QStringLiteral("FrameDeskTests"));
#ifndef FRAMEDESK_TEST_NO_WIDGETS
    AlertController::presentUserAlerts();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#ifndef FRAMEDESK_TEST_NO_WIDGETS
    // Alerts a test left on screen go as they would when the user closes them, so the leak
    // check sees only what the code itself forgot.
    QList<QPointer<AlertController>> alerts;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<AlertController*>(window))
            alerts.append(alert);
    for (const QPointer<AlertController>& alert : alerts)
        delete alert.data();
#endif
    const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
    if (result == 0 && skipped > 0) {
        std::fprintf(stderr, "%d test(s) skipped: reported as skipped, not passed\n", skipped);
        return FRAMEDESK_TEST_SKIP_CODE;
    }
    return result;
}

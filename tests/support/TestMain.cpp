// Every test program runs offscreen in a fresh, throw-away FRAMEDESK_HOME. A program whose tests
// all passed but some skipped exits with FRAMEDESK_TEST_SKIP_CODE, which ctest reports as skipped.
#include <QApplication>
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

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("FrameDesk"));
    QApplication::setApplicationName(QStringLiteral("FrameDeskTests"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
    if (result == 0 && skipped > 0) {
        std::fprintf(stderr, "%d test(s) skipped: reported as skipped, not passed\n", skipped);
        return FRAMEDESK_TEST_SKIP_CODE;
    }
    return result;
}

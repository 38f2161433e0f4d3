// Every test program runs offscreen in a fresh, throw-away FRAMEDESK_HOME.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    return RUN_ALL_TESTS();
}

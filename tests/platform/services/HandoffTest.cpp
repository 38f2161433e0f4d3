/*
 * Checks how addresses, mails and files are handed to other programs. The launcher and composer
 * tests build a throw-away desktop, put scripts or handlers in place there, make the call and
 * compare what the receiving program wrote down. Those programs run as processes of their own, so
 * the tests poll for a record or an answer before they look at it. The remaining tests cover the
 * plain text of a mail and the folders for handed-over files.
 */
#include "platform/foundation/AppPaths.h"
#include "platform/services/AppLauncher.h"
#include "platform/services/HandoffFolder.h"
#include "platform/services/MailComposer.h"

#include "support/DesktopHandoffSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <optional>

#include <gtest/gtest.h>

using testsupport::ThrowAwayDesktop;

TEST(AppLauncher, AnswersBySchemeHandlerOfTheDesktop) {
    ThrowAwayDesktop desktop;
    XdgAppLauncher launcher;
    for (const char* address : {"twitter://app", "fbauth2://app", "instagram://app", "tiktok://"})
        EXPECT_FALSE(launcher.canOpenURL(QUrl(QString::fromLatin1(address)))) << address;
    ASSERT_TRUE(desktop.addApplication(QStringLiteral("fd-test-instagram"), QStringLiteral("Gram"),
                                       QStringLiteral("true %u"),
                                       {QStringLiteral("x-scheme-handler/instagram")}));
    // The same launcher said no to this scheme before the handler was added, so it must not hold
    // on to an earlier answer.
    EXPECT_TRUE(launcher.canOpenURL(QUrl(QStringLiteral("instagram://app"))));
    EXPECT_FALSE(launcher.canOpenURL(QUrl(QStringLiteral("tiktok://"))));
    // Not an address with a plain scheme: nothing is asked, nothing opens.
    EXPECT_FALSE(launcher.canOpenURL(QUrl(QStringLiteral("no scheme"))));
    // A leading dash would look like an option to a program that gets it on its command line.
    EXPECT_FALSE(launcher.openURL(QUrl(QStringLiteral("-x"))));
}

TEST(AppLauncher, OpensThroughXdgOpenWithTheAddressAsOneArgument) {
    ThrowAwayDesktop desktop;
    const QString record = QDir(desktop.recordDir()).filePath(QStringLiteral("opened"));
    // The script writes each argument followed by a bar. It fills a .part file and renames it, so
    // once the record exists it is complete, and waiting for its existence is enough.
    ASSERT_TRUE(desktop.addProgram(QStringLiteral("xdg-open"),
                                   "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record.toUtf8() + ".part' && mv '" +
                                       record.toUtf8() + ".part' '" + record.toUtf8() + "'\n"));
    XdgAppLauncher launcher;
    // The space, the $(id) and the semicolon would all be changed or acted on if the address
    // passed through a shell unquoted.
    const QUrl url(QStringLiteral("https://example.org/a page?q=$(id);x"));
    ASSERT_TRUE(launcher.openURL(url));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(record); }, 20000));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The single bar at the end shows that there was one argument; an address split in two would
    // leave two bars.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), url.toString(QUrl::FullyEncoded) + QLatin1Char('|'));
}

// A web page is opened only when the browser's launcher says so, however long it takes: the stand-in
// answers later than any timer of the launcher.
TEST(AppLauncher, AWebPageIsOpenedOnlyWhenTheLauncherSaysSo) {
    ThrowAwayDesktop desktop;
    ASSERT_TRUE(desktop.addStandInBrowser());
    struct Case {
        const char* what;
        int exitCode;
        int delaySeconds;
        bool opened;
    };
    const QList<Case> cases = {
        {"opens at once", 0, 0, true},
        {"fails at once", 3, 0, false},
        {"fails after six seconds", 3, 6, false},
        {"opens after six seconds", 0, 6, true},
    };
    XdgAppLauncher launcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(desktop.setBrowserExit(c.exitCode));
        ASSERT_TRUE(desktop.setBrowserDelay(c.delaySeconds));
        // The case name makes each address different, so a record left by the case before cannot
        // pass for this one.
        const QUrl page(QStringLiteral("https://example.org/new?case=%1").arg(QLatin1String(c.what)));
        // Empty until the callback runs, which keeps "no answer yet" apart from "not opened". The
        // callback writes to it by reference, so the wait below must come before it goes out of
        // scope.
        std::optional<bool> answer;
        launcher.openWebPage(page, [&answer](bool opened) { answer = opened; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }, 60000));
        EXPECT_EQ(*answer, c.opened);
        EXPECT_EQ(desktop.browserAddresses().value(desktop.browserAddresses().size() - 1),
                  page.toString(QUrl::FullyEncoded));
    }
}

TEST(AppLauncher, AnAppsOwnAddressReachesItsRegisteredHandlerUnchanged) {
    ThrowAwayDesktop desktop;
    const QString record = QDir(desktop.recordDir()).filePath(QStringLiteral("given"));
    ASSERT_TRUE(desktop.addProgram(QStringLiteral("fd-record"),
                                   "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.toUtf8() + ".part' && mv '" +
                                       record.toUtf8() + ".part' '" + record.toUtf8() + "'\n"));
    // In a desktop entry, %u stands for the one address that is passed on.
    ASSERT_TRUE(desktop.addApplication(QStringLiteral("fd-test-facebook"), QStringLiteral("Book"),
                                       QStringLiteral("fd-record %u"),
                                       {QStringLiteral("x-scheme-handler/fbauth2")}));
    XdgAppLauncher launcher;
    // %23, %20 and %26 are '#', a space and '&'. Decoded on the way, the first would start a
    // fragment and the last would end the caption, so the handler must get them still encoded.
    const QString address = QStringLiteral("fbauth2://app?caption=%23a%20b%26c");
    ASSERT_TRUE(launcher.openURL(QUrl::fromEncoded(address.toLatin1())));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(record); }, 20000));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), address);
    // No handler: refused, not reported as opened.
    EXPECT_FALSE(launcher.openURL(QUrl(QStringLiteral("tiktok://"))));
}

TEST(MailComposer, PlainBodyKeepsLinkAddresses) {
    // Plain text has no place for a link, so its address follows the link text in parentheses.
    EXPECT_EQ(MailComposer::plainTextFromHtml(
                  QStringLiteral("Sent via <a href='https://x.org/p'>Quelp</a> for iOS")),
              QStringLiteral("Sent via Quelp (https://x.org/p) for iOS"));
    EXPECT_EQ(MailComposer::plainTextFromHtml(QStringLiteral("a &amp; b<br>c")), QStringLiteral("a & b\nc"));
}

TEST(MailComposer, XdgEmailGetsEveryPartAsItsOwnArgument) {
    ThrowAwayDesktop desktop;
    ASSERT_TRUE(desktop.addStandInXdgEmail());
    XdgMailComposer composer;
    EXPECT_FALSE(composer.canSendMail()) << "no mail program for mailto: yet";
    ASSERT_TRUE(desktop.addApplication(QStringLiteral("fd-test-mail"), QStringLiteral("Mail"),
                                       QStringLiteral("true %u"),
                                       {QStringLiteral("x-scheme-handler/mailto")}));
    EXPECT_TRUE(composer.canSendMail());

    // This lies one folder above the records, so the file of the same name found among them later
    // must be a copy made during the hand-off.
    const QString attachment = QDir(desktop.recordDir()).filePath(QStringLiteral("../a file.txt"));
    {
        // The scope closes the file, so its content is on disk before the composer passes it on.
        QFile file(attachment);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("attached");
    }
    MailComposer::Message message;
    message.recipients = {QStringLiteral("someone@example.org")};
    // Quotes, backticks and $(id) have to arrive as typed, which they do only if no shell
    // interprets the subject.
    message.subject = QStringLiteral("\"quoted\"; $(id) `id` 'x'");
    message.htmlBody = QStringLiteral("<b>Hi</b> <a href='https://e.org'>there</a>");
    message.attachments = {attachment};
    std::optional<MailComposer::Result> result;
    composer.compose(message, [&](MailComposer::Result r, std::optional<Error>) { result = r; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, 30000));
    EXPECT_EQ(*result, MailComposer::Result::Sent);
    // Each option and its value are separate entries, and the recipient comes last without an
    // option.
    EXPECT_EQ(desktop.recordedArguments(),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                           QStringLiteral("--body"), QStringLiteral("Hi there (https://e.org)"),
                           QStringLiteral("--attach"), attachment, QStringLiteral("someone@example.org")}));
    QFile copy(QDir(desktop.recordDir()).filePath(QStringLiteral("a file.txt")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("attached"));

    // A non-zero exit is a failed hand-off.
    {
        QFile code(QDir(desktop.recordDir()).filePath(QStringLiteral("exit-code")));
        ASSERT_TRUE(code.open(QIODevice::WriteOnly));
        code.write("3");
    }
    // Without this the wait would end at once on the result of the first mail.
    result.reset();
    composer.compose(message, [&](MailComposer::Result r, std::optional<Error>) { result = r; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, 30000));
    EXPECT_EQ(*result, MailComposer::Result::Failed);
}

TEST(HandoffFolder, FoldersAreFreshAndStartUpEmptiesThem) {
    const QString a = HandoffFolder::makeFolder();
    const QString b = HandoffFolder::makeFolder();
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    // The slash matters: without it a folder beside the root whose name merely starts the same
    // would pass.
    EXPECT_TRUE(a.startsWith(HandoffFolder::root() + QLatin1Char('/')));
    QFile file(QDir(a).filePath(QStringLiteral("x.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(HandoffFolder::emptyAtStartup());
    // Hidden entries are listed too, since a plain isEmpty() would overlook them.
    EXPECT_TRUE(QDir(HandoffFolder::root()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    struct Case {
        const char* name;
        const char* expected;
    };
    // An empty name, "." and ".." name no file, and a slash would lead into another folder, so all
    // of these give the fallback. A leading dot alone is fine.
    for (const Case& c : {Case{"movie.mov", "movie.mov"}, Case{"", "fallback"}, Case{".", "fallback"},
                          Case{"..", "fallback"}, Case{"a/b", "fallback"}, Case{".hidden", ".hidden"}})
        EXPECT_EQ(HandoffFolder::usableFileName(QString::fromUtf8(c.name), QStringLiteral("fallback")),
                  QString::fromUtf8(c.expected))
            << c.name;
}

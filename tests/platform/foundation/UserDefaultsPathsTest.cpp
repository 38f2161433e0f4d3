/*
 * Tests how the app's folders are found and how settings are kept in a file beneath them.
 * ScopedEnv switches the environment variables that decide the root folder; AppPaths derives its
 * folders from that root and UserDefaults::standard() keeps its file under them, so moving the
 * root moves the settings too. The settings tests write, call synchronize() and then open a second
 * UserDefaults on the same path to see what reached the file.
 */
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/UserDefaults.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>
#include <vector>

namespace {

// Sets an environment variable for one scope and restores what was there.
class ScopedEnv {
  public:
    // A null value unsets the variable for the scope, while an empty but non-null one sets it to
    // an empty string. Whether it was set is kept apart from its old text, because qgetenv() gives
    // an empty array both for an unset variable and for an empty one.
    ScopedEnv(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name has to outlive the scope; the string literals used
    // here do.
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(AppPaths, RootFollowsTheEnvironment) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString appHome = dir.path() + "/home";
    const QString xdg = dir.path() + "/xdg";
    {
        ScopedEnv home("FRAMEDESK_HOME", appHome);
        EXPECT_EQ(AppPaths::home(), appHome);
        EXPECT_EQ(AppPaths::library(), appHome + "/Library");
        EXPECT_EQ(AppPaths::documents(), appHome + "/Documents");
        EXPECT_EQ(AppPaths::tmp(), appHome + "/tmp");
        EXPECT_EQ(AppPaths::preferences(), appHome + "/Library/Preferences");
        // The test creates none of these folders itself, so finding them on disk shows that asking
        // for a path also makes it.
        for (const QString& p : {AppPaths::library(), AppPaths::documents(), AppPaths::tmp()})
            EXPECT_TRUE(QFileInfo(p).isDir()) << p.toStdString();
    }
    {
        // With the app's own variable unset, the root is XDG_DATA_HOME plus an app folder, whereas
        // FRAMEDESK_HOME is used as it stands.
        ScopedEnv home("FRAMEDESK_HOME", QString());
        ScopedEnv data("XDG_DATA_HOME", xdg);
        EXPECT_EQ(AppPaths::home(), xdg + "/FrameDesk");
        EXPECT_EQ(AppPaths::documents(), xdg + "/FrameDesk/Documents");
    }
    // Both scopes are over, so the root must follow the restored environment and not a value
    // remembered from above.
    EXPECT_EQ(AppPaths::home(), QDir(testsupport::homeDir()).absolutePath());
}

TEST(AppPaths, EnsureDirMakesParentsAndRefusesAFile) {
    const QString deep = AppPaths::tmp() + "/a/b/c";
    EXPECT_TRUE(AppPaths::ensureDir(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    QFile file(AppPaths::tmp() + "/plain");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(AppPaths::ensureDir(file.fileName()));
    EXPECT_FALSE(AppPaths::ensureDir(QString()));
}

TEST(UserDefaults, RoundTripThroughTheFileInTheAppFolder) {
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.filePath(), AppPaths::preferences() + "/FrameDesk.ini");
    // An earlier test or run may have left the key behind; removing it gives a known start.
    defaults.removeObjectForKey("NonDBSettingsKeyExportCameraRollContentToCustomAlbum");
    EXPECT_FALSE(defaults.objectForKey("NonDBSettingsKeyExportCameraRollContentToCustomAlbum").isValid());
    EXPECT_EQ(defaults.value("missing", 7).toInt(), 7);

    // A stored false and a missing key both read as false through boolForKey(), so the reader
    // below also checks isValid() to tell them apart.
    defaults.setValue("NonDBSettingsKeyExportCameraRollContentToCustomAlbum", false);
    defaults.setValue("reviewCount", 42);
    defaults.setValue("ratio", 0.25);
    defaults.setValue("lastVersion", "1.2 (beta)");
    defaults.setValue("flag", true);
    defaults.setValue("list", QVariantMap{{"a", 1}, {"b", "two"}});
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_TRUE(QFileInfo::exists(defaults.filePath()));

    // A second reader of the same file sees what a restarted app would.
    UserDefaults reread(defaults.filePath());
    EXPECT_TRUE(reread.objectForKey("NonDBSettingsKeyExportCameraRollContentToCustomAlbum").isValid());
    EXPECT_FALSE(reread.boolForKey("NonDBSettingsKeyExportCameraRollContentToCustomAlbum"));
    EXPECT_TRUE(reread.boolForKey("flag"));
    EXPECT_EQ(reread.integerForKey("reviewCount"), 42);
    // Numbers and flags convert into each other: 42 reads as true, and the stored true reads as 1
    // further down.
    EXPECT_TRUE(reread.boolForKey("reviewCount"));
    EXPECT_DOUBLE_EQ(reread.doubleForKey("ratio"), 0.25);
    EXPECT_EQ(reread.stringForKey("lastVersion"), "1.2 (beta)");
    EXPECT_EQ(reread.objectForKey("list").toMap().value("b").toString(), "two");
    EXPECT_EQ(reread.integerForKey("flag"), 1);
    EXPECT_EQ(reread.integerForKey("absent"), 0);
    EXPECT_FALSE(reread.boolForKey("absent"));
    EXPECT_EQ(reread.stringForKey("absent"), QString());

    defaults.removeObjectForKey("reviewCount");
    EXPECT_FALSE(defaults.objectForKey("reviewCount").isValid());
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(UserDefaults(defaults.filePath()).objectForKey("reviewCount").isValid());
}

TEST(UserDefaults, StandardMovesWithTheAppFolder) {
    UserDefaults::standard().setValue("where", "first");
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    {
        // standard() has to be asked again after the switch, as it is here in each call, to get
        // the settings of the new folder.
        ScopedEnv home("FRAMEDESK_HOME", other.path());
        EXPECT_FALSE(UserDefaults::standard().objectForKey("where").isValid());
        UserDefaults::standard().setValue("where", "second");
        ASSERT_TRUE(UserDefaults::standard().synchronize());
        EXPECT_TRUE(UserDefaults::standard().filePath().startsWith(other.path()));
    }
    EXPECT_EQ(UserDefaults::standard().stringForKey("where"), "first");
}

TEST(UserDefaults, WritesFromSeveralThreadsAllLand) {
    UserDefaults& defaults = UserDefaults::standard();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            // Keys differ between threads, so no write may replace another. The value tells where
            // it came from: thread 3 with i = 7 stores 307 under thread3/key7, and since i stays
            // below 25 no two keys share a value.
            for (int i = 0; i < 25; ++i)
                defaults.setValue(QString("thread%1/key%2").arg(t).arg(i), t * 100 + i);
        });
    for (auto& w : writers)
        w.join();
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults reread(defaults.filePath());
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reread.integerForKey(QString("thread%1/key%2").arg(t).arg(i)), t * 100 + i);
}

TEST(UserDefaults, AFileThatCannotBeWrittenIsReported) {
    // A plain file stands where a parent folder is needed. The folder then cannot be made even by
    // a user who may write anywhere, which a test based on permissions could not promise.
    QFile blocker(AppPaths::tmp() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserDefaults broken(blocker.fileName() + "/Preferences/FrameDesk.ini");
    broken.setValue("key", 1);
    EXPECT_FALSE(broken.synchronize());
    EXPECT_TRUE(broken.synchronize()); // reported once
}

} // namespace

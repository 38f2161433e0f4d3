/*
 * Checks against real files that a write either replaces its target completely or leaves the old
 * content, with no temporary behind in both cases. Each fixture test works in its own folder and
 * compares both the target's bytes and the full folder listing, hidden entries included. Failures
 * are provoked through the system itself: a missing parent, a read-only folder, a file-size limit,
 * a name taken by a folder, and a device that is always full. The write and commit calls return an
 * error that tests false on success, so ASSERT_FALSE there means the write worked.
 */
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/AppPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives a test an empty folder named after it, so tests do not see each other's files.
class AtomicWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = AppPaths::tmp() + "/atomic-" +
                 QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left, since the tests compare complete
        // listings.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(AppPaths::ensureDir(folder));
    }
    // Write permission has to return first: a test may leave the folder at 0555, and entries
    // cannot be deleted from such a folder.
    void TearDown() override {
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QDir(folder).removeRecursively();
    }
    // An unreadable or missing file also reads as empty, so a test expecting empty content must
    // check existence separately.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Hidden files and subfolders are listed too, so a leftover temporary shows up even under a
    // dotted name.
    QStringList entries() const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Dirs,
                                      QDir::Name);
    }

    QString folder;
};

TEST_F(AtomicWriteTest, WritesAndReplacesLeavingNoTemporaryFiles) {
    const QString path = folder + "/retina_preview.jpg";
    ASSERT_FALSE(AtomicWrite::writeFile(path, "first"));
    EXPECT_EQ(read(path), "first");
    ::chmod(QFile::encodeName(path).constData(), 0600);
    ASSERT_FALSE(AtomicWrite::writeFile(path, QByteArray(100000, 'x')));
    EXPECT_EQ(read(path), QByteArray(100000, 'x'));
    // Replacing the file must keep its 0600 mode. Qt reports the owner's bits under both Owner and
    // User, so two permission bits appear as four flags.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Empty data must produce an empty file, neither an error nor a removed target.
    ASSERT_FALSE(AtomicWrite::writeFile(path, QByteArray()));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(entries(), QStringList({"retina_preview.jpg"}));
}

TEST_F(AtomicWriteTest, MissingFolderIsAClearErrorAndCreatesNothing) {
    const QString path = folder + "/no/such/folder/frame.jpg";
    const auto error = AtomicWrite::writeFile(path, "data");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ENOENT);
    EXPECT_EQ(error->domain, ErrorDomain::Posix);
    EXPECT_TRUE(error->description.contains("frame.jpg")) << error->description.toStdString();
    // An empty listing also shows that no part of the missing folder chain was created.
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(AtomicWriteTest, ReadOnlyFolderKeepsTheOldFile) {
    testsupport::FolderPermissionsBind bind;
    if (!bind.active())
        GTEST_SKIP() << "root cannot give up its way past folder permissions here";
    const QString path = folder + "/frame.jpg";
    ASSERT_FALSE(AtomicWrite::writeFile(path, "old"));
    // Mode 0555 forbids creating or renaming entries, while the file inside stays writable.
    // Overwriting it in place would therefore succeed, and the checks below would notice.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const auto error = AtomicWrite::writeFile(path, "new");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, EACCES);
    EXPECT_EQ(read(path), "old");
    EXPECT_EQ(entries(), QStringList({"frame.jpg"}));
}

TEST_F(AtomicWriteTest, WriteFailingHalfwayKeepsTheOldFileAndRemovesTheTemporary) {
    const QString path = folder + "/original.heic";
    const QByteArray old(64 * 1024, 'o');
    ASSERT_FALSE(AtomicWrite::writeFile(path, old));

    // A file-size limit makes the write stop partway through, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; with the signal ignored, the write fails
    // with EFBIG instead.
    auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit drops, so the process may raise it again afterwards. The 256 KiB write
    // hits it after 4096 bytes.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto error = AtomicWrite::writeFile(path, QByteArray(256 * 1024, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousSignal);

    // Checks start only after the limit and the signal handler are restored, because a failing
    // ASSERT returns at once and would leave later tests under the limit.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, EFBIG);
    EXPECT_EQ(read(path), old);
    EXPECT_EQ(entries(), QStringList({"original.heic"}));
}

TEST_F(AtomicWriteTest, FailedRenameKeepsWhatIsThereAndRemovesTheTemporary) {
    // The final name is taken by a folder with content: rename cannot replace it.
    const QString path = folder + "/taken";
    // The inner folder makes the target non-empty, and its survival shows that nothing cleared the
    // way for the rename.
    ASSERT_TRUE(AppPaths::ensureDir(path + "/inside"));
    const auto error = AtomicWrite::writeFile(path, "data");
    ASSERT_TRUE(error);
    EXPECT_TRUE(QFileInfo(path + "/inside").isDir());
    EXPECT_EQ(entries(), QStringList({"taken"}));
}

TEST_F(AtomicWriteTest, StreamingWritersCommitOrDiscardATemporaryWithTheSameExtension) {
    const QString path = folder + "/tempmovie.mov";
    const QString tmp = AtomicWrite::temporaryPathFor(path);
    // The temporary sits beside its target because a rename is atomic only within one file system.
    EXPECT_EQ(QFileInfo(tmp).absolutePath(), QFileInfo(path).absolutePath());
    EXPECT_EQ(QFileInfo(tmp).suffix(), "mov");
    // Names differ between calls even though the first file does not exist yet, so two writers of
    // one target do not collide.
    EXPECT_NE(tmp, AtomicWrite::temporaryPathFor(path));
    {
        // The inner scope closes the file, and so flushes Qt's buffer, before the commit renames
        // it.
        QFile f(tmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("movie bytes");
    }
    ASSERT_FALSE(AtomicWrite::commit(tmp, path));
    EXPECT_EQ(read(path), "movie bytes");
    EXPECT_FALSE(QFileInfo::exists(tmp));

    const QString abandoned = AtomicWrite::temporaryPathFor(path);
    {
        QFile f(abandoned);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half");
    }
    // Discarding removes only the temporary; the movie committed earlier keeps its bytes.
    AtomicWrite::discard(abandoned);
    EXPECT_EQ(entries(), QStringList({"tempmovie.mov"}));
    EXPECT_EQ(read(path), "movie bytes");
}

// The durable write of writers with their own descriptor: every byte, then flushed; a disk that
// takes no more is ENOSPC, never a short file reported as written.
TEST_F(AtomicWriteTest, DescriptorWritersWriteEveryByteAndFlushIt) {
    const QString path = folder + "/0000001.jpg";
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Several megabytes plus 7 odd bytes, 3145735 in all, so a lost tail or a partial write
    // changes the comparison.
    const QByteArray bytes(3 * 1024 * 1024 + 7, 'f');
    EXPECT_TRUE(AtomicWrite::writeAll(fd, bytes));
    EXPECT_TRUE(AtomicWrite::syncFile(fd));
    ::close(fd);
    EXPECT_EQ(read(path), bytes);
    EXPECT_TRUE(AtomicWrite::syncFile(path));
    EXPECT_FALSE(AtomicWrite::syncFile(folder + "/missing.jpg"));
    EXPECT_EQ(errno, ENOENT);

    // On Linux, writes to /dev/full fail with ENOSPC, which imitates a full disk without filling
    // one.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full on this machine";
    // Clears the ENOENT left by the missing-file check, so the value tested below comes from this
    // write.
    errno = 0;
    EXPECT_FALSE(AtomicWrite::writeAll(full, bytes));
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
}

// The message names just the file, not its folder.
TEST(AtomicWriteErrors, FullDiskIsSaidInPlainWords) {
    const Error e = AtomicWrite::errorFor(ENOSPC, "/some/where/0000042.jpg");
    EXPECT_EQ(e.code, ENOSPC);
    EXPECT_EQ(e.description, "There is not enough free disk space to save \"0000042.jpg\".");
}

} // namespace

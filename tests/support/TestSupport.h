#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

class QImage;
class QProcess;
class QWidget;

// Texts in failure messages as text (found by argument lookup, so it lives beside QString).
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace testsupport {

// The FRAMEDESK_HOME folder this test program runs in (fresh and empty at start).
QString homeDir();

// A path for a screenshot a test writes for a person to look at; kept out of the repository.
QString screenshotPath(const QString& name);

// Grabs a widget (after laying it out) to a PNG under the screenshot folder; returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);
// The pixels where the window on the screen (its backing store, as the paints so far left it)
// differs from the same window drawn afresh; both saved as PNGs to look at (name-on-screen,
// name-drawn). Only the paints Qt has asked for run first: stale pieces stay.
int stalePixels(QWidget* window, const QString& name);
// The window as its backing store holds it, once the paints Qt has asked for have run.
QImage windowOnScreen(QWidget* window);
// The pixels where two images differ (all of the larger one when their sizes differ).
int differingPixels(const QImage& a, const QImage& b);

// Path of a committed fixture file.
QString fixturePath(const QString& name);

// Runs the Qt event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Every file under folder (hidden ones too, in sub-folders), as sorted paths relative to it.
QStringList filesUnder(const QString& folder);

// Runs a query with the sqlite3 tool (a separate, read-only process) on the database at path
// and answers its output lines.
QStringList sqlite3(const QString& path, const QString& query);

// Starts program (a test's own build of the app) in its own home folder, offscreen (over the
// environment already set on app, else this process's), and waits up to
// timeoutMs for the first line it prints (a child says when it has reached the moment the test
// stops it at); answers that line, trimmed, or an empty one when none came.
QByteArray startAppAndReadFirstLine(QProcess& app, const QString& program, const QStringList& arguments,
                                    const QString& home, int timeoutMs = 120000);

// While it lives, folder permissions bind this process even when it runs as root (as in CI): the
// capabilities that let root write into a read-only folder are dropped from the calling thread and
// from the global thread pool's threads, which are started anew from it. A test of a read-only
// folder holds one; active() is false only when root cannot drop them (the test then skips).
class FolderPermissionsBind {
  public:
    FolderPermissionsBind();
    ~FolderPermissionsBind();
    FolderPermissionsBind(const FolderPermissionsBind&) = delete;
    FolderPermissionsBind& operator=(const FolderPermissionsBind&) = delete;

    bool active() const { return active_; }

  private:
    bool active_ = true;
    bool dropped_ = false;
};

} // namespace testsupport

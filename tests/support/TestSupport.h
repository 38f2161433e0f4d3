#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace testsupport {

// The FRAMEDESK_HOME folder this test program runs in (fresh and empty at start).
QString homeDir();

// A path for a screenshot a test writes for a person to look at; kept out of the repository.
QString screenshotPath(const QString& name);

// Grabs a widget (after laying it out) to a PNG under the screenshot folder; returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);

// Path of a committed fixture file.
QString fixturePath(const QString& name);

// Runs the Qt event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Every file under folder (hidden ones too, in sub-folders), as sorted paths relative to it.
QStringList filesUnder(const QString& folder);

// Runs a query with the sqlite3 tool (a separate, read-only process) on the database at path
// and answers its output lines.
QStringList sqlite3(const QString& path, const QString& query);

} // namespace testsupport

#pragma once

// A throw-away desktop for tests of hand-offs to other programs: fresh XDG_DATA_HOME and
// XDG_CONFIG_HOME, a folder first on PATH for stand-in programs (a recording xdg-email and web
// browser), and helpers that register a desktop application for a scheme or MIME type.
// Header-only. Main thread.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class ThrowAwayDesktop {
  public:
    ThrowAwayDesktop() {
        saved_ = {{"XDG_DATA_HOME", qgetenv("XDG_DATA_HOME")},
                  {"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME")},
                  {"PATH", qgetenv("PATH")}};
        for (const char* name : kBrowserEnvironment)
            saved_.append({name, qgetenv(name)});
        QDir(dir_.path()).mkpath(QStringLiteral("data/applications"));
        QDir(dir_.path()).mkpath(QStringLiteral("config"));
        QDir(dir_.path()).mkpath(QStringLiteral("bin"));
        QDir(dir_.path()).mkpath(QStringLiteral("record"));
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(dir_.path()).filePath(QStringLiteral("config")).toUtf8());
        qputenv("PATH", (binDir() + QLatin1Char(':')).toUtf8() + saved_[2].second);
    }
    ~ThrowAwayDesktop() {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    ThrowAwayDesktop(const ThrowAwayDesktop&) = delete;
    ThrowAwayDesktop& operator=(const ThrowAwayDesktop&) = delete;

    QString dataHome() const { return QDir(dir_.path()).filePath(QStringLiteral("data")); }
    QString binDir() const { return QDir(dir_.path()).filePath(QStringLiteral("bin")); }
    // Where the stand-ins write what they were given.
    QString recordDir() const { return QDir(dir_.path()).filePath(QStringLiteral("record")); }

    // A program first on PATH.
    bool addProgram(const QString& name, const QByteArray& script) const {
        QFile file(QDir(binDir()).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            return false;
        file.close();
        return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A stand-in xdg-email: its arguments go to record/args (one per NUL), its attachments are
    // copied into record/; it exits with the number in record/exit-code when that file exists.
    // The list appears whole (renamed into place after the copies), so a test that waits for it
    // never reads half of it.
    bool addStandInXdgEmail() const {
        const QByteArray script =
            "#!/bin/sh\n"
            "out='" +
            recordDir().toUtf8() +
            "'\n"
            ": > \"$out/args.part\"\n"
            "prev=\n"
            "for a in \"$@\"; do\n"
            "  printf '%s\\0' \"$a\" >> \"$out/args.part\"\n"
            "  if [ \"$prev\" = --attach ]; then cp -- \"$a\" \"$out/\"; fi\n"
            "  prev=\"$a\"\n"
            "done\n"
            "mv -f \"$out/args.part\" \"$out/args\"\n"
            "if [ -f \"$out/exit-code\" ]; then exit \"$(cat \"$out/exit-code\")\"; fi\n"
            "exit 0\n";
        return addProgram(QStringLiteral("xdg-email"), script);
    }
    QStringList recordedArguments() const {
        QFile file(QDir(recordDir()).filePath(QStringLiteral("args")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList args;
        for (const QByteArray& part : file.readAll().split('\0'))
            args.append(QString::fromUtf8(part));
        if (!args.isEmpty() && args.last().isEmpty())
            args.removeLast();
        return args;
    }

    // A stand-in web browser, the default for http and https: each address it is given is added
    // to record/browser (one a line; the file is renamed into place whole); then it waits the
    // seconds in record/browser-delay when that file exists, and exits with the number in
    // record/browser-exit when that file exists. xdg-open reaches it as it does on a desktop with
    // no session (no display, $BROWSER), so the stand-in's exit is xdg-open's answer.
    bool addStandInBrowser() const {
        const QByteArray out = recordDir().toUtf8();
        const QByteArray script =
            "#!/bin/sh\n"
            "out='" +
            out +
            "'\n"
            "{ cat \"$out/browser\" 2>/dev/null; printf '%s\\n' \"$1\"; } > \"$out/browser.part\"\n"
            "mv -f \"$out/browser.part\" \"$out/browser\"\n"
            "if [ -f \"$out/browser-delay\" ]; then sleep \"$(cat \"$out/browser-delay\")\"; fi\n"
            "if [ -f \"$out/browser-exit\" ]; then exit \"$(cat \"$out/browser-exit\")\"; fi\n"
            "exit 0\n";
        if (!addProgram(QStringLiteral("fd-browser"), script))
            return false;
        for (const char* name : kBrowserEnvironment)
            qunsetenv(name);
        qputenv("BROWSER", QDir(binDir()).filePath(QStringLiteral("fd-browser")).toUtf8());
        return addApplication(
            QStringLiteral("fd-browser"), QStringLiteral("Browser"), QStringLiteral("fd-browser %u"),
            {QStringLiteral("x-scheme-handler/http"), QStringLiteral("x-scheme-handler/https")});
    }
    // The addresses the stand-in browser was given, in order.
    QStringList browserAddresses() const {
        QFile file(QDir(recordDir()).filePath(QStringLiteral("browser")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The stand-in browser fails (exits with `code`) from now on; 0 opens again.
    bool setBrowserExit(int code) const {
        QFile file(QDir(recordDir()).filePath(QStringLiteral("browser-exit")));
        if (code == 0)
            return !file.exists() || file.remove();
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(code)) > 0;
    }

    // The stand-in browser answers only `seconds` after it was given an address; 0 at once.
    bool setBrowserDelay(int seconds) const {
        QFile file(QDir(recordDir()).filePath(QStringLiteral("browser-delay")));
        if (seconds == 0)
            return !file.exists() || file.remove();
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(seconds)) > 0;
    }

    // A desktop application `id`.desktop running `exec`, made default for the MIME types.
    bool addApplication(const QString& id, const QString& name, const QString& exec,
                        const QStringList& mimeTypes) const {
        QFile file(QDir(dataHome()).filePath(QStringLiteral("applications/%1.desktop").arg(id)));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QString text =
            QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nMimeType=%3;\n")
                .arg(name, exec, mimeTypes.join(QLatin1Char(';')));
        file.write(text.toUtf8());
        file.close();
        // What a package installation does: the MIME associations of the folder's applications.
        if (QProcess::execute(QStringLiteral("update-desktop-database"),
                              {QDir(dataHome()).filePath(QStringLiteral("applications"))}) != 0)
            return false;
        for (const QString& type : mimeTypes) {
            if (QProcess::execute(QStringLiteral("xdg-mime"),
                                  {QStringLiteral("default"), id + QStringLiteral(".desktop"), type}) != 0)
                return false;
        }
        return true;
    }

    // Takes the application and its associations away again.
    bool removeApplication(const QString& id) const {
        if (!QFile::remove(QDir(dataHome()).filePath(QStringLiteral("applications/%1.desktop").arg(id))))
            return false;
        if (QProcess::execute(QStringLiteral("update-desktop-database"),
                              {QDir(dataHome()).filePath(QStringLiteral("applications"))}) != 0)
            return false;
        const QString desktopFile = id + QStringLiteral(".desktop");
        for (const QString& folder : {QDir(dir_.path()).filePath(QStringLiteral("config")),
                                      QDir(dataHome()).filePath(QStringLiteral("applications"))}) {
            QFile list(QDir(folder).filePath(QStringLiteral("mimeapps.list")));
            if (!list.exists())
                continue;
            if (!list.open(QIODevice::ReadOnly))
                return false;
            QByteArray kept;
            for (const QByteArray& line : list.readAll().split('\n')) {
                if (!line.contains(desktopFile.toUtf8()))
                    kept += line + '\n';
            }
            list.close();
            if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write(kept) != kept.size())
                return false;
        }
        return true;
    }

  private:
    // What xdg-open reads to find the desktop's own opener; the stand-in browser clears them (and
    // sets BROWSER), the destructor puts them back.
    static constexpr const char* kBrowserEnvironment[] = {
        "BROWSER",         "DISPLAY",          "WAYLAND_DISPLAY",         "XDG_CURRENT_DESKTOP",
        "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"};
    QTemporaryDir dir_;
    QList<std::pair<const char*, QByteArray>> saved_;
};

} // namespace testsupport

#pragma once

// A throw-away desktop for tests of hand-offs to other programs: fresh XDG_DATA_HOME and
// XDG_CONFIG_HOME, a folder first on PATH for stand-in programs, and helpers that register a
// desktop application for a scheme or MIME type. Header-only. Main thread.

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
    QTemporaryDir dir_;
    QList<std::pair<const char*, QByteArray>> saved_;
};

} // namespace testsupport

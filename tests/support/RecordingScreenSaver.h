#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>

namespace testsupport {

// org.freedesktop.ScreenSaver as a desktop offers it, on a private session bus, recording the
// holds the app takes and gives back.
class RecordingScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
  public:
    QSet<uint> active;
    QStringList calls;

    // Owns the screen saver's name on the bus at `address` through a connection of its own.
    bool offer(const QString& address);
    void withdraw();
    std::string record() const { return calls.join(QLatin1Char('|')).toStdString(); }

  public slots:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);

  private:
    uint next_ = 1;
};

} // namespace testsupport

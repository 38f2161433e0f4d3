#pragma once

// Helpers of the share tests: real movie files, a share service double, the notices of the
// sharing dispatcher and mediator as they arrive. Header-only. Main thread.

#include "platform/foundation/NotificationCenter.h"
#include "sharing/share/SUShareServiceBase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <mutex>

namespace sharetest {

// A small QuickTime movie made by ffmpeg (MPEG-4 part 2 video, no audio).
inline bool makeMovie(const QString& path) {
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc=size=64x48:rate=10"), QStringLiteral("-t"),
                              QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), path}) ==
           0;
}

// A file of exactly `size` bytes.
inline bool makeFileOfSize(const QString& path, qint64 size, char fill = 'x') {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(1 << 20, fill);
    for (qint64 left = size; left > 0; left -= block.size())
        file.write(block.constData(), std::min<qint64>(left, block.size()));
    return file.size() == size;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A service whose reports the test makes.
class ServiceDouble : public SUShareServiceBase {
  public:
    bool answer = true;
    int starts = 0;
    int cancels = 0;
    SharingOperation lastOperation = SharingOperation::PhotosVideo;
    ShareOptions lastOptions;
    QUrl checkAddress;
    QString leavingNotice;
    bool start(SharingOperation operation, const ShareOptions& options) override {
        ++starts;
        lastOperation = operation;
        lastOptions = options;
        return answer;
    }
    QUrl appCheckAddress() const override { return checkAddress; }
    QString cancelledBeforeBeginningNotice() const override { return leavingNotice; }
    void started() { reportStarted(); }
    void complete() { reportComplete(); }
    void cancelled() { reportCancelled(); }
    void error(const Error& e) { reportError(e); }
    void cancelRequest() override {
        ++cancels;
        SUShareServiceBase::cancelRequest();
    }
};

// Every notice of the given names, in order, as "name" (any thread).
class NoticeLog {
  public:
    explicit NoticeLog(const QStringList& names) {
        for (const QString& name : names)
            NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [this](const Notification& n) {
                    std::lock_guard lock(mutex_);
                    names_.append(n.name);
                    infos_.append(n.userInfo);
                },
                this);
    }
    ~NoticeLog() { NotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names() const {
        std::lock_guard lock(mutex_);
        return names_;
    }
    QList<QVariantMap> infos() const {
        std::lock_guard lock(mutex_);
        return infos_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        names_.clear();
        infos_.clear();
    }

  private:
    mutable std::mutex mutex_;
    QStringList names_;
    QList<QVariantMap> infos_;
};

} // namespace sharetest

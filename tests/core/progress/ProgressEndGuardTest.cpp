// The scope guard every long job uses to end its progress on every way out.
#include "core/progress/ProgressEndGuard.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/NotificationCenter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Records the protocol notices one job posts.
class ProtocolLog {
  public:
    // Each subscription names the job's address as sender, so notices posted for another job never
    // reach the list. The last argument is the key under which the destructor removes all four
    // observers at once.
    explicit ProtocolLog(const void* job) {
        for (const QString& name :
             {ProgressEvent::BEGIN, ProgressEvent::UPDATE, ProgressEvent::END, ProgressEvent::CANCEL})
            NotificationCenter::defaultCenter().addObserver(
                name, job, [this](const Notification& n) { names << n.name; }, this);
    }
    // The handlers hold a pointer to this log, so they must be gone before it is.
    ~ProtocolLog() { NotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names;
};

// Stands for a job by its address alone; the value is never read.
int job;

// The guard is built before the begin notice, so its destructor covers both returns. With early
// set the log reads begin, end; otherwise begin, update, end.
void jobThatReturnsEarly(bool early) {
    ProgressEndGuard progress(&job);
    ProgressEvent::postBegin(&job);
    if (early)
        return;
    ProgressEvent::postStep(&job, 1, 1);
}

TEST(ProgressEndGuardTest, EndIsPostedOnEveryWayOut) {
    ProtocolLog log(&job);
    jobThatReturnsEarly(true);
    EXPECT_EQ(log.names, QStringList({"evtProgressBegin", "evtProgressEnd"}));
    log.names.clear();
    jobThatReturnsEarly(false);
    EXPECT_EQ(log.names, QStringList({"evtProgressBegin", "evtProgressUpdate", "evtProgressEnd"}));

    log.names.clear();
    // No begin is posted here, so the one notice expected comes from the guard's destructor while
    // the exception unwinds the block.
    EXPECT_THROW(
        {
            ProgressEndGuard progress(&job);
            throw std::runtime_error("disk full");
        },
        std::runtime_error);
    EXPECT_EQ(log.names, QStringList({"evtProgressEnd"}));
}

TEST(ProgressEndGuardTest, EachNoticeAtMostOnce) {
    ProtocolLog log(&job);
    {
        ProgressEndGuard progress(&job);
        // Two calls and then the destructor give three chances to post the end, and one notice
        // must come out.
        progress.end();
        progress.end();
        EXPECT_TRUE(progress.isFinished());
    }
    EXPECT_EQ(log.names, QStringList({"evtProgressEnd"}));

    log.names.clear();
    {
        ProgressEndGuard progress(&job);
        // A cancel also finishes the guard: the second cancel, the end() after it and the
        // destructor all stay silent.
        progress.cancelled();
        progress.cancelled();
        progress.end();
    }
    EXPECT_EQ(log.names, QStringList({"evtProgressCancelProcess"}));

    log.names.clear();
    {
        ProgressEndGuard progress(&job);
        progress.release();
    }
    EXPECT_TRUE(log.names.isEmpty());
}

TEST(ProgressEventTest, StepsCarryTheirLine) {
    QString line;
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::UPDATE, &job,
        [&](const Notification& n) {
            line = n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString;
        },
        &line);
    // The text is read straight after the post without running an event loop, so the observer has
    // to be called within postStep().
    ProgressEvent::postStep(&job, 12, 40);
    NotificationCenter::defaultCenter().removeObserver(&line);
    EXPECT_EQ(line, QStringLiteral("12 / 40"));
}

} // namespace

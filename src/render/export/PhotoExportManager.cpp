#include "render/export/PhotoExportManager.h"

#include "core/data/FolderBookmark.h"
#include "core/data/Snapshot.h"
#include "core/frames/FileMetadataHelper.h"
#include "core/global/GlobalFunctions.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PoolResult.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MIN_NUMBER_DIGITS = 7;
constexpr int MIN_COPY_DIGITS = 3;
// Beyond this many copies of one name the folder is taken to be unusable for the frame.
constexpr int MAX_COPIES = 100000;

std::mutex& chooserMutex() {
    static std::mutex m;
    return m;
}

PhotoExportManager::FolderChooser& chooserSlot() {
    static PhotoExportManager::FolderChooser chooser;
    return chooser;
}

std::mutex& faultMutex() {
    static std::mutex m;
    return m;
}

PhotoExportManager::WriteFault& faultSlot() {
    static PhotoExportManager::WriteFault fault;
    return fault;
}

// Writes `size` bytes at file offset `offset` (where the file ends) in chunks, starting the disk on
// each chunk as soon as it is written: the flush before the file's name then finds little left.
bool writeStartingWriteBack(int fd, const char* data, qint64 offset, qint64 size) {
    constexpr qint64 Chunk = 1 << 20;
    while (size > 0) {
        const qint64 n = std::min(size, Chunk);
        if (!AtomicWrite::writeAll(fd, data, n))
            return false;
        (void)::sync_file_range(fd, offset, n, SYNC_FILE_RANGE_WRITE);
        data += n;
        offset += n;
        size -= n;
    }
    return true;
}

QString folderName(const QUrl& folder) {
    return QFileInfo(QDir::cleanPath(folder.toLocalFile())).fileName();
}

// Every entry of the folder; none when it cannot be listed.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The names in the folder as a case-insensitive file system would see them.
QSet<QString> takenNames(const QStringList& entries) {
    QSet<QString> names;
    for (const QString& entry : entries)
        names.insert(entry.toLower());
    return names;
}

QString candidateName(const QString& plain, int copy) {
    if (copy == 0)
        return plain;
    return QStringLiteral("copy_%1_%2")
        .arg(QString::number(copy).rightJustified(MIN_COPY_DIGITS, QLatin1Char('0')), plain);
}

// Moves a finished file to its name unless that name exists: errno of the failure (EEXIST when
// the name is taken), 0 on success.
int placeWithoutReplacing(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // File systems without that flag: a hard link fails on an existing name as well.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK)
        return errno;
    // Neither is offered (some network and FAT folders): look, then move.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0)
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

// A frame whose original gives no picture: named by its number, with its own cause.
QString notExportedText(const QString& label, const std::optional<Error>& error) {
    const QString reason = error ? FileMetadataHelper::unreadableReason(*error) : QString();
    return reason.isEmpty() ? QStringLiteral("Frame %1 has no picture to export.").arg(label)
                            : QStringLiteral("Frame %1 was not exported: %2.").arg(label, reason);
}

// The "Errors Encountered" text of a job of `total` frames.
QString errorsMessage(const QStringList& errors, int total) {
    if (total > 1)
        return QStringLiteral("Errors were encountered while attempting to export %1 of %2 frames:\n\n %3")
            .arg(errors.size())
            .arg(total)
            .arg(errors.first());
    return QStringLiteral("Error encountered while attempting to export frame:\n\n") + errors.first();
}

// A bounded FIFO between two stages of one export job: put waits while it is full, take while it
// is empty and open; take answers none once it is closed and empty.
template <typename T> class Handoff {
  public:
    explicit Handoff(size_t capacity) : capacity_(capacity) {}

    void put(T item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return items_.size() < capacity_; });
        items_.push_back(std::move(item));
        lock.unlock();
        changed_.notify_all();
    }

    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !items_.empty() || closed_; });
        if (items_.empty())
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return item;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

  private:
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool closed_ = false;
};

} // namespace

// A frame's export bytes, read and given their metadata, waiting to be written.
struct PhotoExportManager::PreparedFrame {
    int index = 0;
    QString plain;
    QByteArray data;
    // Whether its picture decodes, found on the worker pool meanwhile (none: it does).
    PoolResult<std::optional<Error>> pictureProblem;
};

// A frame's file written whole under its hidden temporary (locked through `fd`), waiting to be
// flushed and named.
struct PhotoExportManager::WrittenFrame {
    int index = 0;
    int fd = -1;
    QString temporary;
    QString plain;
};

struct PhotoExportManager::Job {
    struct Frame {
        ManagedObjectID id;
        long long number = -1;
        QString extension;
        // Why the frame cannot be written, found before the job ran.
        QString problem;
    };
    QList<Frame> frames;
    std::shared_ptr<PersistentStoreCoordinator> store;
    QUrl folder;
    QString folderPath;
    Callback began;
    Callback completed;
    bool suppressErrorAlerts = false;
    std::atomic<bool> cancel{false};

    // The job's own thread while it runs, the main thread once it finished.
    QStringList errors;
    std::unique_ptr<ManagedObjectContext> context;
    bool cancelled = false;

    // Each frame's error, if any, set by the one stage that stopped it: joined in frame order
    // into `errors` at the end.
    std::vector<QString> frameErrors;
    // The names seen in the folder when the job began.
    QSet<QString> taken;
    bool namesToSync = false;
    // Reader -> writer: one frame's bytes wait at a time (memory stays flat). A frame the reader
    // could not read comes without data (its error set).
    Handoff<PreparedFrame> prepared{1};
};

// --- Registry and chooser ---

void PhotoExportManager::setFolderChooser(FolderChooser chooser) {
    std::lock_guard lock(chooserMutex());
    chooserSlot() = std::move(chooser);
}

PhotoExportManager::FolderChooser PhotoExportManager::folderChooser() {
    std::lock_guard lock(chooserMutex());
    return chooserSlot();
}

void PhotoExportManager::presentFolderChooser(ViewController* viewController, FolderCallback callback) {
    folderChooser()(viewController, std::move(callback));
}

// --- The three flows ---

void PhotoExportManager::chooseExternalTargetExportDirectoryAndBeginExportWithViewController(
    ViewController* viewController, const QList<Snapshot*>& snapshots, const QList<int>& snapshotIndexes,
    Callback exportBeganClosure, Callback exportCompleteClosure) {
    cancelExport_ = false;
    pendingJob_ = prepareJob(snapshots, snapshotIndexes, std::move(exportBeganClosure),
                             std::move(exportCompleteClosure), false);
    presentFolderChooser(viewController, [this](const QUrl& folder) {
        if (!folder.isEmpty())
            documentPicker(folder);
    });
}

void PhotoExportManager::documentPicker(const QUrl& didPickDocumentAtURL) {
    if (!pendingJob_)
        return;
    std::shared_ptr<Job> job = std::move(pendingJob_);
    startExportJob(std::move(job), didPickDocumentAtURL);
}

void PhotoExportManager::chooseExternalTargetExportDirectoryForLaterUseWithViewController(
    ViewController* viewController, FolderCallback chooseDirectoryForLaterClosure) {
    presentFolderChooser(viewController,
                         [closure = std::move(chooseDirectoryForLaterClosure)](const QUrl& folder) {
                             if (closure)
                                 closure(folder);
                         });
}

void PhotoExportManager::doPhotosExportWithUrl(const QUrl& url, const QList<Snapshot*>& snaps,
                                               const QList<int>& indexes, Callback completedClosure,
                                               bool suppressErrorAlerts) {
    startExportJob(prepareJob(snaps, indexes, {}, std::move(completedClosure), suppressErrorAlerts), url);
}

void PhotoExportManager::allowUserToReselectInaccessibleDirectory(const QString& name, ViewController*,
                                                                  FolderCallback chooseDirectoryClosure) {
    // Cancelling the picker keeps the stored folder: it may only be unplugged for now. Only
    // "TURN OFF AUTO SAVE" hands back none. The picker rises over the app's window: the screen
    // that asked may be gone by the time the user answers.
    UserAlerts::ask(QStringLiteral("/") + name + UNREACHABLE_TITLE_SUFFIX, UNREACHABLE_MESSAGE,
                    {RESELECT_DIRECTORY, TURN_OFF_AUTO_SAVE}, [this, chooseDirectoryClosure](int index) {
                        if (index == 1) {
                            if (chooseDirectoryClosure)
                                chooseDirectoryClosure(QUrl());
                            return;
                        }
                        chooseExternalTargetExportDirectoryForLaterUseWithViewController(
                            nullptr, [chooseDirectoryClosure](const QUrl& folder) {
                                if (!folder.isEmpty() && chooseDirectoryClosure)
                                    chooseDirectoryClosure(folder);
                            });
                    });
}

// --- Held folder access ---

bool PhotoExportManager::manuallyAccessURLWithUrl(const QUrl& url) {
    if (currentDirectoryURLWasManuallySecurityScopeAccessed_.load())
        return true;
    // Held only once the folder answered: a shoot that could not open it lets each save check
    // again, so a folder that comes back is used.
    if (!FolderBookmark::isAccessible(url)) {
        UserAlerts::post(ACCESS_ERROR_TITLE, ACCESS_ERROR_MESSAGE + folderName(url));
        return false;
    }
    currentDirectoryURLWasManuallySecurityScopeAccessed_ = true;
    return true;
}

void PhotoExportManager::manuallyRelinquishURLAccessWithUrl(const QUrl&) {
    currentDirectoryURLWasManuallySecurityScopeAccessed_ = false;
}

// --- Cancel and errors ---

void PhotoExportManager::setCancelExport(bool cancel) {
    std::lock_guard lock(mutex_);
    cancelExport_ = cancel;
    if (cancel)
        for (const std::shared_ptr<Job>& job : runningJobs_)
            job->cancel = true;
}

QStringList PhotoExportManager::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

// --- Names ---

bool PhotoExportManager::isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

std::optional<QString> PhotoExportManager::fileNameForFrame(long long number, const QString& extension,
                                                            const QSet<QString>& taken) {
    const QString ext = extension.toLower();
    if (number < 0 || !isPlainFileName(ext))
        return std::nullopt;
    const QString plain =
        QString::number(number).rightJustified(MIN_NUMBER_DIGITS, QLatin1Char('0')) + QLatin1Char('.') + ext;
    for (int copy = 0; copy <= MAX_COPIES; ++copy) {
        const QString name = candidateName(plain, copy);
        if (!taken.contains(name))
            return name;
    }
    return std::nullopt;
}

bool PhotoExportManager::isExportTemporaryName(const QString& name) {
    // The temporary of a frame's plain name (AtomicWrite::temporaryPathFor); earlier versions
    // wrote through a second temporary of that one, hence the optional second dot and suffix.
    static const QRegularExpression pattern(
        QStringLiteral("^\\.\\.?[0-9]{7,}-tmp[0-9a-z]{1,8}(-tmp[0-9a-z]{1,8})?\\.(jpg|heic|tiff|dng)$"));
    return pattern.match(name).hasMatch();
}

void PhotoExportManager::setWriteFaultForTesting(WriteFault fault) {
    std::lock_guard lock(faultMutex());
    faultSlot() = std::move(fault);
}

// --- The export job ---

std::shared_ptr<PhotoExportManager::Job> PhotoExportManager::prepareJob(const QList<Snapshot*>& snapshots,
                                                                        const QList<int>& numbers,
                                                                        Callback began, Callback completed,
                                                                        bool suppressErrorAlerts) {
    auto job = std::make_shared<Job>();
    job->began = std::move(began);
    job->completed = std::move(completed);
    job->suppressErrorAlerts = suppressErrorAlerts;
    for (int i = 0; i < snapshots.size(); ++i) {
        Job::Frame frame;
        frame.number = i < numbers.size() ? numbers.at(i) : -1;
        const QString label = frame.number >= 0 ? QString::number(frame.number) : QString::number(i + 1);
        Snapshot* snapshot = snapshots.at(i);
        if (snapshot == nullptr) {
            frame.problem = QStringLiteral("Frame %1 no longer exists.").arg(label);
        } else {
            frame.id = snapshot->objectID();
            frame.extension = snapshot->getFileExentsionForOriginal();
            ManagedObjectContext* context = snapshot->managedObjectContext();
            if (!job->store && context && context->persistentStoreCoordinator())
                job->store = context->persistentStoreCoordinator()->shared_from_this();
            if (frame.id.isNull() || frame.id.isTemporaryID() || !context)
                frame.problem = QStringLiteral("Frame %1 has not been saved yet.").arg(label);
            else if (frame.number < 0)
                frame.problem = QStringLiteral("Frame %1 has no frame number.").arg(label);
        }
        job->frames.append(frame);
    }
    return job;
}

void PhotoExportManager::startExportJob(std::shared_ptr<Job> job, const QUrl& folder) {
    job->folder = folder;
    job->folderPath = folder.isLocalFile() ? QDir::cleanPath(folder.toLocalFile()) : QString();
    {
        std::lock_guard lock(mutex_);
        errors_.clear();
        cancelExport_ = false;
        runningJobs_.append(job);
    }
    Dispatch::global([this, job] { runExportJob(job); });
}

void PhotoExportManager::forgetJob(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(mutex_);
    runningJobs_.removeAll(job);
}

void PhotoExportManager::runExportJob(const std::shared_ptr<Job>& job) {
    const int total = int(job->frames.size());
    if (!folderAccessIsHeld() && !FolderBookmark::isAccessible(job->folder)) {
        if (job->suppressErrorAlerts) {
            // The caller tells the user itself (a timed shoot alerts once at its start and
            // counts the frames not saved): the failure is the job's error, its completion runs.
            job->errors.append(ACCESS_ERROR_MESSAGE + folderName(job->folder));
            Dispatch::main([this, job] { finishJob(job); });
            return;
        }
        // Nothing is written and nobody hears of the job beyond this alert.
        UserAlerts::post(ACCESS_ERROR_TITLE + (total > 1 ? QStringLiteral("s") : QString()),
                         ACCESS_ERROR_MESSAGE + folderName(job->folder));
        forgetJob(job);
        return;
    }
    if (job->began)
        Dispatch::main(job->began);
    QStringList entries = folderEntries(job->folderPath);
    removeAbandonedTemporaries(job->folderPath, entries);
    job->taken = takenNames(entries);
    job->frameErrors.resize(size_t(total));
    if (job->store)
        job->context = job->store->newBackgroundContext();
    // The reader reads the next frame and writes its metadata while this thread writes, flushes
    // and names the one before. Writing itself stays one frame at a time, each named before the
    // next one's step: what a step or a cancel finds in the folder is what the frames before it
    // left, and a folder that changes midway holds no file written ahead.
    std::atomic<bool> stopReading{false};
    std::thread reader;
    if (total > 1)
        reader = std::thread([this, job, total, &stopReading] {
            for (int i = 0; i < total && !stopReading.load(); ++i)
                job->prepared.put(prepareFrame(*job, i).value_or(PreparedFrame{i, {}, {}, {}}));
            job->prepared.close();
        });
    for (int i = 0; i < total; ++i) {
        if (job->cancel.load()) {
            job->cancelled = true;
            break;
        }
        ProgressEvent::postStep(this, i + 1, total);
        std::optional<PreparedFrame> frame =
            reader.joinable() ? job->prepared.take().value_or(PreparedFrame{}) : prepareFrame(*job, i);
        if (frame && !frame->data.isEmpty() && frame->pictureProblem.valid()) {
            // A picture that does not decode is no picture: never written.
            if (const std::optional<Error> damaged = frame->pictureProblem.get()) {
                job->frameErrors[size_t(frame->index)] =
                    notExportedText(QString::number(job->frames.at(frame->index).number), damaged);
                continue;
            }
        }
        if (frame && !frame->data.isEmpty())
            if (std::optional<WrittenFrame> written = writePrepared(*job, std::move(*frame)))
                nameFrame(*job, *written);
    }
    if (reader.joinable()) {
        stopReading = true;
        // Frees the reader if it waits to hand over a frame that will not be written.
        while (job->prepared.take()) {
        }
        reader.join();
    }
    for (QString& error : job->frameErrors)
        if (!error.isEmpty())
            job->errors.append(std::move(error));
    job->frameErrors.clear();
    // Each file is flushed before its name; the names are flushed once per job, before the
    // completion reports them (a deletion after export only follows that report).
    if (job->namesToSync)
        AtomicWrite::syncFolder(job->folderPath);
    job->context.reset();
    Dispatch::main([this, job] { finishJob(job); });
}

std::optional<PhotoExportManager::PreparedFrame> PhotoExportManager::prepareFrame(Job& job, int index) {
    const Job::Frame& frame = job.frames.at(index);
    QString& error = job.frameErrors[size_t(index)];
    if (!frame.problem.isEmpty()) {
        error = frame.problem;
        return std::nullopt;
    }
    const QString label = QString::number(frame.number);
    Error readError;
    auto* snapshot = job.context
                         ? dynamic_cast<Snapshot*>(job.context->existingObjectWithID(frame.id, &readError))
                         : nullptr;
    if (snapshot == nullptr) {
        error = QStringLiteral("Frame %1 could not be read: %2").arg(label, readError.description);
        return std::nullopt;
    }
    // Its picture is decoded on the worker pool, beside the reading of the next frames.
    MetadataWriteResult content = FileMetadataHelper::retrieveImageDataForExportWithSnapshot(
        snapshot, FileMetadataHelper::DecodeCheck::Later);
    job.context->refreshObject(snapshot, false);
    if (content.data.isEmpty()) {
        error = notExportedText(label, content.error);
        return std::nullopt;
    }
    const std::optional<QString> plain = fileNameForFrame(frame.number, frame.extension, {});
    if (!plain) {
        error = QStringLiteral("Frame %1 cannot be given a file name.").arg(label);
        return std::nullopt;
    }
    PoolResult<std::optional<Error>> pictureProblem(
        [data = content.data] { return FileMetadataHelper::checkPictureDecodes(data); });
    return PreparedFrame{index, *plain, std::move(content.data), std::move(pictureProblem)};
}

std::optional<PhotoExportManager::WrittenFrame> PhotoExportManager::writePrepared(Job& job,
                                                                                  PreparedFrame frame) {
    const QString plainPath = job.folderPath + QLatin1Char('/') + frame.plain;
    WrittenFrame written{frame.index, -1, {}, frame.plain};
    written.fd = writeTemporary(plainPath, frame.data, &written.temporary);
    if (written.fd < 0) {
        // Said of the frame's own name, not of the hidden temporary one.
        job.frameErrors[size_t(frame.index)] = AtomicWrite::errorFor(errno, plainPath).description;
        return std::nullopt;
    }
    return written;
}

void PhotoExportManager::nameFrame(Job& job, const WrittenFrame& written) {
    const Job::Frame& frame = job.frames.at(written.index);
    QString& error = job.frameErrors[size_t(written.index)];
    const QString label = QString::number(frame.number);
    const QString temporary = written.temporary;
    // The lock on the temporary lasts until it has its name or is gone.
    const auto release = qScopeGuard([this, &written] {
        ::close(written.fd);
        std::lock_guard lock(mutex_);
        liveTemporaries_.remove(written.temporary);
    });
    // Whole on disk before it has a name: a frame reported exported may be deleted at once.
    if (!AtomicWrite::syncFile(written.fd)) {
        error = AtomicWrite::errorFor(errno, job.folderPath + QLatin1Char('/') + written.plain).description;
        AtomicWrite::discard(temporary);
        return;
    }

    for (int copy = 0; copy <= MAX_COPIES; ++copy) {
        const QString name = candidateName(written.plain, copy);
        if (job.taken.contains(name))
            continue;
        const QString path = job.folderPath + QLatin1Char('/') + name;
        if (!isPlainFileName(name) || QFileInfo(QDir::cleanPath(path)).absolutePath() != job.folderPath) {
            AtomicWrite::discard(temporary);
            error = QStringLiteral("The file name \"%1\" is not allowed.").arg(name);
            return;
        }
        const int result = placeWithoutReplacing(temporary, path);
        if (result == 0) {
            job.namesToSync = true;
            return;
        }
        if (result != EEXIST) {
            AtomicWrite::discard(temporary);
            fdWarn("export",
                   QStringLiteral("cannot name the exported frame %1: errno %2").arg(path).arg(result));
            error = AtomicWrite::errorFor(result, path).description;
            return;
        }
    }
    AtomicWrite::discard(temporary);
    error =
        QStringLiteral("There is no free file name left for frame %1 in \"%2\".").arg(label, job.folderPath);
}

int PhotoExportManager::writeTemporary(const QString& plainPath, const QByteArray& data, QString* temporary) {
    WriteFault fault;
    {
        std::lock_guard lock(faultMutex());
        fault = faultSlot();
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = AtomicWrite::temporaryPathFor(plainPath);
        const QByteArray native = QFile::encodeName(candidate);
        {
            std::lock_guard lock(mutex_);
            liveTemporaries_.insert(candidate);
        }
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            const int err = errno;
            {
                std::lock_guard lock(mutex_);
                liveTemporaries_.remove(candidate);
            }
            if (err == EEXIST)
                continue;
            errno = err;
            return -1;
        }
        // Held until the file has its name: the next export's clean-up (of this process or
        // another) leaves a locked temporary alone.
        (void)::flock(fd, LOCK_EX);
        const qint64 half = data.size() / 2;
        bool written = writeStartingWriteBack(fd, data.constData(), 0, half);
        if (written && fault) {
            if (const int injected = fault(QFileInfo(plainPath).fileName())) {
                errno = injected;
                written = false;
            }
        }
        written = written && writeStartingWriteBack(fd, data.constData() + half, half, data.size() - half);
        if (!written) {
            const int err = errno;
            ::unlink(native.constData());
            ::close(fd);
            {
                std::lock_guard lock(mutex_);
                liveTemporaries_.remove(candidate);
            }
            errno = err;
            return -1;
        }
        *temporary = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void PhotoExportManager::removeAbandonedTemporaries(const QString& folder, const QStringList& entries) {
    for (const QString& name : entries) {
        if (!isExportTemporaryName(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        {
            std::lock_guard lock(mutex_);
            if (liveTemporaries_.contains(path))
                continue;
        }
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        // Only a plain file that no writer holds, still under that name.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(native.constData(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino && ::unlink(native.constData()) == 0)
            fdLog("export", QStringLiteral("removed %1, left by an export that was stopped").arg(path));
        ::close(fd);
    }
}

void PhotoExportManager::finishJob(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard lock(mutex_);
        errors_ = job->errors;
        runningJobs_.removeAll(job);
    }
    ProgressEvent::postEnd(this);
    if (!job->cancelled && job->completed)
        job->completed();
    if (!job->errors.isEmpty() && !job->suppressErrorAlerts)
        GlobalFunctions::sendUserAlertWithTitle(ERRORS_TITLE,
                                                errorsMessage(job->errors, int(job->frames.size())));
    for (const QString& error : job->errors)
        fdWarn("export", error);
}

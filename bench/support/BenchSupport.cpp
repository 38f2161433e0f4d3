/*
 * Gives the benchmarks a scratch store with a model on top, repeatable test pictures, and ways to
 * time work and run outside programs. openFrameStore comes first, as it creates the context that
 * startModel and newProject work on; it also sets the storage path for project files, and
 * startModel sets the application hooks, both for the whole process. Outside programs go through
 * QProcess where only success counts, and through posix_spawnp and wait4 in runChild where CPU
 * time and memory are wanted. Memory peaks are read from /proc, so those parts depend on Linux.
 */
#include "BenchSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/StoreCatalogue.h"
#include "core/global/GlobalFunctions.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QUuid>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

// POSIX leaves this declaration to the program. runChild hands it on so that the child gets the
// same environment.
extern char** environ;

namespace benchsupport {

// Takes a copy, so sorting leaves the caller's rounds in their order. It needs at least one value;
// for an even count it returns the upper of the two middle ones, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsOf(const std::function<void()>& work) {
    // The steady clock is not moved by changes to the system time, so a span cannot come out
    // negative.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

QByteArray photoLikeJPEG(int seed, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    // Everything random below comes from this one generator, so a seed repeats its picture. Adding
    // or moving a draw changes all that follow it, and with them the file sizes.
    QRandomGenerator random{quint32(seed)};
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 120, 230));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 200, 90));
    QPainter painter(&image);
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), random.bounded(255), random.bounded(255), 180));
        painter.setPen(Qt::NoPen);
        // The centre lies inside the picture and the radii run from 40 to 599, so on small
        // pictures many shapes show only as an edge or a tint.
        painter.drawEllipse(QPointF(random.bounded(size.width()), random.bounded(size.height())),
                            random.bounded(40, 600), random.bounded(40, 600));
    }
    // Painting has to be finished before the pixels are changed directly through scanLine.
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // bounded(13) gives 0 to 12, so n runs from -6 to 6. The same n goes to all three
            // channels, which alters brightness more than colour, and clamping turns 253 + 6 into
            // 255 instead of letting it wrap.
            const int n = int(random.bounded(13)) - 6;
            const QRgb p = row[x];
            row[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                          std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    Result<QByteArray> bytes = ImageCodec::encodeJPEG(image, 0.92);
    // A failed encoding comes back as an empty array, with no message.
    return bytes ? *bytes : QByteArray();
}

std::unique_ptr<ManagedObjectContext> openFrameStore(const QString& folder) {
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    if (!coordinator->addPersistentStore(QDir(folder).filePath(QStringLiteral("FrameDesk1.sqlite")),
                                         &error)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(error.description));
        return nullptr;
    }
    Project::setBaseBathForFileStorage(QDir(folder).filePath(QStringLiteral("allprojectfiles")));
    return std::make_unique<ManagedObjectContext>(coordinator);
}

Model* startModel(ManagedObjectContext& context) {
    GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
    // The hook keeps a reference, so the context must outlive whatever may still call it. Starting
    // from the current hooks leaves the others as they were.
    hooks.managedObjectContext = [&context] { return &context; };
    GlobalFunctions::setHooks(hooks);
    Model* model = Model::sharedModel();
    model->initialize(&context);
    return model;
}

Project* newProject(ManagedObjectContext& context, int number) {
    auto* project = context.insertNewObject<Project>(Project::ENTITY);
    project->setName(QStringLiteral("bench %1").arg(number));
    project->setUniqueID(QUuid::createUuid().toString(QUuid::WithoutBraces));
    project->setContext(&context);
    context.save();
    return project;
}

namespace {

bool runVips(const QStringList& arguments, bool singleThread) {
    QProcess process;
    if (singleThread) {
        // setProcessEnvironment replaces the whole environment, so the copy starts from the
        // system's; otherwise the child would lose PATH and the rest.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral("vipsthumbnail"), arguments);
    // An exit code means something only after a normal exit, so a crash is tested for separately.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "vipsthumbnail failed: %s\n", process.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

bool vipsPreviews(const QStringList& files, const QString& folder, QSize size, bool singleThread) {
    // A size of 160 by 120 becomes "160x120". The %s is left for vipsthumbnail, which puts in each
    // input's base name, and the bracketed part is its option for the JPEG quality.
    return runVips(QStringList{QStringLiteral("-s"),
                               QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                               QStringLiteral("-o"), folder + QStringLiteral("/%s_preview.jpg[Q=90]")} +
                       files,
                   singleThread);
}

bool vipsThumbnails(const QStringList& files, const QString& folder, int side, bool singleThread) {
    // Both places are marked %1, so one arg call fills them: 80 gives "80x80".
    return runVips(QStringList{QStringLiteral("-s"), QStringLiteral("%1x%1").arg(side), QStringLiteral("-m"),
                               QStringLiteral("centre"), QStringLiteral("-o"),
                               folder + QStringLiteral("/%s_thumbnail.jpg[Q=90]")} +
                       files,
                   singleThread);
}

static double cpuSecondsOf(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSecondsOf(usage);
}

ChildRun runChild(const QString& program, const QStringList& arguments) {
    ChildRun run;
    // Errors go to a file and not a pipe: the loop below does not read while it waits, and a full
    // pipe would block the child.
    QTemporaryFile errors;
    if (!errors.open())
        return run;
    // argv holds only pointers into these arrays, so the list is completed first and must stay
    // unchanged until the spawn has returned.
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& bytes : storage)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors.handle(), STDERR_FILENO);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // The result is itself the error number, zero for success; errno is not the place to look.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.errorOutput = QByteArray("cannot start ") + storage[0];
        return run;
    }
    // The child's own peak (VmHWM of its image after exec), read while it runs: its rusage would
    // also count the memory of this process, which it shared until exec.
    const QString statusPath = QStringLiteral("/proc/%1/status").arg(pid);
    int status = 0;
    long peakKilobytes = 0;
    struct rusage usage {};
    for (;;) {
        // With WNOHANG the call returns 0 while the child still runs, and the loop goes on. On the
        // child's end it collects it and fills in status and the usage of this one child, not a
        // sum over earlier children.
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        // Opened anew each time to get current figures. Once the child has ended there is no VmHWM
        // line left, so the largest value seen so far stands; a child that ends before the first
        // look reports 0.
        QFile file(statusPath);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    peakKilobytes =
                        std::max(peakKilobytes, line.mid(6).trimmed().split(' ').value(0).toLong());
        }
        // The end is noticed only after a pause, so the wall time can come out up to about 20 ms
        // too long.
        usleep(20000);
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    // Whole megabytes, rounded down: 204,800 kB gives 200, and 1,023 kB gives 0.
    run.peakMegabytes = peakKilobytes / 1024;
    run.cpuSeconds = cpuSecondsOf(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The child wrote through a duplicate of this descriptor and so moved the shared position to
    // the end; without going back nothing would be read.
    errors.seek(0);
    run.errorOutput = errors.readAll();
    return run;
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Waits without a limit, unlike runVips, because callers may start long jobs such as a package
    // installation.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return false;
    }
    return true;
}

void settleDisk() {
    // The answer is not used: if sync fails, its message is printed and the bench goes on.
    run(QStringLiteral("sync"), {});
}

bool writePlainFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // WriteOnly empties a file that already exists, so old content does not remain behind shorter
    // new bytes.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

long peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The fallback when /proc gives no VmHWM line. Linux reports ru_maxrss in kilobytes too, hence
    // the same division.
    return usage.ru_maxrss / 1024;
}

bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // QFile buffers the byte, so a refusal by the kernel shows only at flush; without it the
    // function could answer true for a peak that was not reset.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush();
}

} // namespace benchsupport

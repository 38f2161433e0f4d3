#pragma once

// What the benchmarks share: a frame store in a scratch folder, projects in it, photo-like JPEG
// originals, the median of a run's rounds, timing, a peer program run with its time and peak
// memory, and vipsthumbnail as the peer that makes the previews and thumbnails.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class ManagedObjectContext;
class Model;
class Project;

namespace benchsupport {

double median(std::vector<double> values);
// Milliseconds the work took.
double millisecondsOf(const std::function<void()>& work);
// Something like a photo of the given size (soft gradients, shapes with edges, sensor-like
// grain) as a JPEG at quality 0.92; each seed gives another picture.
QByteArray photoLikeJPEG(int seed, QSize size);

// The app's store "FrameDesk1.sqlite" in folder, with the frame files under folder/allprojectfiles;
// null (the reason on stderr) when it cannot be opened.
std::unique_ptr<ManagedObjectContext> openFrameStore(const QString& folder);
// The app's model on context, wired as the app wires it (context is the main context) and
// initialised.
Model* startModel(ManagedObjectContext& context);
// A new saved project "bench <number>" in context.
Project* newProject(ManagedObjectContext& context, int number);

// vipsthumbnail making "<name>_preview.jpg" (fitting size) and "<name>_thumbnail.jpg" (side x side,
// cropped to the centre) at quality 90 into folder: one call over all files, so its start-up is
// shared by every file. libvips uses a thread per core unless singleThread (VIPS_CONCURRENCY=1).
// False (the tool's message on stderr) when it fails.
bool vipsPreviews(const QStringList& files, const QString& folder, QSize size, bool singleThread = false);
bool vipsThumbnails(const QStringList& files, const QString& folder, int side, bool singleThread = false);

// One run of an outside program: wall time, CPU time, exit, its own peak resident memory (its
// VmHWM, read every 20 ms while it runs) and what it wrote on stderr.
struct ChildRun {
    bool ok = false; // started and exited with 0
    double seconds = 0;
    double cpuSeconds = 0; // user + system time of the child and what it waited for
    long peakMegabytes = 0;
    QByteArray errorOutput;
};
// Runs program (looked up on PATH) with arguments; stdout goes to /dev/null.
ChildRun runChild(const QString& program, const QStringList& arguments);

// Runs program (looked up on PATH) to its end; a failure prints its error output and answers false.
bool run(const QString& program, const QStringList& arguments);
// Dirty pages of earlier steps are written out before a step is timed.
void settleDisk();
// Writes bytes to path whole, making its folder first.
bool writePlainFile(const QString& path, const QByteArray& bytes);

// User + system time of this process so far, every thread.
double processCpuSeconds();

// This process's peak resident memory since the last resetPeakMemory() (VmHWM), in MB.
long peakMegabytes();
// Starts a new peak (Linux: clear_refs 5); false where the kernel does not allow it.
bool resetPeakMemory();

} // namespace benchsupport

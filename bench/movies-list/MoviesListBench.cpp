// Building the rows of the rendered-movies list: 20 movies (10 at 1080p, 10 at 4K), each row's
// thumbnail (the upright picture at 1 s, centre-cropped to 300 x 300), duration, size and date,
// built by the list as the screen builds them (VideosTable::updateTableData on the main thread),
// side by side in one run with the ffmpeg command line making the same 300 x 300 crops:
//   ffmpeg -ss 1 -i <movie> -frames:v 1 -vf crop=S:S,scale=300:300 <crop>.png
// Prints the time per movie of each and the ratio (target: the list faster than ffmpeg).
#include "BenchSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/global/DeviceProfile.h"
#include "platform/store/ManagedObjectContext.h"
#include "render/movies/MovieRows.h"
#include "render/movies/VideosTable.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// The loop index also serves as makeMovie's seed, giving hues of seed * 36 degrees: 0, 36, ...
// 324. An eleventh movie would land on 360, the same colours as seed 0.
constexpr int MoviesPerSize = 10;
constexpr int Rounds = 3;

struct MovieSize {
    // Becomes the start of the file name, so it must differ between entries: makeMovie would
    // otherwise find the other size's file and reuse it.
    const char* name;
    int width;
    int height;
};
// The heading printed by main names these two sizes in its text, so a change here needs that line
// changed as well.
const MovieSize Sizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};

// A 3-second, 30 FPS H.264 movie of moving test patterns (each seed another pattern).
bool makeMovie(const QString& path, const MovieSize& size, int seed) {
    // Movies survive from one run to the next, and size alone decides reuse (a missing file has
    // size 0). After changing the pattern or the encoder settings, delete the old files or they
    // stay in use.
    if (QFileInfo(path).size() > 0)
        return true;
    // Seed 3 at 4K gives testsrc2=size=3840x2160:rate=30:duration=3,hue=h=108.
    const QString source = QStringLiteral("testsrc2=size=%1x%2:rate=30:duration=3,hue=h=%3")
                               .arg(size.width)
                               .arg(size.height)
                               .arg(seed * 36);
    const benchsupport::ChildRun run = benchsupport::runChild(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), source, QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    if (!run.ok)
        std::fprintf(stderr, "ffmpeg could not make %s: %s\n", qPrintable(path), run.errorOutput.constData());
    return run.ok;
}

} // namespace

// Makes or reuses the movies, places them in a fresh project's folder, then times both sides for
// each round. Results are checked outside the timed calls. Setup and check failures return 1; a
// missed target still returns 0.
int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first. An
    // empty value counts as unset.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Declared before the application, store and table so that it is destroyed after them, while
    // their files are still in place.
    QTemporaryDir home;
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());
    QApplication app(argc, argv);

    const QString data = QStringLiteral(FRAMEDESK_BENCH_DATA_DIR);
    QDir().mkpath(data);
    QStringList movies;
    for (const MovieSize& size : Sizes)
        for (int i = 0; i < MoviesPerSize; ++i) {
            const QString path = QStringLiteral("%1/%2-%3.mov").arg(data, QLatin1String(size.name)).arg(i);
            if (!makeMovie(path, size, i))
                return 1;
            movies.append(path);
        }

    // A project whose movie folder holds the 20 movies (hard links, else copies).
    std::unique_ptr<ManagedObjectContext> context = benchsupport::openFrameStore(home.path());
    if (!context)
        return 1;
    Model* model = benchsupport::startModel(*context);
    Project* project = benchsupport::newProject(*context, 1);
    model->setCurrentProject(project);
    const QString folder = ProjectFolders::exportedVideosFolder(project->uniqueID());
    QDir().mkpath(folder);
    for (const QString& movie : movies) {
        // The folder comes from the project's own id, which is why the project must exist and be
        // current before the movies are placed.
        const QString target = folder + QLatin1Char('/') + QFileInfo(movie).fileName();
        if (!QFile::link(movie, target) && !QFile::copy(movie, target)) {
            std::fprintf(stderr, "cannot place %s\n", qPrintable(movie));
            return 1;
        }
    }

    const double scale = DeviceProfile::current().scale;
    // The same whole number of pixels goes into the heading and into ffmpeg's scale filter.
    const int side = int(MovieRows::THUMB_SIDE_POINTS * scale);
    std::printf("movies-list: %d movies (%d at 1080p, %d at 4K, 3 s each), thumbnails %dx%d\n",
                int(movies.size()), MoviesPerSize, MoviesPerSize, side, side);

    VideosTable table;
    // Loading the view here keeps its cost out of the first timed round.
    table.loadViewIfNeeded();
    std::vector<double> listMs;
    std::vector<double> ffmpegMs;
    QTemporaryDir crops;
    for (int round = 0; round < Rounds; ++round) {
        // One sample covers the whole list; the division by the number of movies comes after the
        // median.
        listMs.push_back(benchsupport::millisecondsOf([&] { table.updateTableData(); }));
        // A list that dropped movies would look faster than it is, so a wrong row count ends the
        // run.
        if (table.files().size() != movies.size()) {
            std::fprintf(stderr, "the list built %d rows of %d\n", int(table.files().size()),
                         int(movies.size()));
            return 1;
        }
        double total = 0;
        for (const QString& movie : movies) {
            const QString crop = QStringLiteral("%1/%2.png").arg(crops.path(), QFileInfo(movie).baseName());
            // The quotes keep the comma inside min(iw,ih) from ending the crop filter. A 3840 x
            // 2160 movie is cut to its central 2160 x 2160 before scaling. -ss ahead of -i seeks
            // in the input instead of decoding and discarding the first second.
            const benchsupport::ChildRun run = benchsupport::runChild(
                QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-ss"),
                 QStringLiteral("1"), QStringLiteral("-i"), movie, QStringLiteral("-frames:v"),
                 QStringLiteral("1"), QStringLiteral("-vf"),
                 QStringLiteral("crop='min(iw,ih)':'min(iw,ih)',scale=%1:%1").arg(side), crop});
            if (!run.ok) {
                std::fprintf(stderr, "ffmpeg failed on %s: %s\n", qPrintable(movie),
                             run.errorOutput.constData());
                return 1;
            }
            total += run.seconds * 1000.0;
        }
        ffmpegMs.push_back(total);
    }
    // Rows holding the placeholder picture would also be quick to build. The comparison is by
    // pixels and looks at the rows left by the last round.
    for (const QVariantMap& row : table.files())
        if (row.value(MovieRows::KEY_THUMB).value<QImage>() == MovieRows::missingFrameImage(scale)) {
            std::fprintf(stderr, "no thumbnail for %s\n",
                         qPrintable(row.value(MovieRows::KEY_PATH).toString()));
            return 1;
        }

    // A median round of 600 ms over 20 movies gives 30 ms per movie; with ffmpeg at 60 ms the
    // ratio printed below is 2.00.
    const double list = benchsupport::median(listMs) / double(movies.size());
    const double peer = benchsupport::median(ffmpegMs) / double(movies.size());
    std::printf("  list (rows built on the main thread): %7.1f ms per movie\n", list);
    std::printf("  ffmpeg -ss 1 ... crop,scale (a run):   %7.1f ms per movie\n", peer);
    std::printf("  ratio ffmpeg / list: %.2f (target: above 1)\n", peer / list);
    return 0;
}

// The frames gallery on a 10,000-frame project: the time to show the first screen, the time to
// scroll from the first frame to the last with the scroll bar held (how long each step keeps the
// main thread, and whether every screenful gets its pictures), and the picture cache's peak
// memory.
//
// Named peers, measured side by side in the same run on the same store:
// - first screen: the frame list read as records (every record loaded, as the phone's gallery
//   reads it) against the gallery's read of ids only;
// - scroll: the phone's thumbnail loader (an unbounded cache of full-size decodes, kept until the
//   list changes) driving the same grid and thumbnails over the same scroll.
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "core/global/DeviceProfile.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageOps.h"
#include "platform/imaging/ImageOrientation.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/Predicate.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "projects/gallery/ImagesGalleryView.h"
#include "projects/gallery/SnapshotThumbLoaderForTable.h"
#include "projects/gallery/ThumbView.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int Frames = 10'000;
constexpr int DistinctPictures = 60;
constexpr int ThumbnailPixels = 330; // the frame store's retina thumbnail side
// How far one step of the held scroll bar moves: a third of a screen, so every row shows.
constexpr int ScrollStep = 250;

double msSince(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <class T> T percentile(std::vector<T> values, double p) {
    if (values.empty())
        return T{};
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

QByteArray thumbnailJPEG(int n) {
    QImage image(ThumbnailPixels, ThumbnailPixels, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, ThumbnailPixels);
    sky.setColorAt(0, QColor::fromHsv((n * 37) % 360, 140, 220));
    sky.setColorAt(1, QColor::fromHsv((n * 37 + 90) % 360, 200, 90));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 240, 190));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(40 + (n * 7) % 250, 60 + (n * 13) % 120), 24, 24);
    p.setBrush(QColor(30, 70, 40));
    p.drawRect(0, 230, ThumbnailPixels, 100);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

void settle(int rounds = 3) {
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

// Waits until background decodes are done and their pictures delivered.
void drain(const std::function<int()>& pending) {
    const auto start = std::chrono::steady_clock::now();
    while ((pending() > 0 || QThreadPool::globalInstance()->activeThreadCount() > 0) &&
           msSince(start) < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle();
}

struct ScrollFigures {
    double totalMs = 0;
    std::vector<double> stepMs;
    int screensWithEmptyThumbsAtEnd = 0;
    double settleMs = 0;
};

// Holds the scroll bar and moves it from the top to the bottom in steps, letting the main queue
// run between steps as the window system would; then lets go and waits for the last screen.
ScrollFigures scrollTopToBottom(CollectionView* grid, const std::function<int()>& pending,
                                const std::function<bool()> lastScreenComplete) {
    ScrollFigures figures;
    QScrollBar* bar = grid->scrollBar();
    const auto start = std::chrono::steady_clock::now();
    bar->setSliderDown(true);
    for (int value = 0; value < bar->maximum(); value += ScrollStep) {
        const auto step = std::chrono::steady_clock::now();
        bar->setValue(value);
        QCoreApplication::processEvents();
        figures.stepMs.push_back(msSince(step));
    }
    bar->setValue(bar->maximum());
    bar->setSliderDown(false);
    figures.totalMs = msSince(start);
    const auto after = std::chrono::steady_clock::now();
    while (!lastScreenComplete() && msSince(after) < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    figures.settleMs = msSince(after);
    drain(pending);
    return figures;
}

bool visibleThumbsComplete(CollectionView* grid) {
    const QList<CollectionViewCell*> cells = grid->visibleCells();
    return !cells.isEmpty() && std::all_of(cells.begin(), cells.end(), [](CollectionViewCell* c) {
        return static_cast<ThumbView*>(c)->hasImage();
    });
}

// The phone's loader as its gallery has it: full-size decodes, cached by index without a bound
// until the list changes; decoded at once while still, else in the background (skipped when the
// thumbnail shows another frame by then); nothing during a programmatic scroll.
class PhoneLoaderGrid : public CollectionViewDataSource, public CollectionViewDelegate {
  public:
    PhoneLoaderGrid(QList<QString> paths, CollectionView* grid) : paths_(std::move(paths)), grid_(grid) {}

    int numberOfItems(CollectionView*) override { return int(paths_.size()); }
    CollectionViewCell* cellForItemAtIndex(CollectionView* view, int index) override {
        auto* thumb = static_cast<ThumbView*>(view->dequeueReusableCell(ThumbView::REUSE_IDENTIFIER));
        if (thumb == nullptr)
            thumb = new ThumbView;
        thumb->setTag(index);
        fetch(thumb);
        return thumb;
    }
    void scrollViewDidEndDecelerating(CollectionView*) override { orphans(); }
    void scrollViewDidEndScrollingAnimation(CollectionView* view) override {
        view->setTag(0);
        orphans();
    }

    static QImage decodeFull(const QString& path) {
        Result<DecodedImage> decoded = ImageFile::decode(path);
        if (!decoded)
            return {};
        return ImageOps::applyImageOrientation(decoded->image, ImageOrientation::Up);
    }
    void fetch(ThumbView* thumb) {
        const int index = thumb->tag();
        if (auto it = cache_.constFind(index); it != cache_.constEnd()) {
            thumb->setThumbImage(*it);
            return;
        }
        if (SnapshotThumbLoaderForTable::gridIsStill(grid_)) {
            const QImage image = decodeFull(paths_[index]);
            store(index, image);
            thumb->setThumbImage(image);
            return;
        }
        thumb->setThumbImage({});
        if (grid_->tag() == SnapshotThumbLoaderForTable::PROGRAM_SCROLL_TAG)
            return;
        ++pending_;
        QPointer<ThumbView> target(thumb);
        const QString path = paths_[index];
        // The phone reads the thumbnail's tag on the main queue synchronously; here the tag is read
        // as the gallery reads it, since Qt's painting waits on the same worker pool and a worker
        // waiting for the main thread can hold it up for good.
        std::shared_ptr<const std::atomic<int>> token = thumb->tagToken();
        Dispatch::global([this, target, token, index, path] {
            QImage image;
            if (token->load() == index)
                image = decodeFull(path);
            Dispatch::main([this, target, index, image] {
                --pending_;
                if (image.isNull())
                    return;
                store(index, image);
                if (target && target->tag() == index)
                    target->setThumbImage(image);
            });
        });
    }
    void orphans() {
        for (CollectionViewCell* cell : grid_->visibleCells())
            if (!static_cast<ThumbView*>(cell)->hasImage())
                fetch(static_cast<ThumbView*>(cell));
    }
    void store(int index, const QImage& image) {
        if (image.isNull() || cache_.contains(index))
            return;
        cache_.insert(index, image);
        bytes_ += image.sizeInBytes();
        peakBytes_ = std::max(peakBytes_, bytes_);
    }

    int pending() const { return pending_; }
    int count() const { return int(cache_.size()); }
    qint64 peakBytes() const { return peakBytes_; }

  private:
    QList<QString> paths_;
    CollectionView* grid_;
    QHash<int, QImage> cache_;
    qint64 bytes_ = 0;
    qint64 peakBytes_ = 0;
    int pending_ = 0;
};

void printScroll(const char* who, const ScrollFigures& f) {
    std::printf(
        "  %-34s %8.0f ms for %zu steps; per step mean %.2f, p95 %.2f, max %.2f ms; last screen complete "
        "%.0f ms after letting go\n",
        who, f.totalMs, f.stepMs.size(),
        f.stepMs.empty() ? 0.0 : std::accumulate(f.stepMs.begin(), f.stepMs.end(), 0.0) / f.stepMs.size(),
        percentile(f.stepMs, 0.95), percentile(f.stepMs, 1.0), f.settleMs);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());
    QApplication app(argc, argv);

    // --- a project of 10,000 frames with real thumbnail files ---
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    QDir().mkpath(home.path() + QStringLiteral("/Documents"));
    if (!coordinator->addPersistentStore(home.path() + QStringLiteral("/Documents/bench.sqlite"), &error)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(error.description));
        return 1;
    }
    auto context = std::make_unique<ManagedObjectContext>(coordinator);
    DeviceProfile profile;
    profile.screenSize = QSizeF(390, 844);
    profile.scale = 3;
    DeviceProfile::setCurrent(profile);
    GlobalFunctions::Hooks hooks;
    ManagedObjectContext* main = context.get();
    hooks.managedObjectContext = [main] { return main; };
    GlobalFunctions::setHooks(hooks);
    Model::sharedModel()->initialize(context.get());
    Project* project = Model::sharedModel()->createNewProject(QStringLiteral("Ten Thousand"));
    Model::sharedModel()->setCurrentProject(project);

    std::vector<QByteArray> pictures;
    for (int i = 0; i < DistinctPictures; ++i)
        pictures.push_back(thumbnailJPEG(i));
    const auto made = std::chrono::steady_clock::now();
    QList<Snapshot*> frames;
    for (int i = 0; i < Frames; ++i) {
        auto* frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
        frame->setOrderingIndex(i);
        frame->setUniqueID(QUuid::createUuid().toString(QUuid::WithoutBraces));
        frame->setNeedsPreviewImageGeneration(false);
        project->addRelatedObject(QStringLiteral("snapshots"), frame);
        frames.append(frame);
    }
    context->save();
    QList<QString> paths;
    for (int i = 0; i < Frames; ++i) {
        const QString path =
            Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frames[i]);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pictures[i % DistinctPictures]) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        paths.append(path);
    }
    std::printf("gallery bench: %d frames, %d x %d thumbnail files (%.0f ms to make)\n", Frames,
                ThumbnailPixels, ThumbnailPixels, msSince(made));
    // The frames come to the gallery as a fresh start would see them: nothing loaded.
    frames.clear();
    context->reset();
    SharedInstance<Model>::destroyForTesting();
    SharedInstance<SharedAppCache>::destroyForTesting();
    Model::sharedModel()->initialize(context.get());
    project = Model::sharedModel()->projects().value(0);
    Model::sharedModel()->setCurrentProject(project);

    // --- peer list reads, each on a fresh context ---
    double idsMs = 0, recordsMs = 0;
    {
        auto fresh = std::make_unique<ManagedObjectContext>(coordinator);
        auto* there = dynamic_cast<Project*>(fresh->existingObjectWithID(project->objectID()));
        const auto t = std::chrono::steady_clock::now();
        const int n = int(ImagesGalleryView::orderedFrameIDs(there).size());
        idsMs = msSince(t);
        if (n != Frames)
            std::fprintf(stderr, "ids: %d\n", n);
    }
    {
        auto fresh = std::make_unique<ManagedObjectContext>(coordinator);
        auto* there = dynamic_cast<Project*>(fresh->existingObjectWithID(project->objectID()));
        const auto t = std::chrono::steady_clock::now();
        const int n = int(Model::sharedModel()->getCurrentSnapshotsOrderedForProject(there).size());
        recordsMs = msSince(t);
        if (n != Frames)
            std::fprintf(stderr, "records: %d\n", n);
    }

    // --- the gallery's first screen ---
    Window window;
    window.resize(Window::DefaultSize);
    GlobalFunctions::setMainApplicationWindow(&window);
    auto* summary = new ViewController;
    auto* nav = new NavigationController(summary);
    nav->setToolbarHidden(false);
    window.setRootViewController(nav);
    window.show();
    settle();
    auto* gallery = AbstractPrevGenerationAndExport::make<ImagesGalleryView>();
    const auto shown = std::chrono::steady_clock::now();
    nav->pushViewController(gallery, false);
    settle(1);
    const double firstScreenMs = msSince(shown);
    CollectionView* grid = gallery->thumbsGrid();
    const bool complete = visibleThumbsComplete(grid);
    int loaded = 0;
    for (ManagedObject* object : context->registeredObjects())
        if (object->entity()->name() == Snapshot::ENTITY && !object->isFault())
            ++loaded;
    const int onScreen = int(grid->visibleCells().size());
    const double restMs = std::max(0.0, firstScreenMs - idsMs);

    std::printf("\nfirst screen (%d thumbnails, all with pictures: %s)\n", onScreen, complete ? "yes" : "no");
    std::printf("  %-34s %8.1f ms  (list read %.1f ms, %d frame records loaded)\n",
                "gallery (ids, then visible records)", firstScreenMs, idsMs, loaded);
    std::printf("  %-34s %8.1f ms  (list read %.1f ms, %d records loaded)\n", "peer: list read as records",
                recordsMs + restMs, recordsMs, Frames);
    std::printf("  ratio peer / gallery: %.1fx (list read alone: %.1fx)\n",
                (recordsMs + restMs) / firstScreenMs, recordsMs / std::max(idsMs, 0.001));

    // --- scroll from the first frame to the last ---
    SnapshotThumbLoaderForTable* loader = gallery->imageFetcher();
    const ScrollFigures ours = scrollTopToBottom(
        grid, [loader] { return loader->counters().pending; },
        [grid] { return visibleThumbsComplete(grid); });
    const bool reachedEnd = grid->cellForItemAtIndex(Frames - 1) != nullptr;
    const auto counters = loader->counters();
    const qint64 ourPeak = loader->cache().peakBytes();

    // The peer over the same grid class, thumbnails and files.
    CollectionView peerGrid;
    peerGrid.setGridLayout(grid->gridLayout());
    PhoneLoaderGrid phone(paths, &peerGrid);
    peerGrid.setDataSource(&phone);
    peerGrid.setDelegate(&phone);
    peerGrid.resize(grid->size());
    peerGrid.show();
    settle();
    const ScrollFigures peer = scrollTopToBottom(
        &peerGrid, [&phone] { return phone.pending(); },
        [&peerGrid] { return visibleThumbsComplete(&peerGrid); });

    std::printf("\nscroll from frame 1 to frame %d with the scroll bar held (%d points a step; reached the "
                "end: %s)\n",
                Frames, ScrollStep, reachedEnd ? "yes" : "no");
    std::printf(
        "  same work on both sides: the same grid, thumbnail files and scroll; both decode on the same\n"
        "  global worker pool (%d threads) besides the main thread\n",
        QThreadPool::globalInstance()->maxThreadCount());
    printScroll("gallery", ours);
    printScroll("peer: phone loader", peer);
    std::printf("  gallery decodes: %d at once, %d in the background, %d skipped (thumbnail moved on)\n",
                counters.decodedOnMainThread, counters.decodedInBackground, counters.skipped);
    std::printf("  ratio peer / gallery, scroll time: %.2fx\n", peer.totalMs / std::max(ours.totalMs, 0.001));

    std::printf("\npicture cache peak memory\n");
    std::printf("  %-34s %8.1f MiB (%d pictures at most; bounds %d pictures, %.0f MiB)\n", "gallery",
                ourPeak / 1048576.0, loader->cache().peakCount(), loader->cache().limits().maxCount,
                loader->cache().limits().maxBytes / 1048576.0);
    std::printf("  %-34s %8.1f MiB (%d pictures, unbounded)\n", "peer: phone loader",
                phone.peakBytes() / 1048576.0, phone.count());
    std::printf("  ratio peer / gallery: %.1fx\n", double(phone.peakBytes()) / std::max<qint64>(ourPeak, 1));

    peerGrid.setDataSource(nullptr);
    peerGrid.setDelegate(nullptr);
    GlobalFunctions::setMainApplicationWindow(nullptr);
    return 0;
}

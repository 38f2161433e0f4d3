/*
 * Emulates V4L2 webcams inside the process, behind the V4L2DeviceIO calls. Opening a camera gives
 * an eventfd as its descriptor, and ioctl answers on it as libv4l2 would, with libv4lconvert doing
 * the conversion. Other requests, and those libv4lconvert makes itself, go to driverIoctl, which
 * plays the uvcvideo driver. Streaming runs a producer thread per descriptor that fills queued
 * buffers with numbered pictures, which VIDIOC_DQBUF converts and hands over. A Handle's mutex
 * guards its buffers and queues, and the camera's mutex guards what its descriptors share; where
 * both are held, the Handle's is taken first.
 */
#include "platform/media/capture/EmulatedWebcam.h"

#include "platform/media/capture/SyntheticScene.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPainter>

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <set>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The frame number: a row of cells along the top of the picture, a white and a black cell to
// read the levels by, then the number's bits, most significant first (white is 1).
constexpr int NUMBER_BITS = 24;
// 24 bits and the two reference cells make 26 cells.
constexpr int CELLS = NUMBER_BITS + 2;

// A sixth of the height but at least 8 rows: 80 rows for a height of 480. Drawing and reading both
// use it, so they must change together.
int bandHeight(QSize size) {
    return std::max(8, size.height() / 6);
}

// Draws the cells in the upper half of the band and a caption for people in the lower half.
void drawNumber(QImage& band, std::uint32_t number, const QString& caption) {
    const int w = band.width(), h = band.height();
    QPainter p(&band);
    p.fillRect(band.rect(), Qt::black);
    const int cellHeight = h / 2;
    for (int i = 0; i < CELLS; ++i) {
        // Cell 2 shows bit 23 and cell 25 shows bit 0. Higher bits are not drawn, so the cells
        // start again from 0 after 16,777,215.
        const bool white = i == 0 || (i >= 2 && ((number >> (NUMBER_BITS - 1 - (i - 2))) & 1u));
        // Both edges come from the same formula, so neighbours meet without a gap when the width
        // is no multiple of 26: at 640 the first cells span 0 to 24 and 24 to 49. readNumber
        // repeats this formula.
        const int x0 = i * w / CELLS, x1 = (i + 1) * w / CELLS;
        p.fillRect(QRect(x0, 0, x1 - x0, cellHeight), white ? Qt::white : Qt::black);
    }
    QFont font = p.font();
    font.setPixelSize(std::max(6, h / 4));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, cellHeight, w, h - cellHeight), Qt::AlignCenter,
               QStringLiteral("#%1  %2").arg(number).arg(caption));
}

// Reads the number back from the top of an upright picture, or returns -1 when there is no band to
// read.
int readNumber(const QImage& image) {
    // Below 52 pixels a cell would have less than two columns.
    if (image.isNull() || image.width() < CELLS * 2)
        return -1;
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    const int w = g.width();
    // A quarter of the band is the middle of the cell row, which fills its upper half: row 20 for
    // a height of 480.
    const int y = bandHeight(g.size()) / 4;
    auto level = [&](int cell) {
        const int x0 = cell * w / CELLS, x1 = (cell + 1) * w / CELLS;
        // Averages just the inner part of a cell, because JPEG and scaling blur its edges. At a
        // width of 640 the first cell is read from column 6 to 18.
        const int cx = (x0 + x1) / 2, rx = std::max(1, (x1 - x0) / 4),
                  ry = std::max(1, bandHeight(g.size()) / 10);
        long sum = 0, n = 0;
        for (int yy = y - ry; yy <= y + ry; ++yy) {
            if (yy < 0 || yy >= g.height())
                continue;
            const uchar* line = g.constScanLine(yy);
            for (int xx = cx - rx; xx <= cx + rx; ++xx) {
                sum += line[std::clamp(xx, 0, w - 1)];
                ++n;
            }
        }
        return n ? double(sum) / double(n) : 0.0;
    };
    const double white = level(0), black = level(1);
    // Too little contrast between the first two cells means that this is no band; this is also how
    // frameNumber notices a turned picture.
    if (white - black < 100)
        return -1;
    // The threshold comes from the picture itself, so a shift in levels does no harm: white 235
    // and black 16 give 125.5.
    const double middle = (white + black) / 2;
    std::uint32_t number = 0;
    for (int i = 0; i < NUMBER_BITS; ++i)
        number = (number << 1) | (level(i + 2) > middle ? 1u : 0u);
    // 24 bits fit a positive int, so a number cannot be mistaken for the -1 of a failure.
    return int(number);
}

std::uint32_t fourcc(EmulatedWebcam::PixelFormat f) {
    return f == EmulatedWebcam::PixelFormat::MJPEG ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
}

const char* formatName(EmulatedWebcam::PixelFormat f) {
    return f == EmulatedWebcam::PixelFormat::MJPEG ? "MJPEG" : "YUYV";
}

// RGB888 rows to YUYV (BT.601, limited range, as UVC cameras send it).
void toYuyv(const QImage& rgb, uchar* out, int firstRow, int rows) {
    // YUYV stores pixels in pairs, so an odd last column is left unwritten.
    const int w = rgb.width() & ~1;
    for (int y = 0; y < rows; ++y) {
        const uchar* in = rgb.constScanLine(firstRow + y);
        // The output row is counted from the start of the whole picture, at 2 bytes a pixel.
        uchar* o = out + size_t(firstRow + y) * size_t(rgb.width()) * 2;
        for (int x = 0; x < w; x += 2) {
            const int r0 = in[3 * x], g0 = in[3 * x + 1], b0 = in[3 * x + 2];
            const int r1 = in[3 * x + 3], g1 = in[3 * x + 4], b1 = in[3 * x + 5];
            // The weights add up to 220, so white gives (220 * 255 + 128) / 256 = 219, plus 16 is
            // 235, and black gives 16.
            const int y0 = ((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16;
            const int y1 = ((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16;
            // The two pixels of a pair share one U and one V, so these are worked out from their
            // average colour.
            const int r = (r0 + r1) / 2, g = (g0 + g1) / 2, b = (b0 + b1) / 2;
            const int u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
            const int v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
            o[2 * x] = uchar(y0);
            o[2 * x + 1] = uchar(std::clamp(u, 0, 255));
            o[2 * x + 2] = uchar(y1);
            o[2 * x + 3] = uchar(std::clamp(v, 0, 255));
        }
    }
}

// One control as the driver would keep it. q is what VIDIOC_QUERYCTRL returns; the inactive flag
// is not stored in it but worked out from the master at each query.
struct ControlDef {
    v4l2_queryctrl q{};
    // Menu index to text. It may have gaps between minimum and maximum, and an index in a gap is
    // refused.
    std::map<int, QByteArray> menu;
    int value = 0;
    unsigned master = 0;  // the auto control that makes this one inactive
    int masterManual = 0; // the master's value in which this one is active
};

ControlDef makeControl(unsigned id, unsigned type, const char* name, int min, int max, int step, int def,
                       int value, std::map<int, QByteArray> menu = {}) {
    ControlDef c;
    c.q.id = id;
    c.q.type = type;
    // c.q starts zeroed and the last byte is not written, so the name stays terminated. It holds
    // 31 characters, just enough for "White Balance Temperature, Auto".
    std::strncpy(reinterpret_cast<char*>(c.q.name), name, sizeof(c.q.name) - 1);
    c.q.minimum = min;
    c.q.maximum = max;
    c.q.step = unsigned(step);
    c.q.default_value = def;
    c.value = value;
    c.menu = std::move(menu);
    return c;
}

// The controls of a common UVC webcam, with what its automatics chose as the current values.
std::map<unsigned, ControlDef> uvcControls() {
    // The map is sorted by control id, which walking the controls with V4L2_CTRL_FLAG_NEXT_CTRL
    // relies on; the order of the add calls does not matter.
    std::map<unsigned, ControlDef> m;
    auto add = [&](ControlDef c) { m[c.q.id] = std::move(c); };
    add(makeControl(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128, 128));
    add(makeControl(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 255, 1, 128, 128));
    add(makeControl(V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, "Saturation", 0, 255, 1, 128, 128));
    add(makeControl(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance Temperature, Auto", 0,
                    1, 1, 1, 1));
    // The last two numbers are the default and the current value, here 0 and 64, so a reader can
    // tell the two apart.
    add(makeControl(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 255, 1, 0, 64));
    add(makeControl(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 2, 2,
                    {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}));
    auto wb = makeControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER,
                          "White Balance Temperature", 2000, 6500, 1, 4000, 4600);
    // The temperature is inactive while automatic white balance is not 0, which is how the camera
    // starts.
    wb.master = V4L2_CID_AUTO_WHITE_BALANCE;
    wb.masterManual = 0;
    add(wb);
    add(makeControl(V4L2_CID_SHARPNESS, V4L2_CTRL_TYPE_INTEGER, "Sharpness", 0, 255, 1, 128, 128));
    add(makeControl(V4L2_CID_BACKLIGHT_COMPENSATION, V4L2_CTRL_TYPE_INTEGER, "Backlight Compensation", 0, 1,
                    1, 0, 0));
    // The range is 0 to 3 but just 1 (manual) and 3 (aperture priority) have an entry, so writing
    // 2 fails with EINVAL and 4 with ERANGE.
    add(makeControl(V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Exposure, Auto", 0, 3, 1, 3, 3,
                    {{V4L2_EXPOSURE_MANUAL, "Manual Mode"},
                     {V4L2_EXPOSURE_APERTURE_PRIORITY, "Aperture Priority Mode"}}));
    auto exposure = makeControl(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Exposure (Absolute)", 3,
                                2047, 1, 250, 156);
    // Exposure time becomes active when the menu above is set to manual; here the manual value is
    // 1, not 0 as for the two boolean masters.
    exposure.master = V4L2_CID_EXPOSURE_AUTO;
    exposure.masterManual = V4L2_EXPOSURE_MANUAL;
    add(exposure);
    add(makeControl(V4L2_CID_EXPOSURE_AUTO_PRIORITY, V4L2_CTRL_TYPE_BOOLEAN, "Exposure, Auto Priority", 0, 1,
                    1, 0, 0));
    auto focus =
        makeControl(V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Focus (absolute)", 0, 250, 5, 0, 30);
    focus.master = V4L2_CID_FOCUS_AUTO;
    focus.masterManual = 0;
    add(focus);
    add(makeControl(V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN, "Focus, Auto", 0, 1, 1, 1, 1));
    add(makeControl(V4L2_CID_ZOOM_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Zoom, Absolute", 100, 500, 1, 100, 100));
    return m;
}

} // namespace

// ---- one camera

struct EmulatedWebcam::Impl {
    // Guards all the fields below, which the caller's threads and the producer threads share.
    mutable std::mutex mutex;
    std::map<unsigned, ControlDef> controls = uvcControls();
    // Writes in the order they came, with the values as asked for, before clamping. Writes refused
    // through failWrites are in it too; writes to unknown ids are not.
    std::vector<std::pair<unsigned, int>> writes;
    // Control id to the errno its writes fail with.
    std::map<unsigned, int> failWrites;
    bool busy = false;
    bool plugged = true;
    // The zero time lies in the past, so a new camera is not stalled.
    SteadyClock::time_point stallUntil{};
    int corrupt = 0;
    std::vector<std::uint32_t> corrupted;
    // Goes up for each frame the camera makes while streaming, also when no buffer waits for it.
    // It stands still during a stall and is not reset between streams.
    std::uint32_t frameNumber = 0;
    // Frames that were numbered while the descriptor had no queued buffer.
    std::uint32_t dropped = 0;
    std::optional<PixelFormat> streamingFormat;
    QSize streamingSize;
    int buffers = 0;
    std::set<int> wakeFds; // eventfds of open handles, woken when the camera goes
    // The rendered background for each stream size, kept so that a later stream of the same size
    // need not draw it again. QSize has no ordering, hence the comparison by width and then
    // height.
    std::map<QSize, QImage, bool (*)(const QSize&, const QSize&)> pictures{
        [](const QSize& a, const QSize& b) {
            return std::pair(a.width(), a.height()) < std::pair(b.width(), b.height());
        }};
};

EmulatedWebcam::EmulatedWebcam(const Spec& spec, const QString& path)
    : m_spec(spec), m_path(path), d(std::make_unique<Impl>()) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
EmulatedWebcam::~EmulatedWebcam() = default;

std::optional<int> EmulatedWebcam::control(unsigned id) const {
    std::lock_guard lock(d->mutex);
    auto it = d->controls.find(id);
    if (it == d->controls.end())
        return std::nullopt;
    return it->second.value;
}

// Changes the value as the camera's own automatics would: no clamping, no entry in controlWrites
// and no effect from failControlWrites. Unknown ids are ignored.
void EmulatedWebcam::setControl(unsigned id, int value) {
    std::lock_guard lock(d->mutex);
    auto it = d->controls.find(id);
    if (it != d->controls.end())
        it->second.value = value;
}

std::vector<std::pair<unsigned, int>> EmulatedWebcam::controlWrites() const {
    std::lock_guard lock(d->mutex);
    return d->writes;
}

// Checked when the device is opened; descriptors that are already open go on working.
void EmulatedWebcam::setBusy(bool busy) {
    std::lock_guard lock(d->mutex);
    d->busy = busy;
}

// Takes the camera away for good: the node leaves the folder and later opens fail with ENOENT.
void EmulatedWebcam::unplug() {
    std::lock_guard lock(d->mutex);
    d->plugged = false;
    QFile::remove(m_path);
    // A caller may be waiting in poll on its descriptor. Making it readable wakes the caller,
    // whose next ioctl then fails with ENODEV.
    for (int fd : d->wakeFds)
        eventfd_write(fd, 1);
}

bool EmulatedWebcam::isPlugged() const {
    std::lock_guard lock(d->mutex);
    return d->plugged;
}

// Replaces an earlier stall rather than adding to it, so 0 ends one.
void EmulatedWebcam::stall(double seconds) {
    std::lock_guard lock(d->mutex);
    d->stallUntil = SteadyClock::now() + std::chrono::microseconds(std::int64_t(seconds * 1e6));
}

// The count is used up by MJPEG frames that reach a buffer; dropped and YUYV frames leave it as it
// is. A new call replaces what was left.
void EmulatedWebcam::corruptNextFrames(int count) {
    std::lock_guard lock(d->mutex);
    d->corrupt = count;
}

void EmulatedWebcam::failControlWrites(unsigned id, int errorCode) {
    std::lock_guard lock(d->mutex);
    // An error code of 0 lets writes to the control succeed again.
    if (errorCode)
        d->failWrites[id] = errorCode;
    else
        d->failWrites.erase(id);
}

std::vector<std::uint32_t> EmulatedWebcam::corruptedFrames() const {
    std::lock_guard lock(d->mutex);
    return d->corrupted;
}

std::uint32_t EmulatedWebcam::lastFrameNumber() const {
    std::lock_guard lock(d->mutex);
    return d->frameNumber;
}

std::uint32_t EmulatedWebcam::framesDropped() const {
    std::lock_guard lock(d->mutex);
    return d->dropped;
}

std::optional<EmulatedWebcam::PixelFormat> EmulatedWebcam::streamingFormat() const {
    std::lock_guard lock(d->mutex);
    return d->streamingFormat;
}

QSize EmulatedWebcam::streamingSize() const {
    std::lock_guard lock(d->mutex);
    return d->streamingSize;
}

int EmulatedWebcam::bufferCount() const {
    std::lock_guard lock(d->mutex);
    return d->buffers;
}

// Finds the number in a picture that may have been turned on its way, by trying the four
// right-angle turns. The first turn whose two leading cells read as white then black is taken.
int EmulatedWebcam::frameNumber(const QImage& picture) {
    for (int turn = 0; turn < 4; ++turn) {
        const int n = readNumber(turn == 0 ? picture : picture.transformed(QTransform().rotate(90 * turn)));
        if (n >= 0)
            return n;
    }
    return -1;
}

// ---- one open descriptor: the uvcvideo driver below, libv4l2's conversion above

struct EmulatedV4L2::Handle {
    // Keeps the camera alive for as long as the descriptor is open.
    std::shared_ptr<EmulatedWebcam> camera;
    int fd = -1; // an eventfd: readable while a filled buffer waits
    v4lconvert_data* convert = nullptr;

    // Held by the producer except while it waits for the next frame time, so ioctl calls on
    // buffers and the filling of a frame take turns.
    std::mutex mutex;
    std::condition_variable wake;
    // What the app set (dest) and what the camera sends (src).
    v4l2_format dest{};
    // src.type stays 0 until a format is known; dest.type likewise until the app sets one.
    v4l2_format src{};
    // Also decides who owns Buffer::mapped: a block of its own when true, the memory of native
    // when false. It must not change while buffers exist, which the EBUSY of VIDIOC_S_FMT ensures.
    bool converting = false;
    EmulatedWebcam::PixelFormat pixelFormat = EmulatedWebcam::PixelFormat::MJPEG;

    struct Buffer {
        std::vector<uchar> native;
        uchar* mapped = nullptr; // what mmap hands out: converted frames, or the native ones
        size_t mappedLength = 0;
        // 0 when compressing the frame failed.
        size_t nativeUsed = 0;
        timeval timestamp{};
        std::uint32_t sequence = 0;
        // At most one is set. With both false the buffer is the app's, to read or to queue again.
        bool queued = false, done = false;
    };
    std::vector<Buffer> buffers;
    // Buffer indices, oldest first.
    std::deque<int> queued, done;
    bool streaming = false;
    bool stop = false;
    std::thread producer;
    // Counts the frames put into buffers of this descriptor, so unlike the camera's frame number
    // it has no gap where a frame was dropped.
    std::uint32_t sequence = 0;

    // The scene at the stream's size, and its YUYV form.
    QImage background;
    std::vector<uchar> backgroundYuyv;
    tjhandle jpeg = nullptr;

    ~Handle() {
        // The producer must have ended first, because it uses the buffers, the compressor and the
        // descriptor that are released next.
        stopStreaming();
        freeBuffers();
        if (convert)
            v4lconvert_destroy(convert);
        if (jpeg)
            tjDestroy(jpeg);
        // Closed last, since stopStreaming still reads it and the converter was created with it.
        if (fd >= 0)
            ::close(fd);
    }

    // Call with the producer stopped. Pointers that mmap gave out are invalid afterwards.
    void freeBuffers() {
        for (auto& b : buffers) {
            // Without conversion mapped points into native, which the vector frees itself.
            if (converting && b.mapped)
                std::free(b.mapped);
        }
        buffers.clear();
        queued.clear();
        done.clear();
    }

    // Ends the producer and gives all buffers back to the app, as VIDIOC_STREAMOFF does. It does
    // nothing harmful when no stream runs, but must be called without the mutex.
    void stopStreaming() {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex, so the producer cannot miss it between testing the flag and
            // going to sleep.
            stop = true;
        }
        wake.notify_all();
        // Joined with the mutex released, because the producer has to take it again to leave its
        // wait.
        if (producer.joinable())
            producer.join();
        std::lock_guard lock(mutex);
        streaming = false;
        stop = false;
        queued.clear();
        done.clear();
        for (auto& b : buffers)
            b.queued = b.done = false;
        eventfd_t value;
        eventfd_read(fd, &value); // non-blocking: clears a pending wake
    }

    // Makes the still background for the stream's size. VIDIOC_STREAMON calls it with the Handle's
    // mutex held, before the producer starts.
    void prepareScene() {
        const QSize size(int(src.fmt.pix.width), int(src.fmt.pix.height));
        auto& impl = camera->impl();
        std::lock_guard lock(impl.mutex);
        // Adds a null picture for a new size, which the next lines then fill.
        QImage& cached = impl.pictures[size];
        if (cached.isNull()) {
            if (!camera->spec().picture.isNull()) {
                // Scales until both sides are covered and cuts out the middle: a 1600x1200 picture
                // for 1280x720 becomes 1280x960 and loses 120 rows at the top and at the bottom.
                cached = camera->spec().picture.scaled(size, Qt::KeepAspectRatioByExpanding,
                                                       Qt::SmoothTransformation);
                cached = cached.copy((cached.width() - size.width()) / 2,
                                     (cached.height() - size.height()) / 2, size.width(), size.height());
            } else {
                SyntheticSceneParameters p;
                p.size = size;
                p.label = camera->spec().card;
                // A fixed time keeps the scene independent of the clock.
                p.time = QDateTime(QDate(2024, 5, 1), QTime(10, 10, 30), Qt::UTC);
                cached = renderSyntheticScene(p);
            }
            // Both toYuyv and the compressor read three bytes a pixel in the order red, green,
            // blue.
            cached = cached.convertToFormat(QImage::Format_RGB888);
        }
        background = cached;
        if (pixelFormat == EmulatedWebcam::PixelFormat::YUYV) {
            // The whole picture is converted once per stream; each frame then converts just its
            // band.
            backgroundYuyv.assign(size_t(size.width()) * size_t(size.height()) * 2, 0);
            toYuyv(background, backgroundYuyv.data(), 0, size.height());
        }
    }

    // One frame of the camera into a native buffer.
    void fill(Buffer& b, std::uint32_t number, bool corrupt) {
        // Runs on the producer thread with the Handle's mutex held.
        const QSize size = background.size();
        const int bandRows = bandHeight(size);
        QImage band(size.width(), bandRows, QImage::Format_RGB888);
        drawNumber(band, number,
                   QStringLiteral("%1 %2x%3 %4")
                       .arg(camera->spec().card)
                       .arg(size.width())
                       .arg(size.height())
                       .arg(QLatin1String(formatName(pixelFormat))));
        if (pixelFormat == EmulatedWebcam::PixelFormat::YUYV) {
            std::memcpy(b.native.data(), backgroundYuyv.data(), backgroundYuyv.size());
            // The band goes over the top rows of the YUYV picture.
            std::vector<uchar> bandYuyv(size_t(size.width()) * size_t(bandRows) * 2);
            toYuyv(band, bandYuyv.data(), 0, bandRows);
            std::memcpy(b.native.data(), bandYuyv.data(), bandYuyv.size());
            b.nativeUsed = backgroundYuyv.size();
            return;
        }
        // A deep copy, so the shared background stays without a band.
        QImage picture = background.copy();
        QPainter(&picture).drawImage(0, 0, band);
        // Goes in as the room in the buffer and comes back as the length of the JPEG.
        unsigned long jpegSize = b.native.size();
        uchar* out = b.native.data();
        // TJFLAG_NOREALLOC makes TurboJPEG write into the vector's memory instead of allocating
        // its own, so the result needs no copying or freeing.
        if (tjCompress2(jpeg, picture.constBits(), picture.width(), int(picture.bytesPerLine()),
                        picture.height(), TJPF_RGB, &out, &jpegSize, TJSAMP_422, 85, TJFLAG_NOREALLOC) != 0) {
            jpegSize = 0;
        }
        b.nativeUsed = jpegSize;
        // Very short results, among them the empty one of a failed compression, are left alone.
        // Bytes 0 and 1 keep the start marker, so the frame still begins like a JPEG.
        if (corrupt && jpegSize > 64) {
            // What a camera with a fault sends: the markers after the start of image overwritten.
            for (size_t i = 2; i < std::min<size_t>(jpegSize, 600); ++i)
                b.native[i] = uchar((i * 37) & 0xff);
        }
    }

    // Body of the producer thread. It makes a frame per period until it is stopped or the camera
    // is unplugged, and holds the mutex except while it waits.
    void produce(double fps) {
        const auto period =
            std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / fps));
        auto next = SteadyClock::now() + period;
        auto& impl = camera->impl();
        std::unique_lock lock(mutex);
        while (!stop) {
            // Gives true when a stop was asked for; a timeout gives false and means that a frame
            // is due.
            if (wake.wait_until(lock, next, [&] { return stop; }))
                break;
            // Counting from the last due time instead of from now keeps the average rate exact
            // even when single frames are late.
            next += period;
            // At 30 frames a second this takes a delay of more than five periods, about 167 ms,
            // past the time the frame was due.
            if (SteadyClock::now() > next + period * 4)
                next = SteadyClock::now() + period; // fell behind (a slow machine): no burst of frames
            bool plugged, corrupt = false, stalled;
            std::uint32_t number = 0;
            // uvcvideo stamps a frame at the start of its exposure, a frame period before it is
            // complete; the frame has its number from then on.
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            // The monotonic clock matches the timestamp flag that VIDIOC_DQBUF reports.
            const double exposed = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9 - 1.0 / fps;
            {
                std::lock_guard cam(impl.mutex);
                plugged = impl.plugged;
                stalled = SteadyClock::now() < impl.stallUntil;
                if (plugged && !stalled) {
                    // Numbered before looking for a buffer, so a reader sees a dropped frame as a
                    // gap in the numbers.
                    number = ++impl.frameNumber;
                    if (queued.empty())
                        ++impl.dropped;
                    else if (impl.corrupt > 0 && pixelFormat == EmulatedWebcam::PixelFormat::MJPEG) {
                        corrupt = true;
                        --impl.corrupt;
                        impl.corrupted.push_back(number);
                    }
                }
            }
            if (!plugged) {
                // Wakes a waiting reader, which then gets ENODEV. The thread ends by itself and is
                // joined later by stopStreaming.
                eventfd_write(fd, 1);
                break;
            }
            if (stalled || queued.empty())
                continue;
            // Buffers are filled in the order they were queued.
            const int index = queued.front();
            queued.pop_front();
            Buffer& b = buffers[size_t(index)];
            b.queued = false;
            fill(b, number, corrupt);
            b.timestamp.tv_sec = time_t(exposed);
            // The fraction in microseconds: 12.25 s becomes 12 and 250000.
            b.timestamp.tv_usec = suseconds_t((exposed - double(b.timestamp.tv_sec)) * 1e6);
            b.sequence = sequence++;
            b.done = true;
            done.push_back(index);
            // Makes the descriptor readable. The eventfd adds up the writes, and one read in
            // VIDIOC_DQBUF clears them all.
            eventfd_write(fd, 1);
        }
    }
};

// ---- the emulation

std::shared_ptr<EmulatedV4L2> EmulatedV4L2::install() {
    // Makes the emulation the current device IO and points the device folder at its own temporary
    // folder, so a search for cameras finds the emulated nodes.
    std::shared_ptr<EmulatedV4L2> io(new EmulatedV4L2);
    // Kept apart from the value, because qgetenv gives the same empty result for an unset and an
    // empty variable.
    io->m_hadPreviousFolder = qEnvironmentVariableIsSet(DEVICE_FOLDER_VARIABLE);
    io->m_previousFolder = qgetenv(DEVICE_FOLDER_VARIABLE);
    qputenv(DEVICE_FOLDER_VARIABLE, io->m_dir.path().toLocal8Bit());
    V4L2DeviceIO::setCurrent(io);
    io->m_installed = true;
    return io;
}

EmulatedV4L2::EmulatedV4L2() = default;

EmulatedV4L2::~EmulatedV4L2() {
    uninstall();
    std::map<int, std::shared_ptr<Handle>> handles;
    {
        std::lock_guard lock(m_mutex);
        // The handles are taken out under the mutex but destroyed after it is released, as
        // destroying one joins its producer thread.
        handles.swap(m_handles);
    }
}

void EmulatedV4L2::uninstall() {
    // Makes a second call do nothing, so calling it before the destructor does is fine.
    if (!m_installed)
        return;
    m_installed = false;
    // Another device IO that was installed in the meantime stays in place.
    if (V4L2DeviceIO::current().get() == this)
        V4L2DeviceIO::setCurrent(nullptr);
    if (m_hadPreviousFolder)
        qputenv(DEVICE_FOLDER_VARIABLE, m_previousFolder);
    else
        qunsetenv(DEVICE_FOLDER_VARIABLE);
}

QString EmulatedV4L2::folder() const {
    return m_dir.path();
}

std::shared_ptr<EmulatedWebcam> EmulatedV4L2::addCamera(const EmulatedWebcam::Spec& spec) {
    std::lock_guard lock(m_mutex);
    const int n = int(m_cameras.size());
    // Numbers go up in twos, video0 then video2, as a UVC camera commonly has a second node for
    // metadata. Unplugged cameras stay in the list, so no path is used twice.
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("video%1").arg(n * 2));
    QFile node(path);
    // An empty file is enough for a listing of the folder; opening goes through the emulation.
    node.open(QIODevice::WriteOnly);
    node.close();
    EmulatedWebcam::Spec s = spec;
    // Gives cameras with the same card name different bus texts, ending in -1, -2 and so on.
    if (s.busInfo.isEmpty())
        s.busInfo = QStringLiteral("usb-0000:00:14.0-%1").arg(n + 1);
    std::shared_ptr<EmulatedWebcam> camera(new EmulatedWebcam(s, path));
    m_cameras.push_back(camera);
    return camera;
}

// Also finds unplugged cameras; open tells them apart.
std::shared_ptr<EmulatedWebcam> EmulatedV4L2::camera(const QString& path) const {
    std::lock_guard lock(m_mutex);
    for (const auto& c : m_cameras) {
        if (c->path() == path)
            return c;
    }
    return nullptr;
}

// Returns shared ownership, so a Handle lives until a running call is done even if another thread
// closes the descriptor.
std::shared_ptr<EmulatedV4L2::Handle> EmulatedV4L2::handle(int fd) const {
    std::lock_guard lock(m_mutex);
    auto it = m_handles.find(fd);
    return it == m_handles.end() ? nullptr : it->second;
}

namespace {

// Reports an error the way a system call does, so callers can return it directly.
int fail(int code) {
    errno = code;
    return -1;
}

// The uvcvideo driver's answers, for libv4lconvert and for ours.
int driverIoctl(EmulatedV4L2::Handle& h, unsigned long request, void* arg);

// The descriptor is ignored: it is an eventfd, which knows no V4L2 requests. priv is the Handle
// that open passed in.
int convertIoctl(void* priv, int, unsigned long request, void* arg) {
    return driverIoctl(*static_cast<EmulatedV4L2::Handle*>(priv), request, arg);
}

// Just the ioctl entry is filled in.
const libv4l_dev_ops convertOps = {nullptr, nullptr, convertIoctl, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr,      nullptr, nullptr, nullptr};

} // namespace

namespace {

// What a USB 2 high-speed isochronous endpoint carries: 3 x 1024 bytes each 125 us.
constexpr double USB2_VIDEO_BYTES_PER_SECOND = 3.0 * 1024 * 8000;

size_t nativeSize(EmulatedWebcam::PixelFormat f, unsigned w, unsigned h) {
    // YUYV is 2 bytes a pixel; a JPEG frame is given as much (uvcvideo's dwMaxVideoFrameSize).
    (void)f;
    // 640x480 gives 614,400 bytes.
    return size_t(w) * size_t(h) * 2;
}

bool hasSize(const EmulatedWebcam::Spec& spec, unsigned w, unsigned h) {
    return std::any_of(spec.sizes.begin(), spec.sizes.end(),
                       [&](const QSize& s) { return unsigned(s.width()) == w && unsigned(s.height()) == h; });
}

// Call without the camera's mutex, which is taken here for the check and again in several cases.
int driverIoctl(EmulatedV4L2::Handle& h, unsigned long request, void* arg) {
    EmulatedWebcam& cam = *h.camera;
    const EmulatedWebcam::Spec& spec = cam.spec();
    EmulatedWebcam::Impl& impl = cam.impl();
    {
        // Released before the switch, because some cases take the Handle's mutex, which has to
        // come before the camera's.
        std::lock_guard lock(impl.mutex);
        if (!impl.plugged)
            return fail(ENODEV);
    }
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        *c = {};
        std::strncpy(reinterpret_cast<char*>(c->driver), "uvcvideo", sizeof(c->driver) - 1);
        // Longer names are cut to what fits before the terminating zero.
        std::strncpy(reinterpret_cast<char*>(c->card), spec.card.toUtf8().constData(), sizeof(c->card) - 1);
        std::strncpy(reinterpret_cast<char*>(c->bus_info), spec.busInfo.toUtf8().constData(),
                     sizeof(c->bus_info) - 1);
        c->version = 0x060100;
        c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
        // device_caps describes this node, capabilities the whole device, so the metadata capture
        // appears just here.
        c->capabilities = c->device_caps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(arg);
        // EINVAL past the last index is how an enumeration ends.
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= spec.formats.size())
            return fail(EINVAL);
        const auto format = spec.formats[f->index];
        // Clearing the struct would lose the index, which has to be returned.
        const unsigned index = f->index;
        *f = {};
        f->index = index;
        f->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f->pixelformat = fourcc(format);
        f->flags = format == EmulatedWebcam::PixelFormat::MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        std::strncpy(reinterpret_cast<char*>(f->description),
                     format == EmulatedWebcam::PixelFormat::MJPEG ? "Motion-JPEG" : "YUYV 4:2:2",
                     sizeof(f->description) - 1);
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        const bool known = std::any_of(spec.formats.begin(), spec.formats.end(),
                                       [&](auto f) { return fourcc(f) == s->pixel_format; });
        if (!known || s->index >= spec.sizes.size())
            return fail(EINVAL);
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete.width = unsigned(spec.sizes[s->index].width());
        s->discrete.height = unsigned(spec.sizes[s->index].height());
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* i = static_cast<v4l2_frmivalenum*>(arg);
        // One interval per size, so index 1 already ends the list.
        if (i->index != 0 || !hasSize(spec, i->width, i->height))
            return fail(EINVAL);
        i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        i->discrete.numerator = 1;
        // V4L2 gives the time per frame, so 30 frames a second are 1/30; 29.97 is rounded to 30.
        i->discrete.denominator = unsigned(std::lround(spec.framesPerSecond));
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(arg);
        if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        // The rate is fixed: setting another one succeeds but answers with the camera's own, so
        // callers must read the result.
        p->parm.capture.timeperframe = {1, unsigned(std::lround(spec.framesPerSecond))};
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        std::lock_guard lock(h.mutex);
        // Nothing was set yet, so the camera answers with its first size and first format.
        if (h.src.type == 0) {
            h.src.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            h.src.fmt.pix.width = unsigned(spec.sizes.front().width());
            h.src.fmt.pix.height = unsigned(spec.sizes.front().height());
            h.src.fmt.pix.pixelformat = fourcc(spec.formats.front());
        }
        *f = h.src;
        v4lconvert_fixup_fmt(f);
        f->fmt.pix.field = V4L2_FIELD_NONE;
        f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
        if (f->fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG) {
            // Compressed pictures have no fixed line length; sizeimage is the room for one frame.
            f->fmt.pix.bytesperline = 0;
            f->fmt.pix.sizeimage =
                unsigned(nativeSize(EmulatedWebcam::PixelFormat::MJPEG, f->fmt.pix.width, f->fmt.pix.height));
        } else {
            f->fmt.pix.bytesperline = f->fmt.pix.width * 2;
            f->fmt.pix.sizeimage = f->fmt.pix.bytesperline * f->fmt.pix.height;
        }
        return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        // uvcvideo: an unknown format becomes the first, a size the nearest listed one.
        auto format = spec.formats.front();
        for (auto candidate : spec.formats) {
            if (fourcc(candidate) == f->fmt.pix.pixelformat)
                format = candidate;
        }
        // Nearest by squared distance, where -1 means none yet and a tie goes to the earlier size.
        // For 1000x700, 640x480 is 178,000 away and 1280x720 is 78,800, so the latter wins.
        QSize best = spec.sizes.front();
        qint64 bestDistance = -1;
        for (const QSize& s : spec.sizes) {
            const qint64 dx = s.width() - qint64(f->fmt.pix.width),
                         dy = s.height() - qint64(f->fmt.pix.height);
            if (bestDistance < 0 || dx * dx + dy * dy < bestDistance) {
                best = s;
                bestDistance = dx * dx + dy * dy;
            }
        }
        // The answer overwrites the request, so the caller sees what it really got.
        f->fmt.pix.pixelformat = fourcc(format);
        f->fmt.pix.width = unsigned(best.width());
        f->fmt.pix.height = unsigned(best.height());
        f->fmt.pix.field = V4L2_FIELD_NONE;
        f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
        f->fmt.pix.bytesperline = format == EmulatedWebcam::PixelFormat::YUYV ? f->fmt.pix.width * 2 : 0;
        f->fmt.pix.sizeimage = unsigned(nativeSize(format, f->fmt.pix.width, f->fmt.pix.height));
        if (request == VIDIOC_S_FMT) {
            std::lock_guard lock(h.mutex);
            // Existing buffers were sized for the old format. They have to be freed first, with a
            // VIDIOC_REQBUFS for 0 buffers.
            if (!h.buffers.empty())
                return fail(EBUSY);
            h.src = *f;
            h.pixelFormat = format;
        }
        return 0;
    }
    case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        std::lock_guard lock(impl.mutex);
        const bool next = q->id & V4L2_CTRL_FLAG_NEXT_CTRL;
        const unsigned id = q->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        // With the flag the answer is the first control whose id is greater, so a walk starts at
        // id 0 and repeats with each returned id until EINVAL.
        auto it = next ? impl.controls.upper_bound(id) : impl.controls.find(id);
        if (it == impl.controls.end())
            return fail(EINVAL);
        *q = it->second.q;
        if (it->second.master) {
            const auto master = impl.controls.find(it->second.master);
            // Worked out from the master's present value, so switching an automatic on or off
            // shows at the next query.
            if (master != impl.controls.end() && master->second.value != it->second.masterManual)
                q->flags |= V4L2_CTRL_FLAG_INACTIVE;
        }
        return 0;
    }
    case VIDIOC_QUERYMENU: {
        auto* m = static_cast<v4l2_querymenu*>(arg);
        std::lock_guard lock(impl.mutex);
        auto it = impl.controls.find(m->id);
        if (it == impl.controls.end())
            return fail(EINVAL);
        auto item = it->second.menu.find(int(m->index));
        // A gap in the menu gives EINVAL; callers should skip it and go on to maximum.
        if (item == it->second.menu.end())
            return fail(EINVAL);
        std::memset(m->name, 0, sizeof(m->name));
        std::strncpy(reinterpret_cast<char*>(m->name), item->second.constData(), sizeof(m->name) - 1);
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        std::lock_guard lock(impl.mutex);
        auto it = impl.controls.find(c->id);
        if (it == impl.controls.end())
            return fail(EINVAL);
        c->value = it->second.value;
        return 0;
    }
    case VIDIOC_S_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        std::lock_guard lock(impl.mutex);
        auto it = impl.controls.find(c->id);
        if (it == impl.controls.end())
            return fail(EINVAL);
        // Recorded before the failure check, so refused attempts can be seen too.
        impl.writes.emplace_back(c->id, c->value);
        if (auto failing = impl.failWrites.find(c->id); failing != impl.failWrites.end())
            return fail(failing->second);
        const v4l2_queryctrl& q = it->second.q;
        int value = c->value;
        if (q.type == V4L2_CTRL_TYPE_MENU) {
            if (value < q.minimum || value > q.maximum)
                return fail(ERANGE);
            if (!it->second.menu.count(value))
                return fail(EINVAL);
        } else {
            // uvcvideo clamps to the range and rounds to the step.
            value = std::clamp(value, q.minimum, q.maximum);
            // At least 1, since the value is divided by it.
            const int step = std::max(1, int(q.step));
            // Rounds to the nearest step counted from the minimum: with the focus step of 5, 32
            // becomes 30 and 33 becomes 35.
            value = q.minimum + (value - q.minimum + step / 2) / step * step;
            // Rounding up may pass the maximum when the range is no multiple of the step.
            value = std::min(value, q.maximum);
        }
        // Stored even while the control is inactive.
        it->second.value = value;
        // Tells the caller the value that was really set.
        c->value = value;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP)
            return fail(EINVAL);
        std::lock_guard lock(h.mutex);
        if (h.streaming)
            return fail(EBUSY);
        // Old buffers go first, so a count of 0 simply frees them.
        h.freeBuffers();
        // The caller must read the count back: asking for 20 gives 8.
        r->count = std::min(r->count, 8u);
        for (unsigned i = 0; i < r->count; ++i) {
            EmulatedV4L2::Handle::Buffer b;
            b.native.assign(nativeSize(h.pixelFormat, h.src.fmt.pix.width, h.src.fmt.pix.height), 0);
            if (h.converting) {
                // Room for a converted frame in the format the app chose, while native has the
                // size of the camera's format.
                b.mappedLength = h.dest.fmt.pix.sizeimage;
                b.mapped = static_cast<uchar*>(std::calloc(1, b.mappedLength));
            }
            h.buffers.push_back(std::move(b));
        }
        // The pointers into native are taken once the list of buffers no longer grows.
        for (auto& b : h.buffers) {
            if (!h.converting) {
                b.mapped = b.native.data();
                b.mappedLength = b.native.size();
            }
        }
        r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
        std::lock_guard cam(impl.mutex);
        impl.buffers = int(r->count);
        return 0;
    }
    default:
        // The kernel's answer for a request that a driver does not know.
        return fail(ENOTTY);
    }
}

} // namespace

// Opens a descriptor on an emulated camera; the open flags are ignored. Unknown and unplugged
// paths fail with ENOENT, a busy camera with EBUSY.
int EmulatedV4L2::open(const char* path, int) {
    const auto cam = camera(QString::fromLocal8Bit(path));
    if (!cam)
        return fail(ENOENT);
    {
        std::lock_guard lock(cam->impl().mutex);
        if (!cam->impl().plugged)
            return fail(ENOENT);
        if (cam->impl().busy)
            return fail(EBUSY);
    }
    auto h = std::make_shared<Handle>();
    h->camera = cam;
    // A real descriptor, so callers can poll it like a device and its number is unique in the
    // process.
    h->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (h->fd < 0)
        return -1;
    h->jpeg = tjInitCompress();
    // The converter keeps a plain pointer to the Handle, which holds because the Handle destroys
    // the converter itself.
    h->convert = v4lconvert_create_with_dev_ops(h->fd, h.get(), &convertOps);
    if (!h->convert)
        return fail(ENOMEM);
    v4lconvert_set_fps(h->convert, int(std::lround(cam->spec().framesPerSecond)));
    {
        std::lock_guard lock(cam->impl().mutex);
        // From here on unplug can wake this descriptor.
        cam->impl().wakeFds.insert(h->fd);
    }
    std::lock_guard lock(m_mutex);
    m_handles[h->fd] = h;
    return h->fd;
}

int EmulatedV4L2::close(int fd) {
    std::shared_ptr<Handle> h;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_handles.find(fd);
        if (it == m_handles.end())
            return fail(EBADF);
        h = it->second;
        // Removed first, so later calls with this descriptor fail with EBADF while the stream is
        // being stopped.
        m_handles.erase(it);
    }
    h->stopStreaming();
    {
        std::lock_guard lock(h->camera->impl().mutex);
        // Done before the Handle closes the eventfd, as the system may then give the same number
        // to another file that unplug must not write to.
        h->camera->impl().wakeFds.erase(fd);
        h->camera->impl().streamingFormat.reset();
        h->camera->impl().streamingSize = {};
    }
    return 0;
}

int EmulatedV4L2::ioctl(int fd, unsigned long request, void* arg) {
    const auto h = handle(fd);
    if (!h)
        return fail(EBADF);
    EmulatedWebcam::Impl& impl = h->camera->impl();
    {
        std::lock_guard lock(impl.mutex);
        if (!impl.plugged)
            return fail(ENODEV);
    }
    switch (request) {
    // libv4l2 offers the converted formats too.
    case VIDIOC_ENUM_FMT:
        return v4lconvert_enum_fmt(h->convert, static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_ENUM_FRAMESIZES:
        return v4lconvert_enum_framesizes(h->convert, static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS:
        return v4lconvert_enum_frameintervals(h->convert, static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_G_FMT: {
        std::lock_guard lock(h->mutex);
        if (h->dest.type == 0)
            return driverIoctl(*h, request, arg);
        *static_cast<v4l2_format*>(arg) = h->dest;
        return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        v4l2_format src{};
        // Changes f to the format the app will get and fills src with what the camera has to send
        // for it. No mutex is held, because libv4lconvert may call back into driverIoctl.
        if (v4lconvert_try_format(h->convert, f, &src) != 0)
            return -1;
        // libv4lconvert leaves an uncompressed source whose frames at this rate would not fit the
        // USB 2 bus for MJPEG, as the bus speed it reads from sysfs makes it do on a real camera.
        const auto& spec = h->camera->spec();
        // At 30 frames a second 640x480 needs 18,432,000 bytes and stays YUYV; 1280x720 needs
        // 55,296,000, more than the 24,576,000 of the bus, and changes to MJPEG.
        const double bytesPerSecond =
            double(src.fmt.pix.width) * src.fmt.pix.height * 2 * spec.framesPerSecond;
        if (src.fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV && bytesPerSecond > USB2_VIDEO_BYTES_PER_SECOND &&
            std::count(spec.formats.begin(), spec.formats.end(), EmulatedWebcam::PixelFormat::MJPEG)) {
            // Tried on a copy, so src stays as it was if the camera refuses.
            v4l2_format mjpeg = src;
            mjpeg.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
            if (driverIoctl(*h, VIDIOC_TRY_FMT, &mjpeg) == 0)
                src = mjpeg;
        }
        if (request == VIDIOC_TRY_FMT)
            return 0;
        // The camera's side is set first. If it refuses, for instance because buffers exist, dest
        // and converting keep their old values.
        if (driverIoctl(*h, VIDIOC_S_FMT, &src) != 0)
            return -1;
        std::lock_guard lock(h->mutex);
        h->dest = *f;
        h->converting = v4lconvert_needs_conversion(h->convert, &src, f);
        {
            std::lock_guard cam(impl.mutex);
            // Recorded when the format is set, not when streaming starts.
            impl.streamingFormat = h->pixelFormat;
            impl.streamingSize = QSize(int(src.fmt.pix.width), int(src.fmt.pix.height));
        }
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        std::lock_guard lock(h->mutex);
        if (b->index >= h->buffers.size())
            return fail(EINVAL);
        const auto& buf = h->buffers[b->index];
        b->length = unsigned(buf.mappedLength);
        // Not an address but a key from which mmap gets the index back: buffer 2 has 0x2000000.
        b->m.offset = b->index * 0x1000000u;
        b->flags = (buf.queued ? V4L2_BUF_FLAG_QUEUED : 0) | (buf.done ? V4L2_BUF_FLAG_DONE : 0) |
                   V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        std::lock_guard lock(h->mutex);
        // A buffer that waits to be filled or to be fetched is not the app's, so it cannot be
        // queued again.
        if (b->index >= h->buffers.size() || h->buffers[b->index].queued || h->buffers[b->index].done)
            return fail(EINVAL);
        h->buffers[b->index].queued = true;
        h->queued.push_back(int(b->index));
        b->flags |= V4L2_BUF_FLAG_QUEUED;
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        std::lock_guard lock(h->mutex);
        if (!h->streaming)
            return fail(EINVAL);
        // libv4l2: a frame that cannot be converted goes back to the driver and the next is tried;
        // after a few in a row the call fails with EIO.
        for (int failures = 0;;) {
            // This call does not wait. With no frame ready it clears the wake and reports EAGAIN,
            // so the caller can poll again.
            if (h->done.empty()) {
                eventfd_t value;
                eventfd_read(h->fd, &value);
                return fail(EAGAIN);
            }
            const int index = h->done.front();
            h->done.pop_front();
            auto& buf = h->buffers[size_t(index)];
            buf.done = false;
            size_t used = buf.nativeUsed;
            if (h->converting) {
                v4l2_format src = h->src;
                // Runs with the mutex held, so the producer cannot change the buffers meanwhile.
                // The result goes into the app's mapped memory.
                const int r = v4lconvert_convert(h->convert, &src, &h->dest, buf.native.data(),
                                                 int(buf.nativeUsed), buf.mapped, int(buf.mappedLength));
                if (r < 0) {
                    buf.queued = true;
                    h->queued.push_back(index);
                    // The fourth bad frame within one call ends it. The count starts again with
                    // each call, and the bad buffers are already queued again.
                    if (++failures >= 4)
                        return fail(EIO);
                    continue;
                }
                used = size_t(r);
            }
            // Clears the wake when the last ready frame is taken, or poll would return at once
            // with nothing to fetch. The producer writes it under the same mutex, so no new wake
            // is lost.
            if (h->done.empty()) {
                eventfd_t value;
                eventfd_read(h->fd, &value);
            }
            // From here the buffer is the app's, until it is queued again.
            b->index = unsigned(index);
            b->bytesused = unsigned(used);
            b->length = unsigned(buf.mappedLength);
            b->timestamp = buf.timestamp;
            b->sequence = buf.sequence;
            b->field = V4L2_FIELD_NONE;
            b->flags =
                V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
            return 0;
        }
    }
    case VIDIOC_STREAMON: {
        std::lock_guard lock(h->mutex);
        if (h->buffers.empty())
            return fail(EINVAL);
        // Starting a running stream succeeds without a second thread.
        if (h->streaming)
            return 0;
        h->streaming = true;
        h->stop = false;
        // Must come before the thread starts, as the producer copies the background into the
        // frames.
        h->prepareScene();
        const double fps = h->camera->spec().framesPerSecond;
        // A plain pointer is enough, because the Handle joins the thread before it goes away;
        // shared ownership would let the thread keep its own Handle alive.
        h->producer = std::thread([h = h.get(), fps] { h->produce(fps); });
        return 0;
    }
    case VIDIOC_STREAMOFF:
        // Called without the mutex, which stopStreaming takes itself and must release to join the
        // thread.
        h->stopStreaming();
        return 0;
    default:
        return driverIoctl(*h, request, arg);
    }
}

void* EmulatedV4L2::mmap(void*, size_t length, int, int, int fd, int64_t offset) {
    const auto h = handle(fd);
    if (!h) {
        errno = EBADF;
        return MAP_FAILED;
    }
    std::lock_guard lock(h->mutex);
    // Undoes the offset that VIDIOC_QUERYBUF gave out.
    const size_t index = size_t(offset / 0x1000000);
    if (index >= h->buffers.size() || length > h->buffers[index].mappedLength) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // Valid until the next VIDIOC_REQBUFS or until the descriptor is closed, whether or not munmap
    // is called.
    return h->buffers[index].mapped;
}

int EmulatedV4L2::munmap(void*, size_t) {
    // The buffers belong to their descriptor and go with it (or with the next REQBUFS).
    return 0;
}

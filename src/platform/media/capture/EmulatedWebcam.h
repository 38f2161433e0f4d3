#pragma once

#include "platform/media/capture/V4L2DeviceIO.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// USB webcams (UVC) emulated at the libv4l2 boundary, for tests and benches on machines without a
// camera. Each camera is a node <folder>/videoN that the webcam code finds, opens and streams from
// as it would /dev/videoN: a UVC capability, MJPEG and YUYV frame sizes, the usual UVC controls with
// their ranges, steps, defaults and menus, mmap buffers filled at the camera's frame rate (real
// time), each frame carrying its number in its pixels. Below the boundary it behaves as libv4l2
// over the uvcvideo driver: the RGB24 the app asks for is converted by libv4lconvert from the
// camera's own MJPEG (real JPEG data, encoded per frame) or YUYV, the source format chosen by
// libv4lconvert as libv4l2 would choose it.
//
// Faults a test can set: the node busy (open answers EBUSY), unplugged (DQBUF answers ENODEV, the
// node goes), a stall (no frame for a while), corrupt MJPEG frames, a control write answered with an
// error.
class EmulatedWebcam {
  public:
    enum class PixelFormat { MJPEG, YUYV };
    struct Spec {
        QString card = QStringLiteral("USB Camera");
        QString busInfo; // empty: usb-0000:00:14.0-<n>
        std::vector<PixelFormat> formats{PixelFormat::MJPEG, PixelFormat::YUYV};
        std::vector<QSize> sizes{{640, 480}, {1280, 720}, {1920, 1080}};
        double framesPerSecond = 30;
        QImage picture; // what the camera sees (scaled to each frame size); empty: a drawn scene
    };

    ~EmulatedWebcam();

    const Spec& spec() const { return m_spec; }
    QString path() const { return m_path; }

    // Controls, by V4L2 control id: the device's current value, and every write that reached it
    // (refused ones too), oldest first.
    std::optional<int> control(unsigned id) const;
    void setControl(unsigned id, int value); // as the camera itself would (its automatics)
    std::vector<std::pair<unsigned, int>> controlWrites() const;

    // Faults.
    void setBusy(bool busy);
    void unplug();
    bool isPlugged() const;
    void stall(double seconds);                         // real time, from now
    void corruptNextFrames(int count);                  // MJPEG frames that reach a buffer
    std::vector<std::uint32_t> corruptedFrames() const; // the numbers of those sent so far
    void failControlWrites(unsigned id, int errorCode); // 0: accept them again

    // Streaming.
    std::uint32_t lastFrameNumber() const; // the newest frame put into a buffer (0: none yet)
    std::uint32_t framesDropped() const;   // frames the camera had no free buffer for
    std::optional<PixelFormat> streamingFormat() const;
    QSize streamingSize() const;
    int bufferCount() const;

    // The frame number a picture of this camera carries, read from its pixels (any scale, JPEG
    // loss allowed); -1 when it carries none.
    static int frameNumber(const QImage& picture);

    struct Impl; // inside the emulation
    Impl& impl() const { return *d; }

  private:
    friend class EmulatedV4L2;
    EmulatedWebcam(const Spec& spec, const QString& path);
    Spec m_spec;
    QString m_path;
    std::unique_ptr<Impl> d;
};

// The emulated cameras of one test: installed as the webcam I/O and as the device folder
// ($FRAMEDESK_V4L2_DEVICES) while it lives; the previous ones come back when it goes.
class EmulatedV4L2 : public V4L2DeviceIO, public std::enable_shared_from_this<EmulatedV4L2> {
  public:
    static std::shared_ptr<EmulatedV4L2> install();
    ~EmulatedV4L2() override;
    // Takes the emulation out again (also done by the destructor).
    void uninstall();

    QString folder() const;
    // A new camera, appearing as the next videoN.
    std::shared_ptr<EmulatedWebcam> addCamera(const EmulatedWebcam::Spec& spec = {});
    std::shared_ptr<EmulatedWebcam> camera(const QString& path) const;

    int open(const char* path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(void* start, size_t length, int prot, int flags, int fd, int64_t offset) override;
    int munmap(void* start, size_t length) override;

    struct Handle; // one open descriptor (inside the emulation)

  private:
    EmulatedV4L2();
    std::shared_ptr<Handle> handle(int fd) const;

    QTemporaryDir m_dir;
    QByteArray m_previousFolder;
    bool m_hadPreviousFolder = false;
    bool m_installed = false;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<EmulatedWebcam>> m_cameras;
    std::map<int, std::shared_ptr<Handle>> m_handles;
};

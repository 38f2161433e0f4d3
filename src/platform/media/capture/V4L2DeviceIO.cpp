/*
 * Routes the webcam code's device calls to libv4l2 unless a replacement is installed. The
 * installed pointer is shared by the whole process and guarded by a mutex; current() hands out a
 * shared reference, so a holder keeps its implementation alive after a later swap.
 */
#include "platform/media/capture/V4L2DeviceIO.h"

#include <libv4l2.h>

#include <mutex>

namespace {

class LibV4L2 : public V4L2DeviceIO {
  public:
    int open(const char* path, int flags) override { return v4l2_open(path, flags); }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override { return v4l2_ioctl(fd, request, arg); }
    void* mmap(void* start, size_t length, int prot, int flags, int fd, int64_t offset) override {
        return v4l2_mmap(start, length, prot, flags, fd, offset);
    }
    int munmap(void* start, size_t length) override { return v4l2_munmap(start, length); }
};

std::mutex ioMutex;
std::shared_ptr<V4L2DeviceIO> replaced;

} // namespace

std::shared_ptr<V4L2DeviceIO> V4L2DeviceIO::current() {
    static const auto library = std::make_shared<LibV4L2>();
    std::lock_guard lock(ioMutex);
    return replaced ? replaced : library;
}

void V4L2DeviceIO::setCurrent(std::shared_ptr<V4L2DeviceIO> io) {
    // The previous implementation may be destroyed while this lock is held, so its destructor must
    // not call current() or setCurrent().
    std::lock_guard lock(ioMutex);
    replaced = std::move(io);
}

QString V4L2DeviceIO::deviceFolder() {
    const QString folder = qEnvironmentVariable(DEVICE_FOLDER_VARIABLE);
    return folder.isEmpty() ? QStringLiteral("/dev") : folder;
}

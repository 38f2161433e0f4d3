#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// The calls a webcam's code makes on its device node, in libv4l2's terms. On a real machine they
// go to libv4l2; tests put an emulated camera in their place, and the webcam code runs unchanged
// on it. Waiting for a frame is a plain poll() on the descriptor open() gave, so a replacement
// hands out descriptors that poll() understands (an eventfd, say).
class V4L2DeviceIO {
  public:
    virtual ~V4L2DeviceIO() = default;

    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* mmap(void* start, size_t length, int prot, int flags, int fd, int64_t offset) = 0;
    virtual int munmap(void* start, size_t length) = 0;

    // The one in use: libv4l2 unless replaced.
    static std::shared_ptr<V4L2DeviceIO> current();
    // Replaces it (nullptr: libv4l2 again). A camera keeps the one it was made with.
    static void setCurrent(std::shared_ptr<V4L2DeviceIO> io);

    // The folder whose video* nodes are the webcams: $FRAMEDESK_V4L2_DEVICES, else /dev.
    static QString deviceFolder();
    static constexpr const char* DEVICE_FOLDER_VARIABLE = "FRAMEDESK_V4L2_DEVICES";
};

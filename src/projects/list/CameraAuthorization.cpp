/*
 * Answers whether video capture is permitted, from replaceable callbacks or else from the machine.
 * The callbacks sit in one mutex-guarded static shared by the setter and both queries. Without a
 * status callback, registered capture devices mean authorised; the device nodes' permissions
 * decide only when there are none.
 */
#include "projects/list/CameraAuthorization.h"

#include "platform/media/capture/CaptureDeviceRegistry.h"

#include <cerrno>
#include <fcntl.h>
#include <glob.h>
#include <mutex>
#include <unistd.h>

namespace {

struct Sources {
    std::mutex mutex;
    CameraAuthorization::StatusSource status;
    CameraAuthorization::AccessRequest request;
};

Sources& sources() {
    static Sources s;
    return s;
}

} // namespace

void CameraAuthorization::setSource(StatusSource status, AccessRequest request) {
    std::lock_guard lock(sources().mutex);
    sources().status = std::move(status);
    sources().request = std::move(request);
}

CameraAuthorization::Status CameraAuthorization::authorizationStatusForVideo() {
    StatusSource status;
    {
        // Copied out so the callback runs unlocked; the mutex is not recursive, so a source
        // calling setSource would otherwise deadlock.
        std::lock_guard lock(sources().mutex);
        status = sources().status;
    }
    return status ? status() : systemStatus();
}

void CameraAuthorization::requestAccessForVideo(std::function<void(bool granted)> answer) {
    AccessRequest request;
    {
        std::lock_guard lock(sources().mutex);
        request = sources().request;
    }
    if (request) {
        request(std::move(answer));
        return;
    }
    // Nobody to ask on the desktop: the answer is what the machine allows.
    answer(authorizationStatusForVideo() == Status::Authorized);
}

CameraAuthorization::Status CameraAuthorization::systemStatus() {
    if (!CaptureDeviceRegistry::shared().devices().empty())
        return Status::Authorized;
    return videoDeviceRefusesUser() ? Status::Denied : Status::Authorized;
}

bool CameraAuthorization::videoDeviceRefusesUser(const char* pattern) {
    glob_t found{};
    // A pattern that matches nothing also gives a nonzero result, so having no nodes counts as not
    // refused.
    if (glob(pattern, 0, nullptr, &found) != 0) {
        globfree(&found);
        return false;
    }
    bool refused = false;
    // Stops at the first refusal: if video0 opens and video1 gives EACCES, the result is true.
    // Other errors, such as EBUSY, do not count.
    for (size_t i = 0; i < found.gl_pathc && !refused; ++i) {
        const int fd = ::open(found.gl_pathv[i], O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        else
            refused = errno == EACCES || errno == EPERM;
    }
    globfree(&found);
    return refused;
}

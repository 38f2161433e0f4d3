#pragma once

#include <functional>

// Whether the app may use a camera, in the four answers of the phone's video authorisation.
//
// The desktop asks nobody: a camera this user can open (or the synthetic camera the capture layer
// falls back to) is authorised, and webcams that exist but refuse this user (a device node
// answering EACCES, typically a user outside the "video" group) with no other camera left is
// denied. "Not determined" never comes from the desktop; a source set for tests may answer it,
// and then the request decides.
class CameraAuthorization {
  public:
    enum class Status { NotDetermined, Restricted, Denied, Authorized };
    using StatusSource = std::function<Status()>;
    // Asks the user; the answer may come on any thread.
    using AccessRequest = std::function<void(std::function<void(bool granted)> answer)>;

    CameraAuthorization() = delete;

    static Status authorizationStatusForVideo();
    // Answers on any thread (the caller carries the answer to where it needs it).
    static void requestAccessForVideo(std::function<void(bool granted)> answer);

    // Replaces where the status and the answer to a request come from; empty: the machine.
    static void setSource(StatusSource status, AccessRequest request = {});

    // The machine's answer: the capture layer's cameras, else the device nodes' permissions.
    static Status systemStatus();
    // Whether a device node matching pattern exists that this user may not open.
    static bool videoDeviceRefusesUser(const char* pattern = "/dev/video*");
};

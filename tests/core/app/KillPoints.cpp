// The file-system steps of a process, counted, so a test can kill it right after any one of them.
// The program defines the C library's calls that change what lies on disk or make it durable;
// every call in the process (the app's code, Qt's and SQLite's) comes here and goes on to the C
// library. No header declaring these calls is included, so the definitions stand as written.
#include "KillPoints.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/types.h>

namespace {

std::atomic<bool> armed{false};
std::atomic<long> steps{0};
long killAt = 0;

void step() {
    if (!armed.load())
        return;
    const long n = steps.fetch_add(1) + 1;
    if (killAt > 0 && n == killAt)
        std::raise(SIGKILL);
}

template <class F> F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void KillPoints::arm() {
    if (const char* at = std::getenv("FRAMEDESK_KILL_AT_STEP"))
        killAt = std::atol(at);
    armed = true;
}

long KillPoints::count() {
    return steps.load();
}

extern "C" {

int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    const int result = real(from, to);
    step();
    return result;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    const int result = real(fromDir, from, toDir, to);
    step();
    return result;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    const int result = real(fromDir, from, toDir, to, flags);
    step();
    return result;
}

int link(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("link");
    const int result = real(from, to);
    step();
    return result;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int result = real(fromDir, from, toDir, to, flags);
    step();
    return result;
}

int unlink(const char* path) {
    static const auto real = next<int (*)(const char*)>("unlink");
    const int result = real(path);
    step();
    return result;
}

int unlinkat(int dir, const char* path, int flags) {
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    const int result = real(dir, path, flags);
    step();
    return result;
}

int rmdir(const char* path) {
    static const auto real = next<int (*)(const char*)>("rmdir");
    const int result = real(path);
    step();
    return result;
}

int mkdir(const char* path, mode_t mode) {
    static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
    const int result = real(path, mode);
    step();
    return result;
}

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    const int result = real(fd);
    step();
    return result;
}

int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    const int result = real(fd);
    step();
    return result;
}

} // extern "C"

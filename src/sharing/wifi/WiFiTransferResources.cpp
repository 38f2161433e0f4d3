/*
 * Finds a resource folder on disk by name and remembers the answer for each name. A lookup reads
 * the override variable, answers from the shared cache when it can, and otherwise tries the
 * candidate folders in order and stores the result. The mutex guards only the cache, so several
 * threads may ask at once.
 */
#include "sharing/wifi/WiFiTransferResources.h"

#include <QCoreApplication>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace {

// The error-code overloads turn an unreadable path into an empty result instead of an exception.
std::filesystem::path existingFolder(const std::filesystem::path& candidate) {
    std::error_code error;
    if (candidate.empty() || !std::filesystem::is_directory(candidate, error))
        return {};
    std::filesystem::path resolved = std::filesystem::canonical(candidate, error);
    return error ? std::filesystem::path() : resolved;
}

std::filesystem::path programFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return self.parent_path();
    // applicationDirPath() needs an application object, hence the check.
    if (QCoreApplication::instance() != nullptr)
        return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    return {};
}

std::filesystem::path searchFolder(const std::string& override, const std::string& FOLDER_NAME) {
    // An override decides alone: when it lacks the folder, the answer is empty and the places
    // below are not tried.
    if (!override.empty())
        return existingFolder(std::filesystem::path(override) / FOLDER_NAME);
    const std::filesystem::path program = programFolder();
    if (!program.empty()) {
        for (const auto& candidate : {program / ".." / "share" / "framedesk" / "resources" / FOLDER_NAME,
                                      program / "resources" / FOLDER_NAME}) {
            if (auto found = existingFolder(candidate); !found.empty())
                return found;
        }
    }
#ifdef FRAMEDESK_SOURCE_RESOURCES_DIR
    return existingFolder(std::filesystem::path(FRAMEDESK_SOURCE_RESOURCES_DIR) / FOLDER_NAME);
#else
    return {};
#endif
}

} // namespace

std::filesystem::path WiFiTransferResources::resourceFolder(const std::string& name) {
    // Every page request asks; the search runs again only when the override changes or nothing
    // was found.
    struct Cached {
        // The override in force at the search; a different one now makes the entry stale.
        std::string cachedFor;
        std::filesystem::path folder;
    };
    static std::mutex mutex;
    static std::map<std::string, Cached> cache;
    const char* variable = std::getenv(ENVIRONMENT_VARIABLE);
    const std::string override = variable != nullptr ? variable : "";
    {
        std::lock_guard lock(mutex);
        const auto it = cache.find(name);
        if (it != cache.end() && !it->second.folder.empty() && it->second.cachedFor == override)
            return it->second.folder;
    }
    // Searched without the lock, so disk access holds up no other request. Two threads may both
    // search; the later to store wins.
    std::filesystem::path found = searchFolder(override, name);
    std::lock_guard lock(mutex);
    cache[name] = {override, found};
    return found;
}

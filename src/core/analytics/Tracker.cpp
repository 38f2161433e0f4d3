/*
 * Hands usage reports to one replaceable service shared by the whole process. The service sits in
 * a slot behind a mutex; each report takes its own shared pointer from the slot, releases the lock
 * and then calls the service. With an empty slot the report is dropped without a word. Category
 * numbers are turned into names on the way.
 */
#include "core/analytics/Tracker.h"

#include <mutex>

namespace {
// Function-local statics are made on first use, so a report from another static's initializer
// still finds a working mutex and slot.
std::mutex& serviceMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<TrackingService>& serviceSlot() {
    static std::shared_ptr<TrackingService> slot;
    return slot;
}
} // namespace

void Tracker::setService(std::shared_ptr<TrackingService> service) {
    std::lock_guard lock(serviceMutex());
    serviceSlot() = std::move(service);
}

std::shared_ptr<TrackingService> Tracker::service() {
    std::lock_guard lock(serviceMutex());
    // Returning a copy keeps the service alive for a report in progress even if setService
    // replaces it meanwhile.
    return serviceSlot();
}

void Tracker::trackScreenView(const QString& name, const QVariantMap& withOptions) {
    // The lock is not held while the service works.
    if (const auto s = service())
        s->trackScreenView(name, withOptions);
}

void Tracker::trackEventWithCategory(int category, const QString& andAction, const QVariantMap& andOptions) {
    if (const auto s = service())
        s->trackEventWithCategory(categoryName(category), andAction, andOptions);
}

// The numbers have a gap: 1 to 3 belong to no category and fall to the default, like any other
// unlisted value.
QString Tracker::categoryName(int category) {
    switch (category) {
    case ProjectCreation:
        return QStringLiteral("Project Creation");
    case RatingsReviews:
        return QStringLiteral("Ratings Reviews");
    case Website:
        return QStringLiteral("Website");
    case ProjectSettings:
        return QStringLiteral("Project Settings");
    case RenderExportImport:
        return QStringLiteral("Render Export Import");
    case UserRecordedAudio:
        return QStringLiteral("User Recorded Audio");
    case ThumbsGallery:
        return QStringLiteral("Thumbs Gallery");
    case WiFiAssistant:
        return QStringLiteral("WiFi Assistant");
    case PicsPlayback:
        return QStringLiteral("Pics Playback");
    case CameraAndShooting:
        return QStringLiteral("Camera And Shooting");
    case Social:
        return QStringLiteral("Social");
    case Share:
        return QStringLiteral("share");
    default:
        return QStringLiteral("Unknown Category");
    }
}

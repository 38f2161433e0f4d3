#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// What Tracker reports to. Implementations may be called from any thread.
class TrackingService {
  public:
    virtual ~TrackingService() = default;
    virtual void trackScreenView(const QString& name, const QVariantMap& withOptions) = 0;
    virtual void trackEventWithCategory(const QString& category, const QString& andAction,
                                        const QVariantMap& andOptions) = 0;
    virtual void requestImmediateDataDispatch() = 0;
};

// Every usage report of the app goes through here: screen views by name, events by a category
// number, an action and options. The service is set once at launch; reports made before that (or
// after it is cleared) are dropped. Reports may come from any thread.
class Tracker {
  public:
    Tracker() = delete;

    enum Category {
        ProjectCreation = 0,
        RatingsReviews = 4,
        Website = 5,
        ProjectSettings = 6,
        RenderExportImport = 7,
        UserRecordedAudio = 8,
        ThumbsGallery = 9,
        WiFiAssistant = 10,
        PicsPlayback = 11,
        CameraAndShooting = 12,
        Social = 13,
        Share = 14,
    };

    static void setService(std::shared_ptr<TrackingService> service);
    static std::shared_ptr<TrackingService> service();

    static void trackScreenView(const QString& name, const QVariantMap& withOptions = {});
    static void trackEventWithCategory(int category, const QString& andAction = {},
                                       const QVariantMap& andOptions = {});
    // The category's name; "Unknown Category" for a number outside the table.
    static QString categoryName(int category);
    // Events go out as they are logged; nothing waits for a dispatch.
    static void requestImmediateDataDispatch() {}
};

#pragma once

#include "core/analytics/AnalyticsService.h"
#include "core/analytics/Tracker.h"

// The tracking service of the app: cleans each report into the form the analytics service
// accepts (event names and parameter keys of at most 40 characters, text values of at most 100)
// and logs it there. Keeps no state of its own, so it may be called from any thread.
class FirebaseAnalyticsTrackingServiceWrapper : public TrackingService {
  public:
    static inline const QString SCREEN_VIEW_EVENT = QStringLiteral("pseudo_screen_view");
    static inline const QString SCREEN_NAME_KEY = QStringLiteral("screen_name");
    static constexpr int MAX_NAME_LENGTH = 40;
    static constexpr int MAX_VALUE_LENGTH = 100;

    // Configures the service from the build settings (the service takes its first configuration
    // only, so making a second wrapper changes nothing).
    explicit FirebaseAnalyticsTrackingServiceWrapper(AnalyticsService& service = AnalyticsService::shared());

    // Logs SCREEN_VIEW_EVENT with {SCREEN_NAME_KEY: name}; the options are not used.
    void trackScreenView(const QString& name, const QVariantMap& withOptions) override;
    void trackEventWithCategory(const QString& category, const QString& andAction,
                                const QVariantMap& andOptions) override;
    void requestImmediateDataDispatch() override {}

    // Event name: the category without spaces, then (when there is an action) "_" and the action
    // in capitalised words without spaces; at most MAX_NAME_LENGTH characters.
    static QString cleanCategory(const QString& category, const QString& withAction);
    // Keys in lower snake case of at most MAX_NAME_LENGTH characters, text values of at most
    // MAX_VALUE_LENGTH; other values unchanged. Of two keys that clean alike the later one wins.
    static QVariantMap cleanUpParamsDictionary(const QVariantMap& params);
    // Drops everything but ASCII letters, digits, underscores and white space.
    static QString removeEverythingButLettersNumbersUnderscoresSpaces(const QString& text);
    static QString cleanStringAndRemoveSpaces(const QString& text, bool forceCaps);
    static QString stringTolowerCaseSeparatedByUnderscoresAndClean(const QString& text);
    // The first `to` characters (never half of a surrogate pair); shorter texts unchanged.
    static QString limitString(const QString& text, int to);

  private:
    AnalyticsService& service_;
};

/*
 * Rewrites usage reports into short, plain names and passes them to the analytics service. An
 * event's category and action become one name through cleanCategory, and its options go through
 * cleanUpParamsDictionary; both strip unwanted characters first and cut to length last, so the
 * limit applies to the final text. A screen view goes out under a fixed event name, with the
 * screen's name unaltered as its one parameter.
 */
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"

#include "core/analytics/BuildSettings.h"

#include <QRegularExpression>

FirebaseAnalyticsTrackingServiceWrapper::FirebaseAnalyticsTrackingServiceWrapper(AnalyticsService& service)
    : service_(service) {
    // The service is held by reference and has to outlive this wrapper. The result is ignored
    // because false only means that an earlier configuration stands.
    service_.configure({BuildSettings::analyticsAppId(), BuildSettings::analyticsApiKey(),
                        BuildSettings::analyticsProjectId()});
}

void FirebaseAnalyticsTrackingServiceWrapper::trackScreenView(const QString& name, const QVariantMap&) {
    service_.logEvent(SCREEN_VIEW_EVENT, {{SCREEN_NAME_KEY, name}});
}

void FirebaseAnalyticsTrackingServiceWrapper::trackEventWithCategory(const QString& category,
                                                                     const QString& andAction,
                                                                     const QVariantMap& andOptions) {
    service_.logEvent(cleanCategory(category, andAction), cleanUpParamsDictionary(andOptions));
}

QString FirebaseAnalyticsTrackingServiceWrapper::removeEverythingButLettersNumbersUnderscoresSpaces(
    const QString& text) {
    // Compiled once, on first use. Accented and other non-ASCII letters are dropped, not replaced:
    // "Café 2!" becomes "Caf 2".
    static const QRegularExpression unwanted(QStringLiteral("[^A-Za-z0-9_\\s]"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString cleaned = text;
    return cleaned.remove(unwanted);
}

QString FirebaseAnalyticsTrackingServiceWrapper::cleanStringAndRemoveSpaces(const QString& text,
                                                                            bool forceCaps) {
    QString cleaned = removeEverythingButLettersNumbersUnderscoresSpaces(text);
    // Lowering everything first makes the result independent of the input's capitals: "TAKE photo"
    // becomes "Take Photo" and leaves as "TakePhoto". The spaces go last because they mark where
    // words start.
    if (forceCaps) {
        cleaned = cleaned.toLower();
        bool wordStart = true;
        for (QChar& c : cleaned) {
            if (c.isSpace()) {
                wordStart = true;
            } else {
                if (wordStart)
                    c = c.toUpper();
                wordStart = false;
            }
        }
    }
    return cleaned.remove(QLatin1Char(' '));
}

// "Frame Count!" becomes "frame_count"; two spaces in a row give two underscores.
QString FirebaseAnalyticsTrackingServiceWrapper::stringTolowerCaseSeparatedByUnderscoresAndClean(
    const QString& text) {
    return removeEverythingButLettersNumbersUnderscoresSpaces(text).toLower().replace(QLatin1Char(' '),
                                                                                      QLatin1Char('_'));
}

QString FirebaseAnalyticsTrackingServiceWrapper::limitString(const QString& text, int to) {
    // A negative limit means no limit.
    if (to < 0 || text.size() <= to)
        return text;
    qsizetype length = to;
    // With a limit of 40, a pair starting at index 39 would be split, so the cut falls at 39
    // characters.
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// "Project Settings" with "take photo" gives "ProjectSettings_TakePhoto"; without an action there
// is no trailing underscore. The category keeps its own capitals.
QString FirebaseAnalyticsTrackingServiceWrapper::cleanCategory(const QString& category,
                                                               const QString& withAction) {
    QString name = cleanStringAndRemoveSpaces(category, false);
    if (!withAction.isEmpty())
        name += QLatin1Char('_') + cleanStringAndRemoveSpaces(withAction, true);
    return limitString(name, MAX_NAME_LENGTH);
}

QVariantMap FirebaseAnalyticsTrackingServiceWrapper::cleanUpParamsDictionary(const QVariantMap& params) {
    QVariantMap cleaned;
    // QVariantMap enumerates in key order; the later of two keys that clean alike wins.
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QString key =
            limitString(stringTolowerCaseSeparatedByUnderscoresAndClean(it.key()), MAX_NAME_LENGTH);
        const QVariant& value = it.value();
        // "Frame Count" and "frame count" both become "frame_count"; capitals sort first, so the
        // value of "frame count" stays. Only plain texts are cut: a list of texts passes through
        // at full length.
        cleaned.insert(key, value.typeId() == QMetaType::QString
                                ? QVariant(limitString(value.toString(), MAX_VALUE_LENGTH))
                                : value);
    }
    return cleaned;
}

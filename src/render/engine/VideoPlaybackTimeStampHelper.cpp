/*
 * Turns a frame's date into stamp text and paints it in a corner of the video frame. The current
 * settings are stored under a mutex, and drawing copies them out, builds the text and places it by
 * the buffer's size. A format with the ** mark is filled with the time elapsed since a reference
 * date; any other is an ICU date pattern. The shorter text overloads fetch the format and the
 * reference date through locking getters before the last overload takes the lock itself, so the
 * lock is never held twice at once.
 */
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Log.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// Its presence anywhere in a format selects elapsed time. It is removed before the text is shown.
const QString kElapsedMark = QStringLiteral("**");
const QString kMonospacedFamily = QStringLiteral("DejaVu Sans Mono");

// The two stored formats meant as ISO 8601 timestamps. Their patterns ask for the week-based
// year and the 12-hour clock without a day period, which prints the wrong year around New Year
// and afternoon hours as 01-12; they are written with the calendar year and the 24-hour clock.
const QString kIsoFormat = QStringLiteral("YYYY-MM-dd'T'hh:mm:ss");
// Compared as whole strings in effectivePattern, so the list of formats uses these same constants.
const QString kIsoZoneFormat = QStringLiteral("YYYY-MM-dd'T'hh:mm:ssZZZZZ");

QString effectivePattern(const QString& format) {
    // Only an exact match is rewritten. For 30 December 2024 at 15:05 the stored pattern would
    // print 2025 and 03; the rewritten one prints 2024 and 15.
    if (format != kIsoFormat && format != kIsoZoneFormat)
        return format;
    QString pattern = format;
    pattern.replace(QStringLiteral("YYYY"), QStringLiteral("yyyy"));
    // The replacement is case sensitive, so the month, day, minute and second letters stay as they
    // are.
    pattern.replace(QStringLiteral("hh"), QStringLiteral("HH"));
    return pattern;
}

icu::UnicodeString toIcu(const QString& text) {
    // Both libraries hold UTF-16, so the units are copied without conversion.
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    // The length is passed because ICU's buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The magnitude of n with at least `width` digits.
QString padded(int64_t n, int width) {
    // The sign is dropped, as the caller puts a single minus before the whole text. Longer numbers
    // are not cut: with width 2, -5 gives 05 and 100 stays 100.
    return QString::number(std::llabs(n)).rightJustified(width, QLatin1Char('0'));
}

// The first time a render draws a stamp on a machine whose font configuration does not list
// the monospaced family, the font file of the fonts-dejavu-core package is loaded directly.
void ensureMonospacedFont() {
    // Several render workers can get here at the same time. call_once makes the others wait until
    // the font is loaded, and a missing font is logged once instead of for each frame.
    static std::once_flag once;
    std::call_once(once, [] {
        if (QFontDatabase::families().contains(kMonospacedFamily))
            return;
        if (QFontDatabase::addApplicationFont(
                QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")) < 0)
            fdWarn("render", QStringLiteral("the stamp font %1 is not installed").arg(kMonospacedFamily));
    });
}

} // namespace

// Date patterns and calendar differences through ICU, whose patterns are the ones the stored
// formats are written in. Used under the helper's lock.
struct VideoPlaybackTimeStampHelper::Formatter {
    // An empty identifier, here or for the zone, means the system's default.
    QString localeId;
    QString zoneId;
    // Building an ICU formatter is costly, so one is kept per pattern. Each holds the locale and
    // zone it was made with, so a change of either must be followed by reset().
    std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> formats;

    icu::Locale locale() const {
        return localeId.isEmpty() ? icu::Locale::getDefault()
                                  : icu::Locale::createFromName(localeId.toUtf8().constData());
    }
    // The caller owns the result. Both users hand it to an ICU object that adopts and deletes it,
    // so it must not be deleted or shared here. ICU answers an unknown identifier with a zone that
    // behaves as GMT, not with null.
    icu::TimeZone* zone() const {
        return zoneId.isEmpty() ? icu::TimeZone::createDefault()
                                : icu::TimeZone::createTimeZone(toIcu(zoneId));
    }

    QString format(const QDateTime& date, const QString& pattern) {
        auto it = formats.find(pattern);
        if (it == formats.end()) {
            UErrorCode status = U_ZERO_ERROR;
            auto formatter = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), locale(), status);
            // A pattern that fails is not stored: the text is empty, and the next call tries and
            // warns again.
            if (U_FAILURE(status)) {
                fdWarn("render", QStringLiteral("the stamp format %1 cannot be used: %2")
                                     .arg(pattern, u_errorName(status)));
                return {};
            }
            formatter->adoptTimeZone(zone());
            it = formats.emplace(pattern, std::move(formatter)).first;
        }
        icu::UnicodeString out;
        // UDate counts milliseconds since 1970, the same as Qt's value.
        it->second->format(UDate(date.toMSecsSinceEpoch()), out);
        return fromIcu(out);
    }

    // The difference from `from` to `to` in the given calendar fields, largest first, each
    // holding what the larger ones leave (the first holds the total).
    std::vector<int64_t> differences(const QDateTime& from, const QDateTime& to,
                                     const std::vector<UCalendarDateFields>& fields) {
        UErrorCode status = U_ZERO_ERROR;
        icu::GregorianCalendar calendar(zone(), locale(), status);
        // Sized before any failure can return, so callers may index one value per field in every
        // case; what could not be computed stays 0.
        std::vector<int64_t> values(fields.size(), 0);
        if (U_FAILURE(status))
            return values;
        calendar.setTime(UDate(from.toMSecsSinceEpoch()), status);
        const UDate target = UDate(to.toMSecsSinceEpoch());
        // fieldDifference also moves the calendar forward by what it counted, so the next field
        // sees only the remainder. That is why fields must come largest first: 90061 seconds in
        // hours, minutes and seconds give 25, 1 and 1.
        for (size_t i = 0; i < fields.size() && U_SUCCESS(status); ++i)
            values[i] = calendar.fieldDifference(target, fields[i], status);
        return values;
    }

    void reset() { formats.clear(); }
};

VideoPlaybackTimeStampHelper::VideoPlaybackTimeStampHelper() : m_formatter(std::make_unique<Formatter>()) {}

// Defined here because the unique_ptr can delete a Formatter only where that type is complete.
VideoPlaybackTimeStampHelper::~VideoPlaybackTimeStampHelper() = default;

const QStringList& VideoPlaybackTimeStampHelper::dateTimeStampFormats() {
    // In the elapsed formats x stands for the first unit's number and y for the second's;
    // getDateTimeStampForDate replaces them together with the unit's word, so the wording matters.
    static const QStringList formats{
        QStringLiteral("MM/dd/yyyy"),
        QStringLiteral("MMM dd yyyy"),
        QStringLiteral("yyyy-MM-dd"),
        QStringLiteral("MM/dd/yy h:mm a"),
        QStringLiteral("MMM dd yyyy HH:mm"),
        QStringLiteral("yyyy-MM-dd HH:mm"),
        QStringLiteral("h:mm a"),
        QStringLiteral("h:mm:ss a"),
        QStringLiteral("HH:mm"),
        QStringLiteral("HH:mm:ss"),
        QStringLiteral("x days**"),
        QStringLiteral("x days y hours**"),
        QStringLiteral("x hours**"),
        QStringLiteral("x hours y minutes**"),
        QStringLiteral("x minutes**"),
        QStringLiteral("x minutes y seconds**"),
        QStringLiteral("x seconds**"),
        QStringLiteral("HH:mm:ss**"),
        QStringLiteral("HH:mm:ss.SS**"),
        kIsoFormat,
        kIsoZoneFormat,
    };
    return formats;
}

QString VideoPlaybackTimeStampHelper::positionLabel(int position) {
    switch (position) {
    case DateTimeStampPositionTopLeft:
        return QStringLiteral("Top Left");
    case DateTimeStampPositionTopRight:
        return QStringLiteral("Top Right");
    case DateTimeStampPositionBottomLeft:
        return QStringLiteral("Bottom Left");
    case DateTimeStampPositionBottomRight:
        return QStringLiteral("Bottom Right");
    // Positions are stored as plain integers, so a value outside the four corners is labelled None
    // too.
    default:
        return QStringLiteral("None");
    }
}

// --- Settings ---

bool VideoPlaybackTimeStampHelper::projectHasDateTimeStamp(Project* project) {
    if (project == nullptr)
        return false;
    const QVariantMap stamp = project->dateTimeStamp();
    return !stamp.isEmpty() &&
           stamp.value(DateTimeStampSettings::POSITION).toInt() != DateTimeStampPositionNone;
}

DateTimeStampSettings VideoPlaybackTimeStampHelper::getDateTimeStampSettingsFromProject(Project* project) {
    // A null project is read as an empty dictionary and yields the default settings.
    return getDateTimeStampSettingsFromDictionary(project != nullptr ? project->dateTimeStamp()
                                                                     : QVariantMap());
}

DateTimeStampSettings
VideoPlaybackTimeStampHelper::getDateTimeStampSettingsFromDictionary(const QVariantMap& stamp) {
    // Keys are read one at a time, so a partial dictionary keeps the defaults for whatever it
    // lacks.
    DateTimeStampSettings settings;
    settings.format = DEFAULT_FORMAT;
    settings.color = Qt::black;
    if (stamp.contains(DateTimeStampSettings::POSITION))
        settings.position = stamp.value(DateTimeStampSettings::POSITION).toInt();
    if (stamp.contains(DateTimeStampSettings::FORMAT))
        settings.format = stamp.value(DateTimeStampSettings::FORMAT).toString();
    if (stamp.contains(DateTimeStampSettings::COLOR))
        settings.color =
            GlobalFunctions::colorFromHexString(stamp.value(DateTimeStampSettings::COLOR).toString());
    return settings;
}

QVariantMap VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(
    int position, const QString& format, const QColor& color) {
    // No position is stored as an empty dictionary, which projectHasDateTimeStamp reads as no
    // stamp.
    if (position == DateTimeStampPositionNone)
        return {};
    return {{DateTimeStampSettings::POSITION, position},
            {DateTimeStampSettings::FORMAT, format},
            {DateTimeStampSettings::COLOR, GlobalFunctions::getHexValueFromUIColor(color)}};
}

QString VideoPlaybackTimeStampHelper::getDateTimeStampFormatForHumanReadableDisplay(const QString& format) {
    QString text = format;
    // The order of the replacements does not matter. "x days y hours**" becomes "x days x hours
    // (elapsed)", and the quotes around a literal T go.
    text.replace(kElapsedMark, QStringLiteral(" (elapsed)"));
    text.replace(QStringLiteral(" y "), QStringLiteral(" x "));
    text.remove(QLatin1Char('\''));
    return text;
}

void VideoPlaybackTimeStampHelper::setCurrentProject(Project* project) {
    const QVariantMap stamp = projectHasDateTimeStamp(project) ? project->dateTimeStamp() : QVariantMap();
    // Elapsed times count from the project's earliest snapshot. It is looked up only when there is
    // a stamp, and before the lock is taken in setCurrentSettings.
    QDateTime reference;
    if (!stamp.isEmpty())
        if (Snapshot* first = Model::sharedModel()->getLeastRecentSnapshotForProject(project))
            reference = first->dateCreated();
    setCurrentSettings(stamp, reference);
}

void VideoPlaybackTimeStampHelper::setCurrentSettings(const QVariantMap& stamp,
                                                      const QDateTime& referenceDate) {
    // Parsed before locking, so the lock covers only the copying of results.
    const DateTimeStampSettings settings = getDateTimeStampSettingsFromDictionary(stamp);
    std::lock_guard lock(m_mutex);
    m_hasStamp = !stamp.isEmpty() && settings.position != DateTimeStampPositionNone;
    // Without a stamp the previous settings stay: nothing is drawn either way.
    if (!m_hasStamp)
        return;
    // Top left is the case where both flags are false.
    m_rightAligned = settings.position == DateTimeStampPositionTopRight ||
                     settings.position == DateTimeStampPositionBottomRight;
    m_bottomAligned = settings.position == DateTimeStampPositionBottomLeft ||
                      settings.position == DateTimeStampPositionBottomRight;
    m_format = settings.format;
    m_color = settings.color;
    // An invalid date keeps the earlier reference, so a project without snapshots does not clear
    // it.
    if (referenceDate.isValid())
        m_referenceDate = referenceDate;
}

bool VideoPlaybackTimeStampHelper::currentProjectHasDateTimeStamp() const {
    std::lock_guard lock(m_mutex);
    return m_hasStamp;
}

bool VideoPlaybackTimeStampHelper::currentDateTimeStampBottomAligned() const {
    std::lock_guard lock(m_mutex);
    return m_bottomAligned;
}

bool VideoPlaybackTimeStampHelper::currentDateTimeStampRightAligned() const {
    std::lock_guard lock(m_mutex);
    return m_rightAligned;
}

QColor VideoPlaybackTimeStampHelper::currentDateTimeStampFontColor() const {
    std::lock_guard lock(m_mutex);
    return m_color;
}

QString VideoPlaybackTimeStampHelper::currentDateTimeStampFormat() const {
    std::lock_guard lock(m_mutex);
    return m_format;
}

QDateTime VideoPlaybackTimeStampHelper::storedDateForCalculatingDaysHoursMinutesSecondsElapsed() const {
    std::lock_guard lock(m_mutex);
    return m_referenceDate;
}

void VideoPlaybackTimeStampHelper::setStoredDateForCalculatingDaysHoursMinutesSecondsElapsed(
    const QDateTime& date) {
    std::lock_guard lock(m_mutex);
    // Stored as given, unlike in setCurrentSettings: an invalid date clears the reference, and
    // elapsed stamps then read zero.
    m_referenceDate = date;
}

void VideoPlaybackTimeStampHelper::setLocaleIdentifier(const QString& locale) {
    std::lock_guard lock(m_mutex);
    // The identifier changes and the formatters are dropped under one lock, so no text can mix the
    // new locale with a formatter built for the old one.
    m_formatter->localeId = locale;
    m_formatter->reset();
}

void VideoPlaybackTimeStampHelper::setTimeZoneIdentifier(const QString& zone) {
    std::lock_guard lock(m_mutex);
    m_formatter->zoneId = zone;
    m_formatter->reset();
}

// --- Texts ---

QString VideoPlaybackTimeStampHelper::getDateTimeStampForDate(const QDateTime& date) {
    return getDateTimeStampForDate(date, currentDateTimeStampFormat());
}

QString VideoPlaybackTimeStampHelper::getDateTimeStampForDate(const QDateTime& date, const QString& format) {
    return getDateTimeStampForDate(date, format, storedDateForCalculatingDaysHoursMinutesSecondsElapsed());
}

QString VideoPlaybackTimeStampHelper::getDateTimeStampForDate(const QDateTime& date, const QString& format,
                                                              const QDateTime& referenceDate) {
    // Held until the text is finished: formatting may add to the map of formatters, and one ICU
    // formatter must not be used by two threads at once.
    std::lock_guard lock(m_mutex);
    if (!format.contains(kElapsedMark))
        return m_formatter->format(date, effectivePattern(format));

    QString text = format;
    text.remove(kElapsedMark);
    // Without a reference the date is measured against itself, so every number is zero.
    const QDateTime reference = referenceDate.isValid() ? referenceDate : date;
    bool negative = false;
    if (text.contains(QLatin1Char(':'))) {
        // Stop-watch: hours run on past 24; the hundredths are cut, never rounded up to 100.
        const bool hundredths = text.contains(QStringLiteral("SS"));
        std::vector<UCalendarDateFields> fields{UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND};
        if (hundredths)
            fields.push_back(UCAL_MILLISECOND);
        const std::vector<int64_t> d = m_formatter->differences(reference, date, fields);
        // Any field can carry the sign: 30 seconds before the reference gives 0, 0 and -30, so
        // looking at the hours alone would miss it.
        for (int64_t value : d)
            negative = negative || value < 0;
        text.replace(QStringLiteral("HH"), padded(d[0], 2));
        text.replace(QStringLiteral("mm"), padded(d[1], 2));
        text.replace(QStringLiteral("ss"), padded(d[2], 2));
        // The milliseconds are divided as whole numbers: 26 h 3 min 4.567 s prints as 26:03:04.56.
        if (hundredths)
            text.replace(QStringLiteral("SS"), padded(d[3] / 10, 2));
    } else {
        // Units: only the named units are counted, so the largest holds the total.
        struct Unit {
            const char* name;
            UCalendarDateFields field;
        };
        // Listed largest first, the order differences() needs. The singular names also match the
        // plurals used in the formats.
        static const Unit units[] = {
            {"day", UCAL_DATE}, {"hour", UCAL_HOUR_OF_DAY}, {"minute", UCAL_MINUTE}, {"second", UCAL_SECOND}};
        std::vector<const Unit*> named;
        std::vector<UCalendarDateFields> fields;
        for (const Unit& unit : units)
            if (text.contains(QLatin1String(unit.name))) {
                named.push_back(&unit);
                fields.push_back(unit.field);
            }
        const std::vector<int64_t> d = m_formatter->differences(reference, date, fields);
        for (size_t i = 0; i < named.size(); ++i) {
            negative = negative || d[i] < 0;
            const QString plural = QLatin1String(named[i]->name) + QLatin1Char('s');
            // The first unit is printed without padding and the second with two digits: 125
            // minutes in "x hours y minutes" become "2 hours 05 minutes". A format holds either
            // the x or the y form of a unit, so the other replacement finds nothing.
            text.replace(QStringLiteral("x ") + plural, padded(d[i], 1) + QLatin1Char(' ') + plural);
            text.replace(QStringLiteral("y ") + plural, padded(d[i], 2) + QLatin1Char(' ') + plural);
        }
    }
    // A frame taken before the first one shows one minus sign in front.
    if (negative || text.contains(QLatin1Char('-'))) {
        text.remove(QLatin1Char('-'));
        text.prepend(QLatin1Char('-'));
    }
    return text;
}

// --- Geometry ---

int VideoPlaybackTimeStampHelper::pixelNormalizerforSize(QSizeF size) {
    // The mean of width and height, so portrait and landscape of one size get the same stamp. 1920
    // x 1080 gives 1500, and from that a font size of 67.5, a vertical margin of 15 and a
    // horizontal one of 27.
    return int(std::lround((size.width() + size.height()) / 2.0));
}

double VideoPlaybackTimeStampHelper::fontSizeForSize(QSizeF size) {
    return 0.045 * pixelNormalizerforSize(size);
}

double VideoPlaybackTimeStampHelper::verticalMarginForSize(QSizeF size) {
    return 0.01 * pixelNormalizerforSize(size);
}

double VideoPlaybackTimeStampHelper::horizontalMarginForSize(QSizeF size) {
    return 1.8 * verticalMarginForSize(size);
}

QFont VideoPlaybackTimeStampHelper::getTimestampDisplayFontofSize(double size) {
    ensureMonospacedFont();
    QFont font(kMonospacedFamily);
    // Lets Qt choose another fixed-width font when the family is missing, so digits keep their
    // columns as they change.
    font.setStyleHint(QFont::Monospace);
    // Qt rejects point sizes of zero or less, which an empty buffer would give.
    font.setPointSizeF(size > 0 ? size : 1);
    return font;
}

QFont VideoPlaybackTimeStampHelper::fontForSize(QSizeF size) {
    return getTimestampDisplayFontofSize(fontSizeForSize(size));
}

void VideoPlaybackTimeStampHelper::addTimeStampeToVideoFrameWithContext(QPainter* context,
                                                                        const QDateTime& andDate,
                                                                        QSizeF andBufferSize) {
    if (context == nullptr || !context->isActive())
        return;
    bool bottom = false;
    bool right = false;
    QColor color;
    {
        // Corner and colour are copied together so they belong to the same settings. The block
        // ends before the text is built, because getDateTimeStampForDate takes the lock itself.
        std::lock_guard lock(m_mutex);
        if (!m_hasStamp)
            return;
        bottom = m_bottomAligned;
        right = m_rightAligned;
        color = m_color;
    }
    const QString text = getDateTimeStampForDate(andDate);

    // The size is in buffer pixels whatever resolution the buffer claims.
    QFont font = fontForSize(andBufferSize);
    const double dpi = context->device() != nullptr ? context->device()->logicalDpiY() : 72.0;
    // Qt turns points into pixels by dpi / 72, and this undoes it: 67.5 pixels at 96 dpi are asked
    // for as 50.625 points.
    font.setPointSizeF(fontSizeForSize(andBufferSize) * 72.0 / (dpi > 0 ? dpi : 72.0));
    // Measured for the same device that is painted on, or the line height would not match the
    // drawn text.
    const QFontMetricsF metrics(font, context->device());

    const double w = andBufferSize.width();
    const double h = andBufferSize.height();
    const double v = verticalMarginForSize(andBufferSize);
    const double m = horizontalMarginForSize(andBufferSize);
    // A top stamp starts v below the top edge; a bottom one sits in a box as tall as 0.91 of
    // the font's line box plus v, at the bottom edge. Both keep m from the sides.
    QRectF box(m, v, w - 2 * m, h - 2 * v);
    if (bottom) {
        // With a line of 80 and v of 15 the box is 87.8 high. Text starts at its top, so on 1080
        // rows it begins at 992.2 and its line ends 7.8 above the bottom edge.
        const double boxHeight = 0.91 * metrics.height() + v;
        box = QRectF(m, h - boxHeight, w - 2 * m, boxHeight);
    }
    // The painter belongs to the caller, who gets the font and pen back unchanged.
    context->save();
    context->setFont(font);
    context->setPen(color);
    context->drawText(box, Qt::AlignTop | (right ? Qt::AlignRight : Qt::AlignLeft), text);
    context->restore();
}

// Gives the band of rows the stamp can touch, across the full width whichever side it is on, or an
// empty rectangle when there is no stamp. It repeats the font and margin arithmetic of the drawing
// method, so a change to either must be made in both.
QRect VideoPlaybackTimeStampHelper::timeStampRowsForSize(QSizeF bufferSize,
                                                         const QPaintDevice* device) const {
    bool bottom = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_hasStamp)
            return {};
        bottom = m_bottomAligned;
    }
    // As addTimeStampeToVideoFrameWithContext places the text.
    QFont font = fontForSize(bufferSize);
    const double dpi = device != nullptr ? device->logicalDpiY() : 72.0;
    font.setPointSizeF(fontSizeForSize(bufferSize) * 72.0 / (dpi > 0 ? dpi : 72.0));
    // The device has to have the resolution of the one drawn on, as the line height depends on it.
    const double line = QFontMetricsF(font, device).height();
    const double h = bufferSize.height();
    const double v = verticalMarginForSize(bufferSize);
    const double top = bottom ? h - (0.91 * line + v) : v;
    // A quarter line each way covers antialiasing and glyphs that reach past the line box.
    const int from = std::max(0, int(std::floor(top - line / 4)));
    const int to = std::min(int(h), int(std::ceil(top + line * 1.25)));
    // A buffer with no height leaves no rows, and the result is then empty instead of negative in
    // size.
    return to > from ? QRect(0, from, int(bufferSize.width()), to - from) : QRect();
}

#pragma once

#include "platform/foundation/Singleton.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

class Project;
class QPaintDevice;
class QPainter;

// Where a project's date/time stamp sits on the frame: 2 and 4 are right-aligned, 3 and 4
// bottom-aligned; None draws nothing.
enum DateTimeStampPosition : int {
    DateTimeStampPositionNone = 0,
    DateTimeStampPositionTopLeft = 1,
    DateTimeStampPositionTopRight = 2,
    DateTimeStampPositionBottomLeft = 3,
    DateTimeStampPositionBottomRight = 4,
};

// The keys of the stamp dictionary a project stores in `dateTimeStamp`.
struct DateTimeStampSettings {
    static inline const QString POSITION = QStringLiteral("position");
    static inline const QString FORMAT = QStringLiteral("format");
    // Six lower-case hex digits, red, green, blue.
    static inline const QString COLOR = QStringLiteral("color");

    int position = DateTimeStampPositionNone;
    QString format;
    QColor color;
};

// The date/time stamp of rendered movies: the settings of the project at hand, the stamp text of
// a frame's date (a date pattern, or the time elapsed since the project's first frame), and the
// drawing of that text into a frame buffer.
//
// Settings are loaded on the main thread (setCurrentProject) before a render; texts and drawing
// may then be asked for from any thread at once (the render draws frames on several workers).
class VideoPlaybackTimeStampHelper {
  public:
    static VideoPlaybackTimeStampHelper* sharedVideoPlayBackTimeStampHelper() {
        return SharedInstance<VideoPlaybackTimeStampHelper>::get();
    }
    ~VideoPlaybackTimeStampHelper();

    static inline const QString DEFAULT_FORMAT = QStringLiteral("MM/dd/yyyy");
    // The 21 stored formats in the order the stamp screen lists them; "**" marks an elapsed form.
    static const QStringList& dateTimeStampFormats();
    // "None", "Top Left", "Top Right", "Bottom Left", "Bottom Right".
    static QString positionLabel(int position);

    // --- Settings ---
    static bool projectHasDateTimeStamp(Project* project);
    // Position, format and colour of the project's stamp; 0, DEFAULT_FORMAT and black where the
    // dictionary says nothing.
    static DateTimeStampSettings getDateTimeStampSettingsFromProject(Project* project);
    static DateTimeStampSettings getDateTimeStampSettingsFromDictionary(const QVariantMap& stamp);
    // The dictionary to store; empty (no stamp) for position 0.
    static QVariantMap createDateTimeStampDictionaryForPlacementPosition(int position, const QString& format,
                                                                         const QColor& color);
    // "HH:mm:ss**" -> "HH:mm:ss (elapsed)", "x days y hours**" -> "x days x hours (elapsed)".
    static QString getDateTimeStampFormatForHumanReadableDisplay(const QString& format);

    // Main thread: takes the project's stamp settings and, when it has frames, its first frame's
    // date as the reference of the elapsed forms.
    void setCurrentProject(Project* project);
    // The same from the stored values (the reference stays when referenceDate is invalid).
    void setCurrentSettings(const QVariantMap& stamp, const QDateTime& referenceDate);

    bool currentProjectHasDateTimeStamp() const;
    bool currentDateTimeStampBottomAligned() const;
    bool currentDateTimeStampRightAligned() const;
    QColor currentDateTimeStampFontColor() const;
    QString currentDateTimeStampFormat() const;
    QDateTime storedDateForCalculatingDaysHoursMinutesSecondsElapsed() const;
    void setStoredDateForCalculatingDaysHoursMinutesSecondsElapsed(const QDateTime& date);

    // Dates are written with this locale and time zone (ICU identifiers, e.g. "en_US_POSIX" and
    // "America/New_York"); empty means the machine's.
    void setLocaleIdentifier(const QString& locale);
    void setTimeZoneIdentifier(const QString& zone);

    // --- Texts ---
    QString getDateTimeStampForDate(const QDateTime& date, const QString& format);
    // The elapsed forms counted from referenceDate instead of the shared reference (a preview
    // must not move the reference a render or the playback uses).
    QString getDateTimeStampForDate(const QDateTime& date, const QString& format,
                                    const QDateTime& referenceDate);
    // With the current format.
    QString getDateTimeStampForDate(const QDateTime& date);

    // --- Geometry, for a buffer (pixels) or a picture on screen (points) ---
    static int pixelNormalizerforSize(QSizeF size);
    static double fontSizeForSize(QSizeF size);
    static double verticalMarginForSize(QSizeF size);
    static double horizontalMarginForSize(QSizeF size);
    // The monospaced stamp font at that size; sizes are in the paint device's points (frame
    // buffers made by the render have 72 dots per inch, so points are pixels there).
    static QFont getTimestampDisplayFontofSize(double size);
    static QFont fontForSize(QSizeF size);

    // Draws the stamp of `date` into a frame buffer of bufferSize pixels, in the painter's
    // current transform; nothing when the project at hand has no stamp.
    void addTimeStampeToVideoFrameWithContext(QPainter* context, const QDateTime& andDate,
                                              QSizeF andBufferSize);
    // The rows of such a buffer the stamp may touch (full width, with room for the glyphs'
    // overhang), drawn on `device`; empty when the project at hand has no stamp.
    QRect timeStampRowsForSize(QSizeF bufferSize, const QPaintDevice* device) const;

  private:
    friend class SharedInstance<VideoPlaybackTimeStampHelper>;
    VideoPlaybackTimeStampHelper();

    struct Formatter;

    SingletonGuard m_singletonGuard{QStringLiteral("VideoPlaybackTimeStampHelper")};
    mutable std::mutex m_mutex;
    bool m_hasStamp = false;
    bool m_bottomAligned = false;
    bool m_rightAligned = false;
    QColor m_color = Qt::black;
    QString m_format = DEFAULT_FORMAT;
    QDateTime m_referenceDate;
    std::unique_ptr<Formatter> m_formatter;
};

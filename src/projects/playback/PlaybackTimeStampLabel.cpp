/*
 * Shows a date/time text over a picture, taking settings, text and measurements from one shared
 * helper. prepareForPlayBackPreview() has to come first, since it hands the project to the helper
 * that the other methods then ask; after that the label is placed for a picture rectangle and its
 * text updated per date.
 */
#include "projects/playback/PlaybackTimeStampLabel.h"

#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include <QFontMetricsF>

#include <cmath>

namespace {

VideoPlaybackTimeStampHelper* helper() {
    return VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper();
}

} // namespace

PlaybackTimeStampLabel::PlaybackTimeStampLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("playBackPreviewTimeDateStampLabel"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    hide();
}

bool PlaybackTimeStampLabel::hasStamp() const {
    return helper()->currentProjectHasDateTimeStamp();
}

void PlaybackTimeStampLabel::prepareForPlayBackPreview(Project* project) {
    helper()->setCurrentProject(project);
    setText(QString());
    if (!hasStamp()) {
        hide();
        return;
    }
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, helper()->currentDateTimeStampFontColor());
    setPalette(colours);
    show();
    raise();
}

void PlaybackTimeStampLabel::sizeAndPositionPreviewTimeDateStampForRect(const QRectF& rect) {
    if (!hasStamp() || rect.isEmpty())
        return;
    // The picture's size is in points here as a movie's is in pixels: the stamp keeps its share
    // of the picture either way.
    QFont font = VideoPlaybackTimeStampHelper::fontForSize(rect.size());
    font.setPixelSize(
        std::max(1, int(std::lround(VideoPlaybackTimeStampHelper::fontSizeForSize(rect.size())))));
    setFont(font);
    const bool right = helper()->currentDateTimeStampRightAligned();
    setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);

    // Before the first date arrives the text is empty, so the default format is measured instead
    // to get a height.
    const QString measured = text().isEmpty() ? VideoPlaybackTimeStampHelper::DEFAULT_FORMAT : text();
    const double height = std::ceil(QFontMetricsF(font).boundingRect(measured).height());
    const double v = VideoPlaybackTimeStampHelper::verticalMarginForSize(rect.size());
    const double m = VideoPlaybackTimeStampHelper::horizontalMarginForSize(rect.size());
    // Bottom example: a rect from y 0, 300 high, with text height 12 and margin 10 puts the label
    // at 300 - 12 - 10 = 278; top-aligned it would be at 10.
    const double y =
        helper()->currentDateTimeStampBottomAligned() ? rect.y() + rect.height() - height - v : rect.y() + v;
    setGeometry(QRectF(rect.x() + m, y, rect.width() - 2 * m, height).toAlignedRect());
}

void PlaybackTimeStampLabel::updateStampForPreviewForDate(const QDateTime& date) {
    // isHidden() reports an explicit hide(), so a label that was shown inside a parent not yet on
    // screen still gets its text.
    if (isHidden())
        return;
    setText(helper()->getDateTimeStampForDate(date));
}

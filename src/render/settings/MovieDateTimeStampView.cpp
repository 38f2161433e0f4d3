/*
 * Edits a working copy of the project's timestamp settings and shows the result in a live preview.
 * The constructor loads place, format and colour into position_, format_ and color_; each control
 * then changes one of them and calls updateDisplay, which brings the controls and the preview back
 * in line with all three. The project is left alone until viewWillDisappear, which writes and
 * saves the three together. Position 0 stands for no stamp throughout: it hides the other controls
 * and is stored as an empty map.
 */
#include "render/settings/MovieDateTimeStampView.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Palette.h"
#include "platform/ui/SegmentedControl.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"
#include "render/settings/ColorChooser.h"

#include <QLabel>

namespace {

VideoPlaybackTimeStampHelper* stamps() {
    return VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper();
}

const QColor kBackground = QColor::fromRgbF(0.6, 0.6, 0.6);

} // namespace

MovieDateTimeStampView::MovieDateTimeStampView(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("MovieDateTimeStampView"));
    currentDate_ = QDateTime::currentDateTime();
    // The preview counts the elapsed forms from its own reference: the shared one belongs to the
    // playback and the render.
    previewReference_ = currentDate_.addSecs(-PREVIEW_ELAPSED_SECONDS);
    // The three members are filled before any view is made, because updateDisplay at the end of
    // the constructor shows them. An empty format falls back to DEFAULT_FORMAT and an invalid
    // colour to black, so a project without a stamp still starts with a usable pair.
    const DateTimeStampSettings settings = VideoPlaybackTimeStampHelper::getDateTimeStampSettingsFromProject(
        Model::sharedModel()->currentProject());
    position_ = settings.position;
    format_ = settings.format.isEmpty() ? VideoPlaybackTimeStampHelper::DEFAULT_FORMAT : settings.format;
    color_ = settings.color.isValid() ? settings.color : QColor(Qt::black);

    setTitle(QStringLiteral("Timestamp"));
    setBackgroundColor(kBackground);
    // Drawn in the tint of the bar it sits in, light or dark.
    auto* info = BarButtonItem::withSymbol(
        QStringLiteral("info.circle"), QStringLiteral("More Info"), [this] { showInfo(); }, this);
    info->setObjectName(QStringLiteral("infoButton"));
    navigationItem()->setRightBarButtonItem(info);

    formatPicker_ = new WheelPicker(this);
    formatPicker_->setObjectName(QStringLiteral("formatPicker"));
    formatPicker_->setAccessibleName(QStringLiteral("Timestamp Format"));
    formatPicker_->setComponentAccessibleName(0, QStringLiteral("Format"));
    QFont rowFont = formatPicker_->rowFont();
    rowFont.setPixelSize(22);
    formatPicker_->setRowFont(rowFont);
    formatPicker_->setDelegate(this);

    header_ = new QWidget(this);
    header_->setAutoFillBackground(true);
    QPalette headerPalette = header_->palette();
    headerPalette.setColor(QPalette::Window, kBackground);
    header_->setPalette(headerPalette);

    QStringList labels;
    // The labels are added in the order of the position numbers, so a segment's index is the
    // position itself and needs no mapping.
    for (int p = 0; p <= 4; ++p)
        labels.append(VideoPlaybackTimeStampHelper::positionLabel(p));
    placementSegment_ = new SegmentedControl(labels, this);
    placementSegment_->setObjectName(QStringLiteral("placementSegment"));
    placementSegment_->setAccessibleName(QStringLiteral("Timestamp Placement"));
    placementSegment_->setTintColor(Qt::white);
    placementSegment_->setSelectedTitleColor(kBackground.darker(150));
    placementSegment_->setFillColor(kBackground);
    QFont segmentFont = placementSegment_->titleFont();
    segmentFont.setPixelSize(11);
    placementSegment_->setTitleFont(segmentFont);
    connect(placementSegment_, &SegmentedControl::valueChanged, this,
            [this](int index) { segmentedControlValueChange(index); });

    preview_ = new QLabel(QStringLiteral("M(9"), this);
    preview_->setObjectName(QStringLiteral("dateTimeStampPreview"));
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setFont(VideoPlaybackTimeStampHelper::getTimestampDisplayFontofSize(PREVIEW_FONT_SIZE));

    colorChooser_ = new ColorChooser(this);
    // The width has to be set before setup, which lays the squares out for the current width. The
    // height of 0 does not last, as setup sets it from the side of the squares.
    colorChooser_->resize(260, 0);
    colorChooser_->setup();
    // The chooser is passed as the object to listen to, since it posts its selections with itself
    // as object. The last argument registers this screen as the observer, which is what the
    // destructor removes.
    NotificationCenter::defaultCenter().addObserver(
        ColorChooser::EVT_COLOR_SELECTION, colorChooser_,
        [this](const Notification& note) {
            color_ = note.userInfo.value(ColorChooser::KEY_COLOR).value<QColor>();
            updateDisplay();
        },
        this);

    // Reading order: placement, colour, then the format wheel whose rows show below the chooser.
    setTabOrder(placementSegment_, colorChooser_);
    setTabOrder(colorChooser_, formatPicker_->componentView(0));
    // Layout comes first because updateDisplay fits the preview's font to the label's width, and
    // layoutViews is what sets that width to PREVIEW_WIDTH.
    layoutViews();
    updateDisplay();
}

MovieDateTimeStampView::~MovieDateTimeStampView() {
    // The colour observer's lambda holds this pointer, so a notification posted after destruction
    // would reach a dead object if it stayed registered.
    NotificationCenter::defaultCenter().removeObserver(this);
}

int MovieDateTimeStampView::pickerNumberOfRows(WheelPicker*, int) {
    return int(VideoPlaybackTimeStampHelper::dateTimeStampFormats().size());
}

QString MovieDateTimeStampView::pickerTitleForRow(WheelPicker*, int row, int) {
    return VideoPlaybackTimeStampHelper::getDateTimeStampFormatForHumanReadableDisplay(
        VideoPlaybackTimeStampHelper::dateTimeStampFormats().value(row));
}

void MovieDateTimeStampView::pickerDidSelectRow(WheelPicker*, int row, int) {
    // A row outside the list of formats leaves the current format as it is.
    format_ = VideoPlaybackTimeStampHelper::dateTimeStampFormats().value(row, format_);
    updateDisplay();
}

void MovieDateTimeStampView::segmentedControlValueChange(int index) {
    position_ = std::clamp(index, 0, 4);
    updateDisplay();
}

QString MovieDateTimeStampView::previewText(const QString& format) const {
    // previewReference_ lies 172800 seconds, or two days, before currentDate_, so an elapsed
    // format has a span to show. Both are fixed in the constructor, so the preview does not run on
    // while the screen is open.
    return stamps()->getDateTimeStampForDate(currentDate_, format, previewReference_);
}

void MovieDateTimeStampView::updateDisplay() {
    placementSegment_->setSelectedSegmentIndex(position_);
    // Hiding the controls does not touch format_ or color_, so going from a place to none and back
    // brings the earlier choice up again.
    const bool none = placementSegment_->selectedSegmentIndex() == 0;
    colorChooser_->setVisible(!none);
    formatPicker_->setVisible(!none);
    preview_->setVisible(!none);

    // A colour that matches no square leaves the chooser's selection unchanged, while the preview
    // below is still drawn in color_.
    colorChooser_->selectColorSquare(color_);
    // A stored format that is not in the list gives -1. The wheel then stays where it is, and
    // format_ is kept for the preview and for saving until another row is picked.
    const int row = int(VideoPlaybackTimeStampHelper::dateTimeStampFormats().indexOf(format_));
    if (row >= 0)
        formatPicker_->selectRow(row, 0, false);

    QPalette palette = preview_->palette();
    palette.setColor(QPalette::WindowText, color_);
    preview_->setPalette(palette);
    preview_->setText(previewText(format_));
    // Shrinks to fit the width, as the stamp font allows.
    QFont font = VideoPlaybackTimeStampHelper::getTimestampDisplayFontofSize(PREVIEW_FONT_SIZE);
    // Tries 28, 27 and so on down to 9 and stops at the first size whose text fits the label less
    // 4 pixels, which is 316 for a width of 320. Text too wide even at 9 keeps size 9. Each call
    // starts again from the full size, so a shorter format grows back.
    for (double size = PREVIEW_FONT_SIZE; size > 8; size -= 1) {
        font.setPointSizeF(size);
        if (QFontMetricsF(font).horizontalAdvance(preview_->text()) <= preview_->width() - 4)
            break;
    }
    preview_->setFont(font);
    preview_->setAccessibleName(QStringLiteral("Preview: %1").arg(preview_->text()));
}

void MovieDateTimeStampView::layoutViews() {
    const int w = width();
    const QWidget* top = window();
    const int shorterSide = top ? std::min(top->width(), top->height()) : w;
    const int segmentWidth = Metrics::fittedWidth(shorterSide <= 320 ? 310 : 320, w, 5);
    const int segmentHeight = 29;
    placementSegment_->setGeometry((w - segmentWidth) / 2, 20, segmentWidth, segmentHeight);
    const int previewHeight = QFontMetrics(preview_->font()).height() + 6;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a segment at 20 with
    // height 29 ends at 49, and the gap of 25 puts the preview at 74.
    const int previewTop = placementSegment_->geometry().bottom() + 1 + 25;
    preview_->setGeometry((w - PREVIEW_WIDTH) / 2, previewTop, PREVIEW_WIDTH, previewHeight);
    const int previewBottom = previewTop + previewHeight;
    // The x and the size set here last, but the y is provisional. The move at the end of this
    // method sets the wheel's top half a row below the header, the two halves of STANDARD_HEIGHT
    // cancelling out.
    formatPicker_->setGeometry((w - PICKER_WIDTH) / 2, previewBottom - 10, PICKER_WIDTH,
                               WheelPicker::STANDARD_HEIGHT);
    colorChooser_->move((w - colorChooser_->width()) / 2, previewBottom + 15);
    // The header reaches from the top edge down to the chooser's lower edge, so the chooser must
    // have been moved into place before this line.
    header_->setGeometry(0, 0, w, colorChooser_->geometry().bottom() + 1);
    // The header covers the top of the wheel; the controls lie above it.
    header_->stackUnder(placementSegment_);
    formatPicker_->stackUnder(header_);
    // The wheel's rows show below the chooser.
    formatPicker_->move(formatPicker_->x(),
                        header_->geometry().bottom() + 1 - WheelPicker::STANDARD_HEIGHT / 2 +
                            WheelPicker::ROW_HEIGHT / 2 + WheelPicker::STANDARD_HEIGHT / 2);
}

void MovieDateTimeStampView::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    // A resize can arrive while the constructor is still running. The chooser is the last view
    // made, so once it exists layoutViews finds all the others too.
    if (colorChooser_)
        layoutViews();
}

void MovieDateTimeStampView::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    Project* project = Model::sharedModel()->currentProject();
    if (!project)
        return;
    // For position 0 an empty map replaces any earlier stamp, so the format and colour picked
    // before are not stored with it.
    project->setDateTimeStamp(
        position_ == 0 ? QVariantMap()
                       : VideoPlaybackTimeStampHelper::createDateTimeStampDictionaryForPlacementPosition(
                             position_, format_, color_));
    project->saveDataChanges();
}

void MovieDateTimeStampView::showInfo() {
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("Timestamps"),
        QStringLiteral(
            "Use this screen to add date/time information (aka a 'Timestamp') to your FrameDesk project. "
            "Date/time information will be pulled from photo metadata, meaning this feature will also "
            "work with photos you import into FrameDesk. Timestamp info will appear on your playback "
            "preview as well as all rendered videos, but will NOT appear on exported frames.\n\n"
            "(elapsed)\nOptions specified as '(elapsed)' will display the elapsed time for each frame "
            "relative to the date/time of the first frame in the sequence."));
}

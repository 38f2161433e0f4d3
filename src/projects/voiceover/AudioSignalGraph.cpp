/*
 * Shows an audio file's waveform as a strip, with a separate scrubber widget that marks a
 * position. A new path or a refresh marks the waveform as pending, and analyzeWaveForm starts once
 * the strip has a size and a path. The picture is rendered on a background thread and comes back
 * to showImage on the main thread, which accepts it only if its generation is still current. The
 * strip paints its background, midline or notice itself, while a child widget on top holds the
 * picture.
 */
#include "projects/voiceover/AudioSignalGraph.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "projects/voiceover/WaveformRenderer.h"

#include <QPainter>
#include <QPointer>

#include <cmath>

// Shows the rendered image in its own frame, which may reach past the strip's right edge.
class AudioSignalGraph::ImageView : public QWidget {
  public:
    explicit ImageView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }
    const QImage& image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        // With no picture this child paints nothing, and the strip's midline or notice shows
        // through.
        if (image_.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), image_);
    }

  private:
    QImage image_;
};

AudioSignalGraph::AudioSignalGraph(QWidget* parent) : QWidget(parent) {
    imageView_ = new ImageView(this);
    imageView_->setGeometry(rect());
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    renderer_ = [](const QString& path, const QColor& color, QSizeF size, qreal scale) {
        Error error;
        QImage image = WaveformRenderer::render(path, color, size, scale, &error);
        // A failed render is only logged; the null image still travels on to showImage, which ends
        // the updating state.
        if (image.isNull())
            fdWarn("audio", QStringLiteral("no waveform: %1").arg(error.description));
        return image;
    };
}

AudioSignalGraph::~AudioSignalGraph() {
    if (noticeTimer_)
        noticeTimer_->invalidate();
}

void AudioSignalGraph::setRenderer(Renderer renderer) {
    // The renderer is called on a background thread, so a replacement must not touch widgets. An
    // analysis already started keeps the copy it took.
    renderer_ = std::move(renderer);
}

void AudioSignalGraph::setAudioURL(const QString& path) {
    audioURL_ = path;
    waveFormNeedsUpdate_ = true;
    analyzeWaveForm();
}

void AudioSignalGraph::refreshWaveFormGraph() {
    waveFormNeedsUpdate_ = true;
    analyzeWaveForm();
}

void AudioSignalGraph::clearWaveForm() {
    // A picture still on its way belongs to what was cleared.
    ++generation_;
    // Has to be reset here, because showImage drops the late picture before it reaches its own
    // reset.
    waveFormIsUpdating_ = false;
    imageView_->setImage({});
    update();
}

void AudioSignalGraph::redrawMidline() {
    // Until this is set the strip paints only its background. The notice timer and the first
    // accepted picture set it as well.
    drawingInitialized_ = true;
    update();
}

QWidget* AudioSignalGraph::waveFormImageView() const {
    return imageView_;
}

QImage AudioSignalGraph::waveFormImage() const {
    return imageView_->image();
}

QRect AudioSignalGraph::updateImageViewSizing() {
    const QRect frame(0, 0, width(), height());
    imageView_->setGeometry(frame);
    return frame;
}

void AudioSignalGraph::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Serves a request that was waiting for a size; with nothing pending the call returns at once
    // and the picture is not rendered again.
    analyzeWaveForm();
}

void AudioSignalGraph::analyzeWaveForm() {
    if (!waveFormNeedsUpdate_)
        return;
    const QRect frame = updateImageViewSizing();
    if (frame.width() < MINIMUM_SIDE || frame.height() < MINIMUM_SIDE)
        return; // stays pending until a layout gives the strip a size
    if (audioURL_.isEmpty())
        return;
    // Cleared only after the size and path checks, so a request that cannot start yet survives
    // until a later call.
    waveFormNeedsUpdate_ = false;
    waveFormIsUpdating_ = true;
    const quint64 generation = ++generation_;

    QPointer<AudioSignalGraph> self(this);
    if (noticeTimer_)
        noticeTimer_->invalidate();
    // If the render is still running after the delay, the repaint shows the processing notice; if
    // it has finished, the same repaint just draws the midline.
    noticeTimer_ = Timer::scheduled(PROCESSING_NOTICE_DELAY, false, [self](Timer&) {
        if (!self)
            return;
        self->drawingInitialized_ = true;
        self->update();
    });

    // The picture may be wider than the strip: a width of 300 with a factor of 1.5 gives 450. The
    // renderer gets the exact width and the child widget the rounded one.
    const QSizeF size(frame.width() * proportionFactor_, frame.height());
    imageView_->setGeometry(QRect(0, 0, int(std::lround(size.width())), frame.height()));
    const Renderer renderer = renderer_;
    const QString path = audioURL_;
    const QColor color = graphColor_;
    // The worker gets copies of all it needs and merely carries the guarded pointer, which is
    // tested back on the main thread in case the strip has been destroyed meanwhile.
    Dispatch::global([self, renderer, path, color, size, generation] {
        QImage image = renderer(path, color, size, IMAGE_SCALE);
        Dispatch::main([self, generation, image = std::move(image)] {
            if (self)
                self->showImage(generation, image);
        });
    });
}

void AudioSignalGraph::showImage(quint64 generation, const QImage& image) {
    // If a render was started as generation 4 and the strip was then cleared, the counter stands
    // at 5 and the picture is dropped.
    if (generation != generation_)
        return; // cleared or asked again since
    drawingInitialized_ = true;
    imageView_->setImage(image);
    waveFormIsUpdating_ = false;
    update();
}

void AudioSignalGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    doMainWaveFormDrawing(painter, QRectF(rect()));
}

void AudioSignalGraph::doMainWaveFormDrawing(QPainter& painter, const QRectF& rect) {
    // Source mode replaces the pixels instead of blending, so the background has an alpha of 153
    // however often it is painted. The mode is switched back for the text and line, whose edges
    // need blending.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, QColor(0, 0, 0, int(std::lround(0.6 * 255))));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (waveFormIsUpdating_ && drawingInitialized_) {
        QFont font = painter.font();
        font.setPixelSize(8);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(graphColor_);
        // The box keeps the full width but starts 10 to the left, so the right-aligned text ends
        // 10 before the strip's edge. In a strip 50 high its top is at 21. The clip holds back
        // text too long for the box.
        const QRectF box(rect.x() - 10, (rect.height() - 8) / 2, rect.width(), 8);
        painter.setClipRect(rect);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, PROCESSING_TEXT);
    } else if (drawingInitialized_) {
        painter.setPen(QPen(graphColor_, 1.0));
        painter.drawLine(QPointF(0, rect.height() / 2), QPointF(rect.width(), rect.height() / 2));
    }
}

// --- Scrubber ---

AudioSignalGraphScrubber::AudioSignalGraphScrubber(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void AudioSignalGraphScrubber::setScrubberValue(float value) {
    scrubberValue_ = value;
    update();
}

void AudioSignalGraphScrubber::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The value is a fraction of the width: 0.25 in a widget 200 wide gives 50. It is not clamped,
    // so values outside 0 to 1 put the mark beyond the edges.
    const float x = float(width()) * scrubberValue_;
    const double h = height();
    if (scrubberStyle_ == 1) {
        p.setPen(QPen(Qt::red, 2.0));
        p.drawLine(QPointF(x, 0), QPointF(x, h));
    } else if (scrubberStyle_ == 0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(HANDLE_COLOR, 1.5));
        p.drawLine(QPointF(x, 0), QPointF(x, 10));
        p.drawLine(QPointF(x, h - 10), QPointF(x, h));
        p.setBrush(QColor(0, 0, 0, int(std::lround(0.3 * 255))));
        // In a widget 60 high the end lines cover 0 to 10 and 50 to 60, and this box, 6 wide and
        // centred on x, fills the 40 between them. Styles other than 0 and 1 draw nothing.
        p.drawRect(QRectF(x - 3, 10, 6, h - 20));
    }
}

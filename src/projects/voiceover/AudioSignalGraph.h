#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class Timer;

// The strip under the voice-over recorder: a dark backing, a midline when there is nothing to
// show, "...PROCESSING WAVEFORM" while a picture takes longer than PROCESSING_NOTICE_DELAY to
// make, and the recording's waveform as an image (the image view, (width x proportionFactor) x
// height from the left). The image is rendered on a worker at scale 2 and handed over on the main
// thread.
//
// Every request has a generation number; clearWaveForm and each new request move it on, and a
// picture of an older generation is dropped, so a slow render of a deleted (or replaced)
// recording never shows up over an empty or newer strip.
class AudioSignalGraph : public QWidget {
    Q_OBJECT
  public:
    static constexpr double MINIMUM_SIDE = 10;
    static constexpr double PROCESSING_NOTICE_DELAY = 0.75;
    static constexpr qreal IMAGE_SCALE = 2.0;
    static inline const QString PROCESSING_TEXT = QStringLiteral("...PROCESSING WAVEFORM");

    // Makes the picture of a file; runs on a worker thread.
    using Renderer =
        std::function<QImage(const QString& path, const QColor& color, QSizeF size, qreal scale)>;

    explicit AudioSignalGraph(QWidget* parent = nullptr);
    ~AudioSignalGraph() override;

    QString audioURL() const { return audioURL_; }
    void setAudioURL(const QString& path);
    double proportionFactor() const { return proportionFactor_; }
    void setProportionFactor(double factor) { proportionFactor_ = factor; }
    bool waveFormNeedsUpdate() const { return waveFormNeedsUpdate_; }
    void setWaveFormNeedsUpdate(bool needed) { waveFormNeedsUpdate_ = needed; }
    bool waveFormIsUpdating() const { return waveFormIsUpdating_; }
    bool drawingInitialized() const { return drawingInitialized_; }
    QColor graphColor() const { return graphColor_; }

    void refreshWaveFormGraph();
    void clearWaveForm();
    void redrawMidline();
    void analyzeWaveForm();
    // The image view's new frame: the whole strip.
    QRect updateImageViewSizing();

    // The image shown (null when none) and where.
    QImage waveFormImage() const;
    QWidget* waveFormImageView() const;

    // Replaces the worker's renderer (tests slow it down); the default is WaveformRenderer.
    void setRenderer(Renderer renderer);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class ImageView;
    void doMainWaveFormDrawing(QPainter& painter, const QRectF& rect);
    void showImage(quint64 generation, const QImage& image);

    ImageView* imageView_ = nullptr;
    QColor graphColor_ = Qt::white;
    bool waveFormIsUpdating_ = false;
    bool drawingInitialized_ = false;
    bool waveFormNeedsUpdate_ = false;
    double proportionFactor_ = 1.0;
    QString audioURL_;
    quint64 generation_ = 0;
    std::shared_ptr<Timer> noticeTimer_;
    Renderer renderer_;
};

// The position mark over the strip: style 0 a handle box (while previewing), 1 a red line
// (while recording), anything else nothing. Takes no clicks: the screen's invisible slider above
// it does.
class AudioSignalGraphScrubber : public QWidget {
    Q_OBJECT
  public:
    static inline const QColor HANDLE_COLOR = QColor(33, 39, 48);

    explicit AudioSignalGraphScrubber(QWidget* parent = nullptr);

    float scrubberValue() const { return scrubberValue_; }
    // Stores the position (0-1 of the width) and redraws.
    void setScrubberValue(float value);
    unsigned scrubberStyle() const { return scrubberStyle_; }
    // Stores only; the caller redraws.
    void setScrubberStyle(unsigned style) { scrubberStyle_ = style; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    float scrubberValue_ = 0;
    unsigned scrubberStyle_ = 2;
};

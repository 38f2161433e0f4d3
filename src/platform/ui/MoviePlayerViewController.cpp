/*
 * Plays a movie by showing, at each timer tick, the frame the clock calls for, while a QIODevice
 * decodes the sound as the audio sink asks for it. The constructor opens the movie, viewDidLoad
 * builds the controls and shows frame 0, and play and pause start and stop timer and sound
 * together. Ticks, seeks and restarts reach the screen through showFrame, which updates picture,
 * frame index and slider. A seek pauses, shows the frame and, if the movie was playing, plays
 * again, so clock and sound both start anew from the frame on screen.
 */
#include "platform/ui/MoviePlayerViewController.h"

#include "platform/ui/Accessibility.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioFileReader.h"
#include "platform/media/MovieReader.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QLabel>
#include <QMediaDevices>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstring>

// The movie's sound decoded on demand for the audio output, from a given time on.
class MovieSoundSource : public QIODevice {
  public:
    // When the reader cannot be opened the device stays closed; startSound checks isOpen() and
    // then plays without sound.
    MovieSoundSource(const QString& path, const AudioFormat& format, double fromSeconds) : format_(format) {
        Error error;
        reader_ = AudioFileReader::open(path, format, &error);
        if (!reader_) {
            fdWarn("player", QStringLiteral("no sound: %1").arg(error.description));
            return;
        }
        // Decode and drop what lies before the start.
        skipBytes_ = qint64(fromSeconds * format.sampleRate) * format.bytesPerFrame();
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    // An estimate that stays above zero even after the last sample; the end shows only in readData
    // returning 0.
    qint64 bytesAvailable() const override {
        return qint64(pending_.size()) + 4096 + QIODevice::bytesAvailable();
    }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 written = 0;
        while (written < maxSize) {
            // After a successful refill offset_ lies before the end of pending_, so n is above
            // zero and the loop moves on.
            if (offset_ >= pending_.size() && !refill())
                break;
            const qint64 n = std::min<qint64>(maxSize - written, qint64(pending_.size() - offset_));
            std::memcpy(data + written, pending_.data() + offset_, size_t(n));
            offset_ += size_t(n);
            written += n;
        }
        return written;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    // Loops past buffers that are empty or lie wholly before the start. At the end the reader is
    // dropped, so later calls return false at once.
    bool refill() {
        while (reader_) {
            std::optional<AudioSampleBuffer> buffer = reader_->readNextBuffer(4096);
            if (!buffer) {
                reader_.reset();
                return false;
            }
            pending_ = std::move(buffer->bytes);
            offset_ = 0;
            // The skip may span several buffers: with 20000 bytes to skip and buffers of 16384,
            // the first is dropped whole and the second is read from byte 3616.
            if (skipBytes_ > 0) {
                const qint64 drop = std::min<qint64>(skipBytes_, qint64(pending_.size()));
                offset_ = size_t(drop);
                skipBytes_ -= drop;
            }
            if (offset_ < pending_.size())
                return true;
        }
        return false;
    }

    AudioFormat format_;
    std::unique_ptr<AudioFileReader> reader_;
    std::vector<uint8_t> pending_;
    size_t offset_ = 0;
    qint64 skipBytes_ = 0;
};

MoviePlayerViewController::MoviePlayerViewController(const QString& path, QWidget* parent)
    : ViewController(parent), path_(path) {
    setObjectName(QStringLiteral("MoviePlayer"));
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    reader_ = MovieFrameReader::open(path, &error_);
    if (reader_) {
        if (std::optional<MovieInfo> info = MovieInfo::probe(path)) {
            frameRate_ = info->frameRate;
            movieHasSound_ = info->hasAudio;
        }
        // Written as a negation so that NaN is caught too; frameRate_ is a divisor in play().
        if (!(frameRate_ > 0))
            frameRate_ = 30;
    } else {
        fdWarn("player", QStringLiteral("cannot open %1: %2").arg(path, error_.description));
    }
}

// The sink is a child widget's object, deleted only after this class's members are gone, so it
// must be stopped here while the sound it reads from still exists.
MoviePlayerViewController::~MoviePlayerViewController() {
    if (timer_)
        timer_->invalidate();
    stopSound();
}

void MoviePlayerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setBackgroundColor(Qt::black);
    doneButton_ = new QPushButton(QStringLiteral("Done"), this);
    doneButton_->setObjectName(QStringLiteral("playerDone"));
    doneButton_->setAccessibleName(QStringLiteral("Done"));
    playButton_ = new QPushButton(this);
    playButton_->setObjectName(QStringLiteral("playerPlayPause"));
    position_ = new QSlider(Qt::Horizontal, this);
    position_->setObjectName(QStringLiteral("playerPosition"));
    position_->setAccessibleName(QStringLiteral("Position"));
    // Read as a time of the movie's length ("0:06 of 0:10"), not as a bare frame number.
    Accessibility::Control slider;
    slider.role = Accessibility::Role::Slider;
    slider.value = [this] { return double(position_->value()); };
    slider.minimum = [this] { return double(position_->minimum()); };
    slider.maximum = [this] { return double(position_->maximum()); };
    slider.step = [] { return 1.0; };
    // setValue alone does not emit sliderMoved unless the slider is held down, and the seek hangs
    // on that signal, so it is emitted here.
    slider.setValue = [this](double frame) {
        position_->setValue(int(std::lround(frame)));
        emit position_->sliderMoved(position_->value());
    };
    slider.valueText = [this] {
        // The time played so far in whole seconds, as a player's clock counts it, of the length.
        auto clock = [](int seconds) {
            return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
        };
        const double rate = frameRate_ > 0 ? frameRate_ : 30.0;
        // At 30 frames a second and 300 frames the maximum is 299: frame 180 reads 0:06, and (299
        // + 1) / 30 gives 0:10. The small addend keeps a quotient just under a whole second from
        // being floored to the one before.
        return QStringLiteral("%1 of %2")
            .arg(clock(int(std::floor(position_->value() / rate + 1e-9))),
                 clock(int(std::lround((position_->maximum() + 1) / rate))));
    };
    Accessibility::makeControl(position_, std::move(slider));
    connect(position_, &QSlider::valueChanged, this, [this] { Accessibility::stateChanged(position_); });
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("playerMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    const QString buttonStyle = QStringLiteral(
        "QPushButton { color: white; background: rgba(60,60,60,200); border: none; border-radius: 8px;"
        " padding: 6px 14px; font-size: 16px; }");
    doneButton_->setStyleSheet(buttonStyle);
    playButton_->setStyleSheet(buttonStyle);
    message_->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    connect(doneButton_, &QPushButton::clicked, this, &MoviePlayerViewController::done);
    connect(playButton_, &QPushButton::clicked, this, [this] { isPlaying() ? pause() : play(); });

    if (reader_) {
        position_->setRange(0, int(std::max<std::int64_t>(0, reader_->frameCount() - 1)));
        // Listens to sliderMoved rather than valueChanged, because showFrame sets the value during
        // playback and would otherwise set off a seek at each frame.
        connect(position_, &QSlider::sliderMoved, this, [this](int frame) {
            const bool wasPlaying = isPlaying();
            pause();
            showFrame(frame);
            if (wasPlaying)
                play();
        });
        showFrame(0);
    } else {
        message_->setText(QStringLiteral("This video cannot be played.\n%1").arg(error_.description));
        playButton_->setEnabled(false);
        position_->setEnabled(false);
    }
    updateControls();
    layoutControls();
}

std::int64_t MoviePlayerViewController::frameCount() const {
    return reader_ ? reader_->frameCount() : 0;
}

bool MoviePlayerViewController::isPlaying() const {
    return timer_ && timer_->isValid();
}

void MoviePlayerViewController::play() {
    loadViewIfNeeded();
    if (!reader_ || isPlaying() || reader_->frameCount() <= 0)
        return;
    // Playing again from the end starts over.
    if (currentFrame_ >= reader_->frameCount() - 1)
        showFrame(0);
    const double position = std::max<std::int64_t>(0, currentFrame_) / frameRate_;
    // Frame 45 at 30 frames a second is position 1.5; if the clock says 100, playStart_ is 98.5,
    // and a tick at 100.5 finds 2.0 seconds elapsed and asks for frame 60.
    playStart_ = Clock::shared()->now() - position;
    QPointer<MoviePlayerViewController> self(this);
    timer_ = Timer::scheduled(1.0 / frameRate_, true, [self](Timer& timer) {
        if (!self)
            timer.invalidate();
        else
            self->tick();
    });
    startSound(position);
    updateControls();
}

void MoviePlayerViewController::pause() {
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    stopSound();
    updateControls();
}

void MoviePlayerViewController::done() {
    pause();
    if (presentingViewController())
        dismissViewController(true);
    else
        hide();
}

// Stops timer and sound however the screen goes away, not just through done().
void MoviePlayerViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    pause();
}

void MoviePlayerViewController::tick() {
    if (!reader_)
        return;
    const double elapsed = Clock::shared()->now() - playStart_;
    // The frame comes from elapsed time, not from a count of ticks, so a late tick skips frames
    // instead of slowing the movie. The addend keeps rounding from yielding the frame before.
    std::int64_t wanted = std::int64_t(elapsed * frameRate_ + 1e-6);
    const std::int64_t last = reader_->frameCount() - 1;
    if (wanted >= last) {
        showFrame(last);
        // Paused before the signal, so that a listener sees isPlaying() false and may call play()
        // again.
        pause();
        emit playbackFinished();
        return;
    }
    if (wanted > currentFrame_)
        showFrame(wanted);
}

// An index out of range or already on screen is ignored. If decoding fails, the previous picture
// and currentFrame_ both stay as they were.
void MoviePlayerViewController::showFrame(std::int64_t index) {
    if (!reader_ || index < 0 || index >= reader_->frameCount() || index == currentFrame_)
        return;
    Error error;
    QImage picture = reader_->frame(index, &error);
    if (picture.isNull()) {
        fdWarn("player", QStringLiteral("frame %1: %2").arg(index).arg(error.description));
        return;
    }
    image_ = std::move(picture);
    currentFrame_ = index;
    // While the user holds the slider its handle is left alone. position_ is null until
    // viewDidLoad.
    if (position_ && !position_->isSliderDown())
        position_->setValue(int(index));
    update();
}

void MoviePlayerViewController::startSound(double fromSeconds) {
    stopSound();
    if (!movieHasSound_)
        return;
    // A machine without a sound device plays the pictures alone.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    // Keeps the device's own rate and channel count and changes only the sample type; the reader
    // is asked for the same layout, so its bytes go to the sink unconverted.
    QAudioFormat format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return;
    AudioFormat pcm;
    pcm.sampleRate = format.sampleRate();
    pcm.channels = format.channelCount();
    pcm.sampleFormat = SampleFormat::Int16;
    sound_ = std::make_unique<MovieSoundSource>(path_, pcm, fromSeconds);
    if (!sound_->isOpen()) {
        sound_.reset();
        return;
    }
    sink_ = new QAudioSink(device, format, this);
    // The sink pulls from sound_ through readData without owning it, so sound_ must outlive the
    // sink.
    sink_->start(sound_.get());
}

// The sink goes first because it reads from sound_. Calling this with nothing playing does no
// harm, and startSound relies on that.
void MoviePlayerViewController::stopSound() {
    if (sink_) {
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
    sound_.reset();
}

void MoviePlayerViewController::updateControls() {
    if (!playButton_)
        return;
    const QString label = isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play");
    playButton_->setText(label);
    playButton_->setAccessibleName(label);
}

// Resizes can arrive before viewDidLoad has made the controls, hence the null check.
void MoviePlayerViewController::layoutControls() {
    if (!doneButton_)
        return;
    doneButton_->adjustSize();
    doneButton_->move(12, 12);
    playButton_->adjustSize();
    const int bottom = height() - 16;
    playButton_->setGeometry(12, bottom - 36, 80, 36);
    // Starts 12 past the play button (12 + 80 + 12) and ends 12 before the right edge: a width of
    // 390 gives a bar of 274.
    position_->setGeometry(104, bottom - 30, std::max(0, width() - 116), 24);
    message_->setGeometry(16, height() / 2 - 60, std::max(0, width() - 32), 120);
}

void MoviePlayerViewController::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    layoutControls();
}

void MoviePlayerViewController::paintEvent(QPaintEvent* event) {
    ViewController::paintEvent(event);
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fits the whole picture and centres it: 1920x1080 in a 390x844 view becomes 390x219 with its
    // top at 312, and the background shows above and below.
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, image_);
}

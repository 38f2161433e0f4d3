#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/ViewController.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

class QAudioSink;
class QLabel;
class QPushButton;
class QSlider;
class MovieFrameReader;
class MovieSoundSource;
class Timer;

// The full-screen movie player: the pictures of a movie file at the movie's own pace (on the
// shared Clock, so tests run it in simulated time) over black, a play/pause button, a position
// bar and "Done", which closes it. The sound plays through the default audio output when the
// machine has one; without one the movie plays silently. A file that cannot be read shows its
// error in plain words instead of a picture. Main thread only.
class MoviePlayerViewController : public ViewController {
    Q_OBJECT
  public:
    explicit MoviePlayerViewController(const QString& path, QWidget* parent = nullptr);
    ~MoviePlayerViewController() override;

    QString path() const { return path_; }
    // The movie opened; otherwise error() says why.
    bool isReady() const { return reader_ != nullptr; }
    Error error() const { return error_; }
    bool hasSound() const { return sink_ != nullptr; }

    void play();
    void pause();
    bool isPlaying() const;
    // The frame on screen (from 0) and the movie's frame count.
    std::int64_t currentFrame() const { return currentFrame_; }
    std::int64_t frameCount() const;
    // The picture on screen.
    QImage currentImage() const { return image_; }
    // Closes the player (the "Done" button).
    void done();

  signals:
    // The last frame was reached; the player stays on it, paused.
    void playbackFinished();

  protected:
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void tick();
    void showFrame(std::int64_t index);
    void startSound(double fromSeconds);
    void stopSound();
    void updateControls();
    void layoutControls();

    QString path_;
    Error error_;
    std::unique_ptr<MovieFrameReader> reader_;
    double frameRate_ = 0;
    bool movieHasSound_ = false;
    std::int64_t currentFrame_ = -1;
    QImage image_;
    std::shared_ptr<Timer> timer_;
    // Playing: clock time at which frame 0 would have been shown.
    double playStart_ = 0;
    std::unique_ptr<MovieSoundSource> sound_;
    QAudioSink* sink_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    QPushButton* playButton_ = nullptr;
    QSlider* position_ = nullptr;
    QLabel* message_ = nullptr;
};

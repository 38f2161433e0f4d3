#pragma once

#include "core/widgets/PicsViewControlAndInfo.h"

class AudioSignalGraph;
class AudioSignalGraphScrubber;

// The voice-over recorder's overlay: the camera overlay's bar (kept hidden) and, across the
// bottom, the waveform strip with the position mark over it. Each operation forwards to the graph
// or the scrubber.
class RecordingViewBottomInfoAndControl : public PicsViewControlAndInfo {
    Q_OBJECT
  public:
    static constexpr int STRIP_HEIGHT = 64;

    explicit RecordingViewBottomInfoAndControl(QWidget* parent = nullptr);

    void createBottomBar() override;
    void positionUIElements() override;
    void updateForDeviceRotation() override {}
    void doRefreshForResize();
    void redrawMidline();
    void setProportionFactor(double factor);
    void clearWaveFormGraph();
    void setAudioURL(const QString& path);
    void setScrubberStyle(unsigned style);
    void setScrubberLocation(double location);

    AudioSignalGraph* graph() const { return graph_; }
    AudioSignalGraphScrubber* scrubber() const { return scrubber_; }

  protected:
    void layoutElements() override;

  private:
    AudioSignalGraph* graph_ = nullptr;
    AudioSignalGraphScrubber* scrubber_ = nullptr;
};

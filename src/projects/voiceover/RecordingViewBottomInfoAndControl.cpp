/*
 * Lays the waveform and its position mark as one strip along the bottom edge of the overlay and
 * passes calls on to those two widgets. The base class builds its own bar first, then
 * createBottomBar adds the graph and the scrubber. The forwarding calls use both pointers without
 * a check, so createBottomBar has to run before them.
 */
#include "projects/voiceover/RecordingViewBottomInfoAndControl.h"

#include "projects/voiceover/AudioSignalGraph.h"

RecordingViewBottomInfoAndControl::RecordingViewBottomInfoAndControl(QWidget* parent)
    : PicsViewControlAndInfo(parent) {
    // Clicks go through to the screen's invisible slider and toolbar beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RecordingViewBottomInfoAndControl::createBottomBar() {
    PicsViewControlAndInfo::createBottomBar();
    graph_ = new AudioSignalGraph(this);
    graph_->setObjectName(QStringLiteral("waveform"));
    scrubber_ = new AudioSignalGraphScrubber(this);
    scrubber_->setObjectName(QStringLiteral("waveformScrubber"));
    layoutElements();
}

void RecordingViewBottomInfoAndControl::layoutElements() {
    PicsViewControlAndInfo::layoutElements();
    // Both pointers are null until createBottomBar has made the widgets, so an earlier layout pass
    // places only the base class's elements.
    if (!graph_)
        return;
    // In an overlay 300 high the strip starts at y = 236 and fills the last 64.
    const QRect strip(0, height() - STRIP_HEIGHT, width(), STRIP_HEIGHT);
    graph_->setGeometry(strip);
    scrubber_->setGeometry(strip);
    // Both widgets cover the same rectangle, so the mark has to be on top to show over the
    // waveform.
    scrubber_->raise();
}

void RecordingViewBottomInfoAndControl::positionUIElements() {
    PicsViewControlAndInfo::positionUIElements();
    layoutElements();
    graph_->update();
}

void RecordingViewBottomInfoAndControl::doRefreshForResize() {
    layoutElements();
    graph_->refreshWaveFormGraph();
    scrubber_->update();
}

void RecordingViewBottomInfoAndControl::redrawMidline() {
    graph_->redrawMidline();
}

void RecordingViewBottomInfoAndControl::setProportionFactor(double factor) {
    graph_->setProportionFactor(factor);
}

void RecordingViewBottomInfoAndControl::clearWaveFormGraph() {
    graph_->clearWaveForm();
}

void RecordingViewBottomInfoAndControl::setAudioURL(const QString& path) {
    graph_->setAudioURL(path);
}

void RecordingViewBottomInfoAndControl::setScrubberStyle(unsigned style) {
    scrubber_->setScrubberStyle(style);
    scrubber_->update();
}

void RecordingViewBottomInfoAndControl::setScrubberLocation(double location) {
    scrubber_->setScrubberValue(float(location));
}

#pragma once

// The phone's selection haptics. A desktop has no actuator, so a signal only counts (tests and
// benches read the count); prepare() is kept so callers read as they would on the phone.
class SelectionFeedbackGenerator {
  public:
    void prepare() { ++prepareCount_; }
    void selectionChanged();

    int selectionChangedCount() const { return selectionChangedCount_; }
    int prepareCount() const { return prepareCount_; }
    // Every selection change signalled in this process.
    static int totalSelectionChanges();

  private:
    int selectionChangedCount_ = 0;
    int prepareCount_ = 0;
};

#pragma once

#include <atomic>

// Makes a job end its progress on every way out: unless the job already ended (end()) or
// answered a cancel request (cancelled()), END is posted for it when the guard goes out of scope,
// whether the job returns early, fails or throws.
//
//   void CloningManager::copyFrames(...) {
//       ProgressEndGuard progress(this);
//       ProgressEvent::postBegin(this);
//       for (...) {
//           if (stopRequested) { progress.cancelled(); return; }
//           ...
//       }
//   }   // END posted here
//
// Each of END and CANCEL is posted at most once per guard. Safe to use from any thread.
class ProgressEndGuard {
  public:
    explicit ProgressEndGuard(const void* job);
    ~ProgressEndGuard();
    ProgressEndGuard(const ProgressEndGuard&) = delete;
    ProgressEndGuard& operator=(const ProgressEndGuard&) = delete;

    // Posts END now.
    void end();
    // Posts the job's own CANCEL now (the job stopped after a cancel request); no END follows.
    void cancelled();
    // Someone else ends the job's progress (for instance on another thread): post nothing.
    void release();
    // END or CANCEL was posted or handed on.
    bool isFinished() const { return finished_; }

  private:
    const void* job_;
    std::atomic<bool> finished_{false};
};

#pragma once

#include "core/progress/ProgressView.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

class ViewController;

// One import started from a screen: starts it for the current project, shows the overlay
// "Importing Photos" once the import begins, passes the overlay's cancel on, and goes away by
// itself shortly after the import ended (whatever way it ended). Made with new; the caller need
// not keep it. Main thread.
class PhotoImportOptionsAndProgressHandler {
  public:
    static inline const QString OVERLAY_TITLE = QStringLiteral("Importing Photos");
    static inline const QString MEMORY_WARNING_TEXT =
        QStringLiteral("Low memory warning received. If you experience an eventual crash try reducing the "
                       "size/resolution of your photos before importing into FrameDesk");
    // Seconds the handler lives on after its import ended.
    static constexpr double DESTROY_DELAY = 3.0;

    explicit PhotoImportOptionsAndProgressHandler(ViewController* targetViewController);
    ~PhotoImportOptionsAndProgressHandler();
    PhotoImportOptionsAndProgressHandler(const PhotoImportOptionsAndProgressHandler&) = delete;
    PhotoImportOptionsAndProgressHandler& operator=(const PhotoImportOptionsAndProgressHandler&) = delete;

    // 0: the photo library, 1: files.
    void importPhotosFromCameraRoll(int source);

    ProgressView* progressView() const { return progressView_.data(); }
    // Handlers alive now (tests).
    static int liveCount();

  private:
    void importPhotosProcessCommenced();
    void photoImportMemoryWarning();
    void cancelAllPhotoImports();
    // Stops listening now and deletes the handler DESTROY_DELAY seconds later (once).
    void destroy();

    QPointer<ViewController> targetViewController_;
    QPointer<ProgressView> progressView_;
    bool destroying_ = false;
};

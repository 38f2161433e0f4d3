#pragma once

#include "capture/camera/AVCameraView2.h"
#include "capture/engine/DynamicZoomPair.h"
#include "core/navigation/NavigationScreens.h"

#include <QPointer>
#include <QPushButton>

#include <optional>

class AVCameraControlsForAVCameraDynamicZoomView;
class CaptureDeviceZoomHandler;
class FauxBarButtonItem;

// The Dynamic Zoom editor: a live camera without guides, tap-to-focus, top bar or bottom buttons,
// whose toolbar holds a back chevron and the text buttons "Clear", "Zoom Start" and "Zoom End".
// The user selects Zoom Start or Zoom End and pinches to the zoom wanted; the button shows the
// value. Leaving stores the pair in the current project as two DynamicCameraZoom records (the raw
// lens factors), but only when the user set, changed or cleared a value on this visit: merely
// looking leaves the stored records as they are.
//
// Opened from the timer picker it borrows the camera screen's live picture and, once gone, hands
// it back at the zoom the camera had. Its class operations are the one way the rest of the app
// reads a project's pair.
class AVCameraDynamicZoomView : public AVCameraView2, public DynamicZoomEditorScreen {
    Q_OBJECT
  public:
    static inline const QString DEFAULT_ZOOM_START_TEXT = QStringLiteral("Zoom Start");
    static inline const QString DEFAULT_ZOOM_END_TEXT = QStringLiteral("Zoom End");
    static inline const QString INFO_TITLE = QStringLiteral("Dynamic Zoom");
    static inline const QString INFO_TEXT = QStringLiteral(
        "PINCH to to set Zoom Start and Zoom\u00A0End.\n\nDuring the course of a timed photo shoot the "
        "camera "
        "will smoothly zoom from start to end while capturing photos, resulting in a professional zoom "
        "effect in your final time-lapse.\n\nNOTE: In order for Dynamic Zoom to work properly 'Limit "
        "Total Frames' cannot be set to 'Unlimited' and Capture Format must be set to a value other "
        "than RAW.");
    static inline const QString SELECTED_EVENT = QStringLiteral("Dynamic Zoom Selected");

    struct ZoomValues {
        std::optional<float> start;
        std::optional<float> end;
    };

    explicit AVCameraDynamicZoomView(QWidget* parent = nullptr);
    ~AVCameraDynamicZoomView() override;

    // --- Class operations: a project's pair as the current lens can take it ---
    static std::optional<DynamicZoomPair> getDynamicZoomValuesForProject(const Project* project);
    static bool dynamicZoomCurrentlyActiveForProject(const Project* project);
    // "1.0X → 2.5X", or "Off" without a pair.
    static QString getStandardZoomDisplayNumbersForProject(const Project* project);

    // --- DynamicZoomEditorScreen ---
    void setHandCaptureSessionBackToMainCamera(bool handBack) override { handCaptureSessionBack_ = handBack; }
    bool handCaptureSessionBackToMainCamera() const { return handCaptureSessionBack_; }

    // --- Fields ---
    const std::optional<double>& originalCameraZoom() const { return originalCameraZoom_; }
    QPushButton* zoomStartBtn() const { return zoomStartBtn_; }
    QPushButton* zoomEndBtn() const { return zoomEndBtn_; }
    QPushButton* clearBtn() const { return clearBtn_; }
    FauxBarButtonItem* doneBtn() const { return doneBtn_; }
    const ZoomValues& zoomValues() const { return zoomValues_; }
    // Whether leaving will rewrite the project's records.
    bool zoomValuesEdited() const { return edited_; }

    // --- Operations ---
    void setup() override;
    void loadSavedZoomValues();
    QPushButton* makeZoomButton();
    void zoomButtonTapped(QPushButton* button);
    void setZoomButtonSelected(QPushButton* button, bool selected);
    static bool isZoomButtonSelected(const QPushButton* button);
    bool dynamicZoomIsBlocked() const;
    void applyZoomForSelectedButton(QPushButton* button);
    void updateZoomButtonTitles();
    // The text alone without a value, else the text and "2.5X" on a second line.
    static QString makeZoomButtonTitle(const QString& text, const std::optional<float>& value);
    void clearZoomValues();
    void saveZoomValuesToProject();
    void clearZoom();
    // The lens's zoom after a pinch step, for the selected key (Zoom Start when none is).
    void setZoomForSelectedButton(float zoom);

    // --- Overrides ---
    QList<BarButtonItem*> getDefaultToolBarItems() override;
    void updateInfoButtonPositionAndDisplay() override;
    void displayDynamicZoomInfo();
    void handleResizeNotificationFromISPL(const Notification& notification) override;
    void exitOutOfScreen() override;

    AVCameraControlsForAVCameraDynamicZoomView* dynamicZoomControls() const { return dynamicZoomControls_; }

  protected:
    AVCameraControls2* makeFullCameraControls() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Up and Down (also + and -, and the volume keys) zoom the selected key a pinch notch in or
    // out: the keyboard's way to set a value. They never take a photo here.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Up, Down, +, - and the volume keys: one zoom step of the selected key; false for other keys.
    bool zoomKeyPressed(QKeyEvent* event);

  private:
    CaptureDeviceZoomHandler* zoomHandler() const;
    void zoomLensTo(float zoom);
    void handCaptureSessionBack();
    QPushButton* selectedZoomButton() const;

    bool handCaptureSessionBack_ = false;
    std::optional<double> originalCameraZoom_;
    QPointer<QPushButton> zoomStartBtn_;
    QPointer<QPushButton> zoomEndBtn_;
    QPointer<QPushButton> clearBtn_;
    QPointer<FauxBarButtonItem> doneBtn_;
    ZoomValues zoomValues_;
    // Set by the user's own selections, pinches and Clear; loading the stored pair is not an edit.
    bool edited_ = false;
    bool loading_ = false;
    QList<QPointer<BarButtonItem>> toolbarItems_;
    AVCameraControlsForAVCameraDynamicZoomView* dynamicZoomControls_ = nullptr;
    // The camera screen whose live picture this screen took, for the hand-back.
    QPointer<AVCameraView> previewOwnerBefore_;
};

#pragma once

#include "platform/foundation/Published.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class AVCameraControls2;
class CameraCaptureDevices;
class DisplaySettingsSliderStateManager;
class QLabel;
class QVBoxLayout;

// A text button of the top bar and its menus: the title is rich text, so an option the camera
// cannot serve shows struck through. An optional symbol stands before the title.
class AVCamTopControlBarTextButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit AVCamTopControlBarTextButton(QWidget* parent = nullptr);

    // The title as shown (rich text allowed) and the plain words it says.
    void setTitle(const QString& plain, const QString& shown, const QColor& color);
    const QString& plainTitle() const { return plain_; }
    const QString& shownTitle() const { return shown_; }
    QColor titleColor() const { return color_; }
    void setTitleFontWeight(int weight);
    void setSymbol(const QString& name, double turnDegrees, const QColor& tint);
    const QString& symbolName() const { return symbol_; }
    double symbolTurn() const { return symbolTurn_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    void setContentInsets(int left, int right) {
        insetLeft_ = left;
        insetRight_ = right;
        updateGeometry();
    }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();
    QLabel* label_ = nullptr;
    QString plain_;
    QString shown_;
    QColor color_ = Qt::white;
    QString symbol_;
    QColor symbolTint_ = Qt::white;
    double symbolTurn_ = 0;
    int tag_ = 0;
    int insetLeft_ = 0;
    int insetRight_ = 0;
};

// One choice of a top-bar menu, with the format and resolution it is offered with.
class AVCamTopControlBarMenuButton : public AVCamTopControlBarTextButton {
    Q_OBJECT
  public:
    explicit AVCamTopControlBarMenuButton(QWidget* parent = nullptr);
    const std::optional<QString>& captureFormatLabel() const { return captureFormatLabel_; }
    void setCaptureFormatLabel(const QString& label) { captureFormatLabel_ = label; }
    const std::optional<QString>& captureResolutionLabel() const { return captureResolutionLabel_; }
    void setCaptureResolutionLabel(const QString& label) { captureResolutionLabel_ = label; }
    bool isStruckThrough() const { return tag() < 0; }

  private:
    std::optional<QString> captureFormatLabel_;
    std::optional<QString> captureResolutionLabel_;
};

// The strip across the top of the full camera: the orientation-lock and flash buttons (moved in
// from the overlay), the current resolution and the project's capture format. Each text button
// opens a menu of what the current camera offers; what it cannot combine with the other setting
// is struck through and explains itself when tapped. The bar slides in from the top edge (hidden
// at first). A menu and a manual dial are never open together. Main thread only.
class AVCamTopControlBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr double toolbarHeight = 50;
    static constexpr double horizontalLeftMargin = 25;
    static constexpr double horizontalRightMargin = 18;
    static constexpr double captureFormatButtonWidth = 66;
    static constexpr double captureResolutionButtonWidth = 110;
    static constexpr int resolutionMenuTag = 0;
    static constexpr int formatMenuTag = 1;

    AVCamTopControlBar(AVCameraControls2& cameraControls,
                       DisplaySettingsSliderStateManager& displaySliderManager);
    ~AVCamTopControlBar() override;

    bool barIsShown() const { return topConstant_ == 0; }
    double topLayoutConstant() const { return topConstant_; }
    void toggleShown();

    // The open menu's items (none while closed); its tag says which button opened it.
    QWidget* menu() const { return menu_; }
    int menuTag() const { return menuTag_; }
    QScrollArea* menuScrollView() const { return menuScrollView_; }
    QList<AVCamTopControlBarMenuButton*> menuItems() const;
    void openMenu(AVCamTopControlBarTextButton* barButton);
    void showMenuButtonTapped(AVCamTopControlBarTextButton* barButton);
    void closeMenu(AVCamTopControlBarMenuButton* sender);
    void dismissMenu(AVCamTopControlBarMenuButton* item);
    void populateMenu();
    void applyMenuSelection(int value, int menuTag, const QString& title);

    void refreshButtonTitles();
    void refreshForNewCamera();
    void updateFlashSpacers();
    // The shooting orientation changed: an open menu is filled again for it.
    void shootingOrientationChanged();
    // Lays the bar and its row out in the element container (the overlay calls it after its own
    // layout, which moves the round buttons).
    void layoutInContainer();

    AVCamTopControlBarTextButton* captureResolutionButton() const { return captureResolutionButton_; }
    AVCamTopControlBarTextButton* captureFormatButton() const { return captureFormatButton_; }
    static QColor disabledButtonColor() { return QColor(142, 142, 147); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CameraCaptureDevices* devices() const;
    void layoutRow();
    void fitMenuToScreen();
    AVCamTopControlBarMenuButton* addMenuItemButton();
    void addMenuSpacer();
    void styleDisabledMenuItem(AVCamTopControlBarMenuButton* item);
    int shootingOrientation() const;

    AVCameraControls2& cameraControls_;
    DisplaySettingsSliderStateManager& displaySliderManager_;
    double topConstant_ = -toolbarHeight;
    AVCamTopControlBarTextButton* captureResolutionButton_ = nullptr;
    AVCamTopControlBarTextButton* captureFormatButton_ = nullptr;
    QWidget* spacerViewLeft_ = nullptr;
    QWidget* spacerViewRight_ = nullptr;
    QPointer<QWidget> menu_;
    QVBoxLayout* menuLayout_ = nullptr;
    QPointer<QScrollArea> menuScrollView_;
    int menuTag_ = -1;
    std::vector<Subscription> cancellables_;
};

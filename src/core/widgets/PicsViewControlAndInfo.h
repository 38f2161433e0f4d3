#pragma once

#include "core/widgets/ClockAnimation.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

// A view painted with one colour (alpha allowed) and rounded corners; the overlays' bars, panels
// and rows.
class FilledView : public QWidget {
    Q_OBJECT
  public:
    explicit FilledView(const QColor& color = Qt::transparent, QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double cornerRadius() const { return radius_; }
    void setCornerRadius(double radius);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
    double radius_ = 0;
};

// The transparent overlay of a full-screen picture: a container that holds its elements, a
// translucent message bar along the bottom with a left, a right and a centre-bottom message, and
// a rounded centre panel with one large label (hidden until asked for).
//
// Made with make<T>() so that the most derived setup() runs, as the overlays rely on.
class PicsViewControlAndInfo : public QWidget {
    Q_OBJECT
  public:
    static constexpr double MESSAGE_BAR_BASE_HEIGHT = 26;

    template <class T, class... Args> static T* make(Args&&... args) {
        T* view = new T(std::forward<Args>(args)...);
        view->setup();
        return view;
    }

    explicit PicsViewControlAndInfo(QWidget* parent = nullptr);
    ~PicsViewControlAndInfo() override;

    virtual void setup();
    virtual void createBottomBar();
    virtual void positionUIElements();
    void setBottomBarHeight();
    virtual double baseHeightForMessageBar();
    // The bottom safe-area inset less 8 while it exceeds 15 in landscape; else 0.
    double getBaseHeightBumpValueForMessageBarWhenSafeAreaPresent() const;
    virtual void updateForDeviceRotation();

    void setLeftMessage(const QString& text);
    void setRightMessage(const QString& text);
    void setCenterBottomMessage(const QString& text);
    void setCenterMessage(const QString& text);
    void clearAllMessages();
    virtual void setMessageBarHidden(bool hidden);
    virtual void setCenterContainerHidden(bool hidden);

    QWidget* uiElementsContainer() const { return uiElementsContainer_; }
    QWidget* bottomBar() const { return bottomBar_; }
    QLabel* leftLabel() const { return leftLabel_; }
    QLabel* rightLabel() const { return rightLabel_; }
    QLabel* centerBottomLabel() const { return centerBottomLabel_; }
    QLabel* centerLabel() const { return centerLabel_; }
    // The bar's height and the distance of its bottom edge below the container's bottom edge.
    double messageBarHeightConstraint() const { return messageBarHeight_; }
    double messageBarBottomAnchorConstraint() const { return messageBarBottom_; }
    void setMessageBarBottomAnchorConstraint(double constant);
    double bottomBarDefaultDistanceFromBottom() const { return bottomBarDefaultDistanceFromBottom_; }

  protected:
    QWidget* centerLabelContainer() const { return centerLabelContainer_; }
    // Lays the bar and the centre panel out in the elements container (its size changed, or a
    // constraint did); subclasses extend it for their own rows.
    virtual void layoutElements();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QLabel* makeBarLabel(Qt::Alignment alignment, const QString& text);

    QWidget* uiElementsContainer_ = nullptr;
    FilledView* bottomBar_ = nullptr;
    QLabel* leftLabel_ = nullptr;
    QLabel* rightLabel_ = nullptr;
    QLabel* centerBottomLabel_ = nullptr;
    FilledView* centerLabelContainer_ = nullptr;
    QLabel* centerLabel_ = nullptr;
    double messageBarHeight_ = 0;
    double messageBarBottom_ = 0;
    double bottomBarDefaultDistanceFromBottom_ = 1;
};

// A short message beside a control that fades away: drawn in a colour at an alpha.
class FadingMessageLabel : public QWidget {
    Q_OBJECT
  public:
    explicit FadingMessageLabel(QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    QColor textColor() const { return color_; }
    void setTextColor(const QColor& color);
    void sizeToFit();
    double alpha() const { return alpha_.value(); }
    ClockAnimation& alphaAnimation() { return alpha_; }
    AnimationTicker& ticker() { return *ticker_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QColor color_ = Qt::white;
    ClockAnimation alpha_;
    std::unique_ptr<AnimationTicker> ticker_;
};

// The round camera-control button (flash, swap): a symbol on a round background, with a message
// beside it that shows for two seconds and then fades.
class CircularCamControlButtonWithLabel : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double LABEL_VISIBLE_SECONDS = 2.0;
    static constexpr double LABEL_FADE_SECONDS = 0.25;

    CircularCamControlButtonWithLabel(const QColor& backgroundColor, double buttonWidth,
                                      QWidget* parent = nullptr);
    explicit CircularCamControlButtonWithLabel(QWidget* parent = nullptr);
    ~CircularCamControlButtonWithLabel() override;

    FadingMessageLabel* buttonLabel() const { return buttonLabel_; }
    void setButtonLabel(FadingMessageLabel* label);
    void sendLabelMessage(const QString& text);

    QColor tintColor() const { return tint_; }
    void setTintColor(const QColor& color);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color);
    // The symbol shown (see Symbols), drawn in the tint colour.
    QString imageName() const { return imageName_; }
    void setImageName(const QString& name);
    double buttonWidth() const { return width_; }

    QSize sizeHint() const override;

  protected:
    void makeLabel();
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void placeLabel();

    QColor background_;
    QColor tint_ = Qt::white;
    QString imageName_;
    double width_ = 1;
    QPointer<FadingMessageLabel> buttonLabel_;
};

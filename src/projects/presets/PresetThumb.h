#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVariantAnimation;
class WebPanel;

// The small "i" of a card, in the card's tint.
class PresetInfoButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit PresetInfoButton(QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint_ = Qt::white;
};

// One square card of the preset chooser. The front shows the preset's icon and title and selects
// the card when it is pressed (touch-down); its info button turns the card over to the back,
// which shows the title and the preset's HTML description in white on the theme colour, and a
// click on the back turns it round again. A turn takes 0.6 s: the face narrows to nothing and the
// other face widens from it. The card's tag (property "presetType") is its preset type.
class PresetThumb : public QWidget {
    Q_OBJECT
  public:
    // The theme colour (title, icon, info and border of an unselected card; the back).
    static QColor themeColour() { return QColor(33, 39, 48); }
    // Front background of the selected card.
    static QColor selectionYellow() { return QColor(247, 215, 23); }
    static constexpr float THUMB_SPACING = 10.0f;
    static constexpr int FLIP_MILLISECONDS = 600;
    // Posted with the card as the object when its front is pressed.
    static inline const QString EVT_THUMB_TAPPED = QStringLiteral("kPTEvent_THUMB_TAPPED");
    // The analytics action of a card turned to its back.
    static inline const QString VIEW_DETAILS_ACTION = QStringLiteral("View Project Preset Details");

    PresetThumb(double dimension, QWidget* parent = nullptr);
    static void setThumbsPerRow(int) {}

    void setup();
    double widthAndHeight() const { return widthAndHeight_; }
    void setWidthAndHeight(double side) { widthAndHeight_ = side; }
    // Takes widthAndHeight as the card's side: size, faces, icon and title font.
    void updateSize();
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    void setTitle(const QString& title);
    void setBackSideTitle(const QString& title);
    QString title() const;
    void setIcon(const QImage& templateImage);
    void setHTMLFormattedInfo(const QString& html);
    void setAsSelected(bool selected);
    bool isSelected() const { return selected_; }

    void toggleFrontBack();
    bool isShowingFront() const { return showingFront_; }
    // True while a turn is under way.
    bool isFlipping() const;
    void dispatchFrontSideTap();

    QWidget* frontSideView() const { return frontSideView_; }
    QWidget* backSideView() const { return backSideView_; }
    PresetInfoButton* info() const { return info_; }
    QAbstractButton* invisibleInfoArea() const { return invisibleInfo_; }
    QLabel* icon() const { return icon_; }
    QLabel* frontSideTitle() const { return frontSideTitle_; }
    QLabel* backSideTitle() const { return backSideTitle_; }
    WebPanel* infoText() const { return infoText_; }
    QColor color1() const { return color1_; }
    QColor color2() const { return color2_; }

    // Whether the card is laid out for a large screen (short side of at least 700 points).
    static bool isLargeScreen();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void layoutFaces();
    void placeFace(QWidget* face, double widthFraction);
    void refreshIcon();

    double widthAndHeight_ = 0;
    int tag_ = 0;
    bool selected_ = false;
    bool showingFront_ = true;
    QColor color1_ = themeColour();
    QColor color2_ = themeColour();
    QImage iconTemplate_;
    QWidget* frontSideView_ = nullptr;
    PresetInfoButton* info_ = nullptr;
    QAbstractButton* invisibleInfo_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* frontSideTitle_ = nullptr;
    QWidget* backSideView_ = nullptr;
    QLabel* backSideTitle_ = nullptr;
    WebPanel* infoText_ = nullptr;
    QPointer<QVariantAnimation> flip_;
};

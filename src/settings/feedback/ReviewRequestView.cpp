/*
 * Draws the rating card over its window and turns a click or Escape into a number on the
 * coordinator; closing the card is left to whoever listens there. The constructor lays out the
 * card and prepares the animation. The first showEvent takes a picture of the card and hides the
 * real one, and paintEvent draws that picture according to progress_. When the animation finishes,
 * the picture is dropped, the real card is shown and the modal layer begins, which hideEvent ends.
 * An event filter on the window keeps the dimmed area at the window's size.
 */
#include "settings/feedback/ReviewRequestView.h"

#include "core/app/Const.h"
#include "core/widgets/QuelpAppIconImage.h"
#include "platform/ui/Accessibility.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

// Emits without comparing with the old value: the coordinator can serve several cards in turn, and
// "Maybe Later" on two of them gives 1 twice, where the second must be heard too.
void ReviewRequestCoordinator::setButtonTapValue(int value) {
    buttonTapValue_ = value;
    emit buttonTapValueChanged(value);
}

namespace {

// The card: white, clipped to its rounded corners.
class ReviewCard : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, Qt::white);
    }
    // Child widgets paint over their parent, so the rounded fill alone would not keep a pressed
    // button's background out of the corners; the mask cuts it off. The mask depends on the size
    // and is rebuilt on each resize.
    void resizeEvent(QResizeEvent*) override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// Sizes are in pixels, not points, so the text keeps its proportion to the card's fixed pixel
// measures.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

ReviewRequestView::ReviewRequestView(ReviewRequestCoordinator* coordinator, const QStringList& buttonLabels,
                                     QWidget* window)
    : QWidget(window), coordinator_(coordinator) {
    setObjectName(QStringLiteral("ReviewRequestView"));
    // close() would delete the view, but hide() does not, so code that only hides it has to delete
    // it as well.
    setAttribute(Qt::WA_DeleteOnClose);

    card_ = new ReviewCard(this);
    card_->setObjectName(QStringLiteral("ReviewRequestCard"));
    card_->setFixedWidth(CARD_WIDTH);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout();
    header->setContentsMargins(20, 20, 20, 0);
    header->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Enjoying ") + Const::applicationNameForReviewPrompt() +
                             QStringLiteral("?"));
    title->setObjectName(QStringLiteral("ReviewRequestTitle"));
    title->setFont(systemFont(16, QFont::Medium));
    auto* icon = new QuelpAppIconImage(75, 8);
    Accessibility::hide(icon);
    // Without the rating button (no store page) the card asks for no rating.
    const bool offersRating = !buttonLabels.value(0).isEmpty();
    // value(0) gives an empty string for an empty list too, so a view made without labels gets the
    // wording that asks for no rating.
    auto* message =
        new QLabel((offersRating ? QStringLiteral("We would love a 5 star rating!")
                                 : QStringLiteral("We would love to hear what you think!")) +
                   QStringLiteral("\nYour support helps us so much in making FrameDesk even better!"));
    message->setFont(systemFont(13));
    for (QLabel* label : {title, message}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    }
    header->addWidget(title);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    header->addWidget(message);
    column->addLayout(header);
    column->addSpacing(15);

    // A skipped label still uses up its index. With an empty first label, the first button made
    // sits at buttons_[0] but reports 1.
    for (int index = 0; index < buttonLabels.size(); ++index) {
        if (buttonLabels[index].isEmpty())
            continue;
        auto* rule = new QWidget();
        rule->setFixedHeight(1);
        rule->setAutoFillBackground(true);
        QPalette rulePalette = rule->palette();
        rulePalette.setColor(QPalette::Window, QColor::fromRgbF(0.9f, 0.9f, 0.9f));
        rule->setPalette(rulePalette);
        Accessibility::hide(rule);
        column->addWidget(rule);

        auto* button = new QPushButton(buttonLabels[index].toUpper());
        // The object name and the accessible name keep the label as written; only the visible text
        // is in capitals.
        button->setObjectName(buttonLabels[index]);
        button->setAccessibleName(buttonLabels[index]);
        button->setFixedHeight(BUTTON_HEIGHT);
        button->setFont(systemFont(15));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: #007AFF; background: transparent; border: none; }"
                           "QPushButton:focus { background: rgba(0, 122, 255, 0.12); }"
                           "QPushButton:pressed { background: rgba(0, 0, 0, 0.08); }"));
        // The index is captured by value because the loop variable is gone by the time of a click.
        // A click after the coordinator's destruction does nothing.
        connect(button, &QPushButton::clicked, this, [this, index] {
            if (coordinator_)
                coordinator_->setButtonTapValue(index);
        });
        column->addWidget(button);
        buttons_.append(button);
    }

    appear_ = new QVariantAnimation(this);
    appear_->setStartValue(0.0);
    appear_->setEndValue(1.0);
    appear_->setDuration(200);
    appear_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(appear_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
    // Clearing the picture stops paintEvent from drawing it over the real card. The card is shown
    // before beginModal receives its first button, since a hidden widget cannot hold the keyboard
    // focus.
    connect(appear_, &QVariantAnimation::finished, this, [this] {
        progress_ = 1;
        cardImage_ = {};
        card_->show();
        // Tab stays on the card's buttons; Escape is the undecided choice, "Maybe Later".
        Accessibility::beginModal(
            this,
            [this] {
                // The 1 is a label index, not a position in buttons_, so it stays right when the
                // rating button is left out. With fewer than two buttons Escape sends nothing.
                if (coordinator_ && buttons_.size() > 1)
                    coordinator_->setButtonTapValue(1);
            },
            buttons_.value(0));
        update();
    });

    if (window) {
        // Qt does not resize a child along with a parent that has no layout for it, so eventFilter
        // watches the window and copies its size.
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    placeCard();
}

// The labels wrap, so the height follows from the fixed width; heightForWidth gives -1 when the
// layout has no such rule, and the size hint is used instead. In an 800 by 600 view, a card 400
// high lands at (275, 100).
void ReviewRequestView::placeCard() {
    card_->adjustSize();
    const QSize size(CARD_WIDTH, card_->heightForWidth(CARD_WIDTH) > 0 ? card_->heightForWidth(CARD_WIDTH)
                                                                       : card_->sizeHint().height());
    card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void ReviewRequestView::resizeEvent(QResizeEvent*) {
    placeCard();
}

bool ReviewRequestView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ReviewRequestView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (animate_)
        return;
    // The card is drawn from a picture while it grows into place, then shown as itself.
    animate_ = true;
    // The order matters: the card needs its final place and size before the picture is taken, and
    // is hidden only afterwards so that it does not show under its own moving picture.
    placeCard();
    cardImage_ = card_->grab().toImage();
    card_->hide();
    progress_ = 0;
    appear_->start();
}

// A view hidden before its animation ends gets here without beginModal having run.
void ReviewRequestView::hideEvent(QHideEvent* event) {
    Accessibility::endModal(this);
    QWidget::hideEvent(event);
}

void ReviewRequestView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The dimming is painted before the opacity is set, so it is there at full strength from the
    // first frame while only the card fades in.
    p.fillRect(rect(), QColor(0, 0, 0, int(0.1 * 255)));
    if (cardImage_.isNull())
        return;
    // The scale runs from 1.4 at progress 0 through 1.2 at 0.5 to 1 at the end. Moving the origin
    // to the card's centre makes it shrink around that point.
    const qreal scale = 1.4 - 0.4 * progress_;
    const QPointF centre = QRectF(card_->geometry()).center();
    p.setOpacity(progress_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(centre);
    p.scale(scale, scale);
    // grab() gives device pixels: on a screen with ratio 2 the 250-wide card becomes a 500-wide
    // image, and the division brings it back to 250.
    const QSizeF logical = QSizeF(cardImage_.size()) / cardImage_.devicePixelRatio();
    p.drawImage(QRectF(QPointF(-logical.width() / 2, -logical.height() / 2), logical), cardImage_);
}

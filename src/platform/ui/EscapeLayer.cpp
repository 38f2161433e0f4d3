/*
 * Numbers an attached widget afresh at each Show event and picks the visible one with the highest
 * number, so a search under a scope finds the layer shown last. The numbers come from one counter
 * shared by all layers, which makes layers of different parents comparable.
 */
#include "platform/ui/EscapeLayer.h"

#include <QEvent>
#include <QWidget>

namespace {

quint64 nextShownOrder() {
    static quint64 order = 0;
    return ++order;
}

} // namespace

EscapeLayer::EscapeLayer(QWidget* shown, std::function<void()> close)
    : QObject(shown), close_(std::move(close)) {
    // A widget already on screen may get no further Show event, so it takes its number here.
    if (shown->isVisible())
        shownOrder_ = nextShownOrder();
    shown->installEventFilter(this);
}

EscapeLayer* EscapeLayer::attach(QWidget* shown, std::function<void()> close) {
    return new EscapeLayer(shown, std::move(close));
}

QWidget* EscapeLayer::shown() const {
    return static_cast<QWidget*>(parent());
}

EscapeLayer* EscapeLayer::innermostIn(const QWidget* scope) {
    EscapeLayer* innermost = nullptr;
    for (EscapeLayer* layer : scope->findChildren<EscapeLayer*>()) {
        if (!layer->shown()->isVisible())
            continue;
        if (!innermost || layer->shownOrder_ > innermost->shownOrder_)
            innermost = layer;
    }
    return innermost;
}

void EscapeLayer::close() {
    if (close_)
        close_();
}

bool EscapeLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Show)
        shownOrder_ = nextShownOrder();
    return QObject::eventFilter(watched, event);
}

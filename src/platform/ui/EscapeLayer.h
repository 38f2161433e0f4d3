#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Something open inside a screen that Escape closes before the screen itself: a menu, a popup, a
// dial. It lives as a child of the widget that shows while the layer is open; Escape on the screen
// (ViewController::escapePressed) closes the showing layer that was shown last, and acts as Back
// only when none shows.
class EscapeLayer : public QObject {
    Q_OBJECT
  public:
    // Marks `shown` as an open layer while it is visible; `close` does what the layer's own Close
    // does. The mark goes with the widget.
    static EscapeLayer* attach(QWidget* shown, std::function<void()> close);
    // The showing layer inside scope that was shown last, or nullptr.
    static EscapeLayer* innermostIn(const QWidget* scope);

    void close();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    EscapeLayer(QWidget* shown, std::function<void()> close);
    QWidget* shown() const;

    std::function<void()> close_;
    quint64 shownOrder_ = 0;
};

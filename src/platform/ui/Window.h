#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include "platform/ui/ViewController.h"

// The app's phone-sized main window. It shows one root screen filling it; presented screens
// and alerts lie over it.
class Window : public QWidget {
    Q_OBJECT
  public:
    // Logical points of the phone screen the app was laid out for.
    static constexpr QSize DefaultSize{390, 844};

    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    ViewController* rootViewController() const { return root_; }
    // The window takes a parentless root; a root that has a parent stays its owner's.
    void setRootViewController(ViewController* root);

    // Shows the window and makes it the app's key window (where alerts go by default).
    void makeKeyAndVisible();
    static Window* keyWindow();

    // The screen on top: the last screen presented over the root, else the root.
    ViewController* topViewController() const;

  signals:
    // The window is closing for good (the user closed it).
    void closing();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QPointer<ViewController> root_;
    bool everShown_ = false;
};

/*
 * Gives UI tests a view controller whose life cycle can be read back as text: its overridden hooks
 * run the base version first and then append to a list that belongs to the test, so screens
 * sharing one list show how their hooks interleave.
 */
#pragma once

#include "platform/ui/ViewController.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include <ostream>

// A screen that writes each hook it hears into a shared list, as "<name>.<hook>".
class RecordingScreen : public ViewController {
  public:
    // The list is held by reference and must outlive the screen.
    RecordingScreen(const QString& name, QStringList& log, QWidget* parent = nullptr)
        : ViewController(parent), name_(name), log_(log) {
        setTitle(name);
        setObjectName(name);
    }

  protected:
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        log_ << name_ + QStringLiteral(".viewDidLoad");
        // Given this as parent, the layout installs itself on the screen and stretches the label
        // over it.
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(name_, this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        log_ << name_ + QStringLiteral(".willAppear");
    }
    void viewDidAppear(bool animated) override {
        ViewController::viewDidAppear(animated);
        log_ << name_ + QStringLiteral(".didAppear");
    }
    void viewWillDisappear(bool animated) override {
        ViewController::viewWillDisappear(animated);
        log_ << name_ + QStringLiteral(".willDisappear");
    }
    void viewDidDisappear(bool animated) override {
        ViewController::viewDidDisappear(animated);
        log_ << name_ + QStringLiteral(".didDisappear");
    }

  private:
    QString name_;
    QStringList& log_;
};

#pragma once

#include "platform/ui/ViewController.h"

#include <QPointer>

class BarButtonItem;
class Project;
class WebPanel;

// The base of the settings detail screens (timer interval, frame limit, ...): the information
// button ("More Info", drawn in the bar's tint) as the bar's right item, and an HTML information
// panel (WebPanel) that moves 110 points up and uses smaller fonts at compact height. The screen
// edits the current project as it is when the screen appears, and saves it each time it goes.
class SettingsDetailViewController : public ViewController {
    Q_OBJECT
  public:
    static constexpr int PANEL_TOP = 275;
    static constexpr int PANEL_HEIGHT = 150;
    static constexpr int COMPACT_PANEL_RISE = 110;

    explicit SettingsDetailViewController(QWidget* parent = nullptr);
    ~SettingsDetailViewController() override;

    Project* currentProject() const;
    WebPanel* settingsDisplay() const { return settingsDisplay_; }
    BarButtonItem* info() const { return info_; }

    virtual void showInfo() {}
    virtual void updateUI();

    // The estimated shoot duration of the current project, as HTML.
    QString getShootDurationDurationDetails() const;
    static QString getShootDurationDurationDetailsForProject(const Project* project);
    QString getFormattedHTMLStringWithLargeLabel(const QString& largeLabel, const QString& smallLabel) const;
    static QString getSettingsHTMLString(int largeFontSize, const QString& largeLabel,
                                         const QString& largeLabelLH, int smallFontSize,
                                         const QString& smallLabel, const QString& smallLabelLH);

  protected:
    void setup();
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void traitCollectionDidChange(Screen::SizeClass previous) override;
    void resizeEvent(QResizeEvent* event) override;
    // Where the panel sits when nothing moves it (subclasses move it down).
    int panelTop_ = PANEL_TOP;

  private:
    Project* currentProject_ = nullptr;
    WebPanel* settingsDisplay_ = nullptr;
    BarButtonItem* info_ = nullptr;
};

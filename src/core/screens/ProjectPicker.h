#pragma once

#include "platform/ui/ViewController.h"
#include "platform/ui/WheelPicker.h"

#include <QList>
#include <QPointer>

class BarButtonItem;
class Project;

// The small screen in which the user picks the project that receives copied frames: a wheel of
// every project but the current one, "Cancel" and "Begin Copying Frames" in the toolbar. Shown
// inside a navigation controller of its own; the choice goes out as a notification with the
// picker as object.
class ProjectPicker : public ViewController, private WheelPickerDelegate {
    Q_OBJECT
  public:
    static inline const QString EVT_BEGIN_USER_INITIATED_ACTION =
        QStringLiteral("kPP_Evt_Begin_User_Initiated_Action");
    static inline const QString EVT_CANCEL_USER_INITIATED_ACTION =
        QStringLiteral("kPP_Evt_Cance_User_Initiated_Action");

    explicit ProjectPicker(QWidget* parent = nullptr);
    ~ProjectPicker() override;

    // Lists the projects again and dresses the bars; runs each time the screen is about to show.
    void setup();
    // The projects of the list without the current one, in list order.
    const QList<Project*>& tempProjects() const { return tempProjects_; }
    // The project at the wheel's selected row, or nullptr when there is none.
    Project* selectedProject() const;
    void selectRow(int row);
    WheelPicker* picker() const { return picker_; }

    void beginUserInitiatedAction();
    void cancel();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutPicker();
    int pickerNumberOfComponents(WheelPicker*) override { return 1; }
    int pickerNumberOfRows(WheelPicker*, int) override { return int(tempProjects_.size()); }
    QString pickerTitleForRow(WheelPicker*, int row, int) override;

    QList<Project*> tempProjects_;
    WheelPicker* picker_ = nullptr;
    QPointer<BarButtonItem> cancelItem_;
    QPointer<BarButtonItem> beginItem_;
};

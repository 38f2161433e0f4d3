#pragma once

// The app as main() makes it (AppComposition), started offscreen, and a walk through its screens
// as a user reaches them.
#include "app/AppComposition.h"
#include "platform/ui/Application.h"
#include "platform/ui/IndexPath.h"

#include <QString>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

class FrameDesk1AppDelegate;
class QWidget;
class TableView;
class TopLevelView;

namespace apptest {

// The app's own composition with its delegate, launched on demand; torn down as the app quits.
class Wiring : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    void launch();

    std::unique_ptr<Application> app;
    std::unique_ptr<AppComposition> composition;
};

// A tap in the middle of a row, brought on screen first.
void tapRow(TableView* table, const IndexPath& indexPath);

// The row of the section whose title is title (each row brought on screen in turn to be read), or
// -1 when there is none.
int rowTitled(TableView* table, int section, const QString& title);

// Escape as a user presses it: to the focused control, else to the window.
void pressEscape(QWidget* window);

// One thing the walk below has on top: a screen, a sheet, an alert or a menu.
struct Stop {
    QString name;
    QWidget* widget = nullptr; // the screen, the sheet's or alert's own view, or the menu
};

// Closes what a stop shows as a user does: Escape to the open menu, else as pressEscape.
void escape(const Stop& stop, QWidget* window);

// Two projects stored, the first one current, and the projects list on top of the running app.
struct Walked {
    TopLevelView* root = nullptr;
    QWidget* window = nullptr;
    QString store;
};
void launchWithTwoProjects(FrameDesk1AppDelegate& delegate, Walked& walked);

// Every screen, sheet, alert and menu the root's screens show, one at a time as a user reaches
// them: the projects list, its "+" sheet, preset chooser and a row's menu; the summary, its
// settings and each screen those lead to (with the reminder and blackout period sheets); the
// summary's project chooser. visit runs while each is on top and closes it as Escape does (on the
// list, Escape leaves it there); the walk checks that only that one thing closed.
void walkEveryScreen(const Walked& walked, const std::function<void(const Stop&)>& visit);

} // namespace apptest

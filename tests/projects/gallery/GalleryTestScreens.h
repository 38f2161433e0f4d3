/*
 * Gives each test a complete gallery screen and the helpers to drive it. SetUp builds the clock,
 * window, navigation controller, project and gallery in that order, but leaves the gallery
 * unshown. A test fills the project with frames first and then calls open(), which pushes the
 * gallery and lets it settle. From there clicks reach the thumbs as mouse events, and the name and
 * toast helpers read back what the screen shows.
 */
#pragma once

// The gallery on a real store, in a phone-sized window under a navigation controller styled as
// the root styles it, with the shared clock simulated so scroll animations and blinks run when a
// test moves time.

#include "GalleryTestSupport.h"

#include "../../core/cloning/ProjectsFixture.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "projects/gallery/ImagesGalleryView.h"
#include "projects/gallery/ThumbView.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <memory>

namespace gallerytest {

class GalleryScreenTest : public projectstest::ProjectsFixture {
  protected:
    void SetUp() override {
        ProjectsFixture::SetUp();
        // Installed before the window and the views exist, so whatever they take from the shared
        // clock is the simulated one.
        clock = std::make_shared<SimulatedClock>();
        Clock::setShared(clock);
        window = std::make_unique<Window>();
        window->resize(Window::DefaultSize);
        GlobalFunctions::setMainApplicationWindow(window.get());
        summary = new ViewController;
        summary->setTitle(QStringLiteral("Sunrise"));
        nav = new NavigationController(summary);
        GlobalFunctions::setStandardPropsForUINavigationBar(nav->navigationBar());
        GlobalFunctions::handleStandardPropsForToolBar(nav->toolbar());
        nav->setToolbarHidden(false);
        window->setRootViewController(nav);
        window->show();
        project = newProject(QStringLiteral("Sunrise"));
        // make() is handed no project, so the current project is set before the gallery is
        // created.
        Model::sharedModel()->setCurrentProject(project);
        gallery = AbstractPrevGenerationAndExport::make<ImagesGalleryView>();
    }
    void TearDown() override {
        // Alerts are dismissed while the window still exists. The global window pointer is cleared
        // once the window is destroyed, so it does not dangle into the next test.
        dismissAllAlerts();
        window.reset();
        GlobalFunctions::setMainApplicationWindow(nullptr);
        ProjectsFixture::TearDown();
    }

    void open() {
        nav->pushViewController(gallery, false);
        settle();
    }
    // Covers the gallery with an empty screen, runs the given function while it is covered, then
    // pops back to it. With no function given it is a plain round trip.
    void leaveAndComeBack(const std::function<void()>& meanwhile = {}) {
        auto* other = new ViewController;
        nav->pushViewController(other, false);
        settle();
        if (meanwhile)
            meanwhile();
        nav->popViewController(false);
        settle();
    }
    // Runs the clock past any scroll animation, then lets queued main-thread work happen.
    void finishAnimations() {
        // The extra 0.05 seconds puts the clock past the end of the animation and not exactly on
        // it.
        clock->advance(CollectionView::SCROLL_ANIMATION_SECONDS + 0.05);
        settle();
    }
    ThumbView* thumbAt(int index) const {
        // A null cell stays null through the cast, which is how the click helpers notice a frame
        // that is not on screen. The cast itself is unchecked and relies on the grid's cells being
        // ThumbViews.
        return static_cast<ThumbView*>(gallery->thumbsGrid()->cellForItemAtIndex(index));
    }
    void click(int index) {
        ThumbView* thumb = thumbAt(index);
        // A failed ASSERT returns from this helper only. The failure is recorded, but the calling
        // test carries on with its next line.
        ASSERT_NE(thumb, nullptr) << "frame " << index << " is not on screen";
        QTest::mouseClick(thumb, Qt::LeftButton, {}, thumb->rect().center());
    }
    void doubleClick(int index) {
        ThumbView* thumb = thumbAt(index);
        ASSERT_NE(thumb, nullptr) << "frame " << index << " is not on screen";
        // The namespace is spelled out because this member hides the free function of the same
        // name.
        gallerytest::doubleClick(thumb, thumb->rect().center());
    }
    // The object names of the toolbar's items, spaces left out.
    QStringList toolbarNames() const {
        QStringList names;
        for (BarButtonItem* item : gallery->toolbarItems())
            if (!item->isSpace())
                names << item->objectName();
        return names;
    }
    QStringList rightBarNames() const {
        QStringList names;
        for (BarButtonItem* item : gallery->navigationItem()->rightBarButtonItems())
            names << item->objectName();
        return names;
    }
    BarButtonItem* toolbarItem(const QString& name) const {
        for (BarButtonItem* item : gallery->toolbarItems())
            if (item->objectName() == name)
                return item;
        return nullptr;
    }
    QString toastText() const {
        Toast* toast = gallery->toast();
        // A missing toast and a hidden one both read as an empty string, so a test can compare the
        // text without checking for null.
        return toast != nullptr && toast->isVisible() ? toast->text() : QString();
    }

    std::shared_ptr<SimulatedClock> clock;
    std::unique_ptr<Window> window;
    NavigationController* nav = nullptr;
    ViewController* summary = nullptr;
    Project* project = nullptr;
    ImagesGalleryView* gallery = nullptr;
};

// A pale picture for frames whose look does not matter.
inline QByteArray plainThumbnail() {
    return jpegOf(timeLapsePicture(3, 10, QSize(330, 330)), 80);
}

} // namespace gallerytest

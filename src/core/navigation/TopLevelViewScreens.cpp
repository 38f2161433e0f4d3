// The screen names and the app's table of screen factories (the composition root in src/app
// registers each screen's maker there).
#include "core/navigation/TopLevelView.h"

#include <mutex>

// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// at a newly added screen that has no name yet.
QString TopLevelView::screenName(Screen screen) {
    switch (screen) {
    case Screen::ProjectsList:
        return QStringLiteral("ProjectsList");
    case Screen::ProjSummary:
        return QStringLiteral("ProjSummary");
    case Screen::PicsViewController:
        return QStringLiteral("PicsViewController");
    case Screen::ImagesGalleryView:
        return QStringLiteral("ImagesGalleryView");
    case Screen::AVCameraView2:
        return QStringLiteral("AVCameraView2");
    case Screen::AdjustTargetView:
        return QStringLiteral("AdjustTargetView");
    case Screen::SettingsView:
        return QStringLiteral("SettingsView");
    case Screen::DefaultSettingsView:
        return QStringLiteral("DefaultSettingsView");
    case Screen::RemindersView:
        return QStringLiteral("RemindersView");
    case Screen::VideoView:
        return QStringLiteral("VideoView");
    case Screen::BlackoutPeriodsTable:
        return QStringLiteral("BlackoutPeriodsTable");
    case Screen::RecordingView:
        return QStringLiteral("RecordingView");
    case Screen::FPSView:
        return QStringLiteral("FPSView");
    case Screen::MovieExportLoops:
        return QStringLiteral("MovieExportLoops");
    case Screen::ExportQualityView:
        return QStringLiteral("ExportQualityView");
    case Screen::CameraTimerView:
        return QStringLiteral("CameraTimerView");
    case Screen::PhotoLimitView:
        return QStringLiteral("PhotoLimitView");
    case Screen::WiFiTransferView:
        return QStringLiteral("WiFiTransferView");
    case Screen::InfoView:
        return QStringLiteral("InfoView");
    case Screen::AVCameraDynamicZoomView:
        return QStringLiteral("AVCameraDynamicZoomView");
    case Screen::MovieDateTimeStampView:
        return QStringLiteral("MovieDateTimeStampView");
    }
    // Reached only for a value that matches no case above; the caller then gets an empty name.
    return {};
}

namespace {

// The app's table of screens, filled by the composition root before the root navigation is made.
struct ScreenTable {
    std::mutex mutex;
    // Indexed by the enumerator's integer value, so the screens in use must map to 0 up to
    // SCREEN_COUNT - 1. A screen nobody registered keeps its default-constructed factory.
    std::array<TopLevelView::ScreenFactory, TopLevelView::SCREEN_COUNT> factories;
};

// The table is built on the first call and its initialisation is thread-safe, so a registration
// works however early it runs.
ScreenTable& screenTable() {
    static ScreenTable table;
    return table;
}

} // namespace

// Registering the same screen again replaces its earlier factory.
void TopLevelView::registerScreen(Screen screen, ScreenFactory factory) {
    ScreenTable& table = screenTable();
    std::lock_guard lock(table.mutex);
    table.factories[size_t(screen)] = std::move(factory);
}

// Returns a copy taken under the lock. The caller runs it after the lock is released, so a factory
// may itself use this table without blocking on the non-recursive mutex.
TopLevelView::ScreenFactory TopLevelView::defaultScreenFactory(Screen screen) {
    ScreenTable& table = screenTable();
    std::lock_guard lock(table.mutex);
    return table.factories[size_t(screen)];
}

// The screens the root navigation makes, one factory each. A screen joins the app by returning
// its maker here (for example `return [] { return new FPSView; };`); the routing to it is in place
// already. Until then its case answers an empty factory and requests for it are only logged.
#include "capture/camera/AVCameraView.h"
#include "capture/guides/AdjustTargetView.h"
#include "core/navigation/TopLevelView.h"
#include "projects/gallery/ImagesGalleryView.h"
#include "projects/list/ProjectsList.h"
#include "projects/playback/PicsViewController.h"
#include "projects/summary/ProjSummary.h"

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
    }
    return {};
}

TopLevelView::ScreenFactory TopLevelView::defaultScreenFactory(Screen screen) {
    // The table screens (projects list, both settings screens, reminders, blackout periods) are
    // made with the grouped style.
    switch (screen) {
    case Screen::ImagesGalleryView:
        return [] { return AbstractPrevGenerationAndExport::make<ImagesGalleryView>(); };
    case Screen::ProjectsList:
        return [] { return new ProjectsList(TableView::Style::Grouped); };
    case Screen::PicsViewController:
        return [] { return AbstractPrevGenerationAndExport::make<PicsViewController>(); };
    case Screen::AVCameraView2:
        return [] { return AbstractPrevGenerationAndExport::make<AVCameraView>(); };
    case Screen::AdjustTargetView:
        return [] { return AbstractPrevGenerationAndExport::make<AdjustTargetView>(); };
    case Screen::ProjSummary:
        return [] { return AbstractPrevGenerationAndExport::make<ProjSummary>(); };
    case Screen::SettingsView:
    case Screen::DefaultSettingsView:
    case Screen::RemindersView:
    case Screen::VideoView:
    case Screen::BlackoutPeriodsTable:
    case Screen::RecordingView:
    case Screen::FPSView:
    case Screen::MovieExportLoops:
    case Screen::ExportQualityView:
    case Screen::CameraTimerView:
    case Screen::PhotoLimitView:
    case Screen::WiFiTransferView:
    case Screen::InfoView:
        return {};
    }
    return {};
}

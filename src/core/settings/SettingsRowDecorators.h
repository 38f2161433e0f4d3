#pragma once

#include "core/navigation/NavigationNames.h"

#include <QImage>
#include <QString>

class Project;
class TableViewCell;

// What every settings table shares, so that a row looks the same wherever it is shown: the
// request names a settings row posts (the root navigation routes them) and the decorators that
// fill one table cell for one settings row of one project. The project settings screen
// (SettingsView) answers all of them as its own class operations; the timer settings and the
// render settings tables call them here, without the settings screen.
//
// The caller clears a reused cell with resetCellForReuse first: the decorators that set a check
// mark do not always take it away.
class SettingsRowDecorators {
  public:
    // The sections of the project settings table, in the order shown; the decorators of a section
    // take the rows below.
    enum class Section {
        General,
        PhotoCapture,
        CameraTimer,
        PlaybackAndVideoRender,
        Reminders,
        AutoSaveFrames,
        WiFiAssistant,
        GlobalAllProjects,
    };
    static constexpr int SECTION_COUNT = int(Section::GlobalAllProjects) + 1;
    // The header title of a section ("General", "Photo Capture", ...).
    static QString titleForSection(Section section);

    enum class GeneralRow { ProjectName, Orientation };
    enum class CameraTimerRow {
        TimerInterval,
        DelayedStart,
        LimitTotalFrames,
        DynamicZoom,
        BlackoutPeriods,
        DarkenScreen,
    };
    enum class PlaybackRow {
        LoopPlayback,
        FramesPerSecond,
        Audio,
        VoiceOver,
        Timestamp,
        VideoRenderLoops,
        VideoRenderQuality,
        RenderedVideosArchive,
    };
    static constexpr int PLAYBACK_ROW_COUNT = int(PlaybackRow::RenderedVideosArchive) + 1;
    enum class AutoSaveRow { ToPhotos, ToFolder, DeleteOriginals };
    enum class GlobalRow { SuppressCameraErrors, ProjectAlbums, DefaultSettings };
    static constexpr int GLOBAL_ROW_COUNT = int(GlobalRow::DefaultSettings) + 1;

    static QString EVT_SHOW_TARGET_ADJ_VIEW() { return NavigationNames::EVT_SHOW_TARGET_ADJ_VIEW; }
    static QString EVT_SHOW_TIMER_VIEW() { return NavigationNames::EVT_SHOW_TIMER_VIEW; }
    static QString EVT_SHOW_VIDEO_LOOPS_VIEW() { return NavigationNames::EVT_SHOW_VIDEO_LOOPS_VIEW; }
    static QString EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW() {
        return NavigationNames::EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW;
    }
    static QString EVT_SHOW_FPS_VIEW() { return NavigationNames::EVT_SHOW_FPS_VIEW; }
    static QString EVT_SHOW_ARCHIVED_VIDEOS() { return NavigationNames::EVT_SHOW_ARCHIVED_VIDEOS; }
    static QString EVT_SHOW_REMINDERS_VIEW() { return NavigationNames::EVT_SHOW_REMINDERS_VIEW; }
    static QString EVT_SHOW_DEFAULT_SETTINGS_VIEW() {
        return NavigationNames::EVT_SHOW_DEFAULT_SETTINGS_VIEW;
    }
    static QString EVT_SHOW_TIMER_INTERVAL_PICKER() {
        return NavigationNames::EVT_SHOW_TIMER_INTERVAL_PICKER;
    }
    static QString EVT_SHOW_TIMER_DELAY_PICKER() { return NavigationNames::EVT_SHOW_TIMER_DELAY_PICKER; }
    static QString EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER() {
        return NavigationNames::EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER;
    }
    static QString EVT_SHOW_BLACKOUTPERIOD_TABLE() { return NavigationNames::EVT_SHOW_BLACKOUTPERIOD_TABLE; }
    static QString EVT_SHOW_WIFI_TRANSFER_VIEW() { return NavigationNames::EVT_SHOW_WIFI_TRANSFER_VIEW; }
    static QString EVT_SHOW_VO_RECORDING_VIEW() { return NavigationNames::EVT_SHOW_VO_RECORDING_VIEW; }

    // Label and detail empty (plain text), no icon, no accessory view or type.
    static void resetCellForReuse(TableViewCell* cell);
    // The white check mark of checked rows.
    static QImage whiteCheckMark();
    static int numberOfRowsInTimerSettingsSection() { return int(CameraTimerRow::DarkenScreen) + 1; }

    // Fill one row of a section; a row outside the section leaves the cell as it is.
    static void decorateSection_General_WithCell(TableViewCell* cell, int row, Project* project);
    static void decorateSection_CameraTimer_WithCell(TableViewCell* cell, int row, Project* project);
    static void decorateSection_PlaybackAndVideoRender_WithCell(TableViewCell* cell, int row,
                                                                Project* project);
    static void decorateSection_ExportPlus_WithCell(TableViewCell* cell, int row, Project* project);
    static void decorateSection_Reminders_WithCell(TableViewCell* cell, int row, Project* project);
    static void decorateSection_WifiAssistant_WithCell(TableViewCell* cell, int row, Project* project);
    static void decorateSection_GlobalAllProjects_WithCell(TableViewCell* cell, int row, Project* project);

    static TableViewCell* decorateOrientationCell(TableViewCell* cell, Project* project);
    static TableViewCell* decorateTimerIntervalCell(TableViewCell* cell, double interval);
    static TableViewCell* decorateTimerDelayCell(TableViewCell* cell, double delayInterval);
    static TableViewCell* decorateTimerPhotoLimitCell(TableViewCell* cell, int photoLimit);
    static TableViewCell* decorateTimerDarkenScreenCell(TableViewCell* cell, bool darken);
    static TableViewCell* decorateTimerZoomeEffectCell(TableViewCell* cell, Project* project);
    // The Dynamic Zoom pair as a row's value (the timer picker's row too).
    static void showDynamicZoomSummary(TableViewCell* cell, const Project* project);
    static TableViewCell* decorateTimerBlackoutCell(TableViewCell* cell, Project* project);
    static TableViewCell* decorateVideoExportQualityCell(TableViewCell* cell, Project* project);
    static TableViewCell* decorateTimeStampCell(TableViewCell* cell, Project* project);
    static TableViewCell* decorateVideoLoopsCell(TableViewCell* cell, Project* project);
    static TableViewCell* decorateFPSCell(TableViewCell* cell, Project* project);
    static TableViewCell* decorateAudioSelectionCell(TableViewCell* cell, Project* project);
    static TableViewCell* decorateAutoExportToiOSPhotosCell(TableViewCell* cell, Project* project);
    static TableViewCell* decorateAutoExportToCloudProviderCell(TableViewCell* cell, Project* project);
    static TableViewCell* decorateDeleteOriginalsOnAutoExport(TableViewCell* cell, Project* project);

    // The user-defaults key of the album row (absent counts as on).
    static inline const QString NON_DB_SETTINGS_KEY_EXPORT_TO_CUSTOM_ALBUM =
        QStringLiteral("NonDBSettingsKeyExportCameraRollContentToCustomAlbum");

    // The accessory views the decorators set (object names "whiteCheckMark" and "noCheckMark").
    static void setCheckMark(TableViewCell* cell, bool checked);
    static bool hasCheckMark(const TableViewCell* cell);

  protected:
    static void setIcon(TableViewCell* cell, const QString& imageName);
    static void setChevron(TableViewCell* cell);
};

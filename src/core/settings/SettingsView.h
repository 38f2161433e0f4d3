#pragma once

#include "core/navigation/NavigationNames.h"

#include <QImage>
#include <QString>

class Project;
class TableViewCell;

// What every settings screen shares: the names of the requests by which a settings row opens
// another screen (the root navigation routes them), and the decorators that fill one table cell
// for one settings row of one project, so a row looks the same wherever it is shown. The caller
// clears a reused cell with resetCellForReuse first: the decorators that set a check mark do not
// always take it away.
class SettingsView {
  public:
    SettingsView() = delete;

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

    // Label and detail empty, no icon, no accessory view or type.
    static void resetCellForReuse(TableViewCell* cell);
    // The white check mark of checked rows.
    static QImage whiteCheckMark();
    static int numberOfRowsInTimerSettingsSection() { return 6; }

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

  private:
    static void setIcon(TableViewCell* cell, const QString& imageName);
    static void setChevron(TableViewCell* cell);
};

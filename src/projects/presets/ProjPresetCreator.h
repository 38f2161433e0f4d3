#pragma once

#include "core/navigation/NavigationScreens.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/ui/AlertController.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class Project;

// The six ready-made projects. Values are stored and compared as numbers.
enum ProjectPresetType : unsigned {
    PresetOnionSkin = 0,
    PresetGroupPhoto = 1,
    PresetRapidShot = 2,
    PresetDailyPortrait = 3,
    PresetStory = 4,
    PresetBoomerang = 5,
};

// Describes the presets (title, icon, an HTML list of what each sets), makes the project of a
// chosen one (defaults copied and corrected, the preset's settings, Daily Portrait's reminder) and
// answers the camera options that start the preset's shoot by itself. After every creation it
// posts "kPPC_Evt_NewProjectEvent" with itself as the object; the root navigation then reads
// lastCreatedProject and lastProjectType. One for the whole run; main thread only.
class ProjPresetCreator : public QObject, public PresetProjectCreator {
    Q_OBJECT
  public:
    static ProjPresetCreator* sharePresetCreator();

    // The Story and Boomerang frame limits and shot counts.
    static constexpr int NUMBER_INSTAGRAM_PHOTOS = 140;
    static constexpr int NUMBER_BOOMERANG_PHOTOS = 10;
    static constexpr int REMINDER_DELAY_SECONDS = 86400;
    static inline const QString REMINDER_NAME = QStringLiteral("Daily Reminder");
    static inline const QString REMINDER_SET_TITLE = QStringLiteral("Daily Reminder Set");
    // The camera title of a Boomerang on a screen whose short side is at most this many points.
    static constexpr double NARROW_SCREEN_POINTS = 320;

    QString getTitleForType(unsigned type) const;
    // The preset's own artwork, drawn as a template (black on transparent) at side pixels.
    QImage getIconForType(unsigned type, int side = 256) const;
    QString getHTMLPropertyDescriptionForPresetType(unsigned type) const;
    // A new PresetCameraOptions for the camera screen; empty for Daily Portrait and unknown types.
    QVariantMap getOptionsDictionaryForInitializingCamera(int presetType) override;

    // Makes the project of `type` and posts the event (also when the store is closed and nothing
    // could be made: lastCreatedProject is then nullptr).
    void createNewProjectPreset(unsigned type);

    Project* lastCreatedProject() const override;
    int lastProjectType() const override { return int(lastProjectType_); }
    // The "Daily Reminder Set" alert while it is up.
    AlertController* alertVw() const { return alertVw_; }

    // The name a new project of the preset titled `title` takes among `existing` names.
    static QString nameForNewPreset(const QString& title, const QStringList& existing);

  private:
    ProjPresetCreator() = default;
    void applyCorrections(Project* project);
    void applyPresetSettings(Project* project, unsigned type);
    void scheduleDailyReminder(Project* project);
    // waited: tenths of a second spent waiting for the root to open the project.
    void showReminderSetAlert(const QDateTime& fireDate, int waited);

    unsigned lastProjectType_ = 0;
    // Looked up among the model's projects, so a deleted project reads as none.
    ManagedObjectID lastCreatedProject_;
    QPointer<AlertController> alertVw_;
};

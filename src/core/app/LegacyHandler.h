#pragma once

#include "platform/foundation/Singleton.h"

#include <QList>

class Project;

// The one-time updates of data written by older versions, run after a store migration.
class LegacyHandler {
  public:
    static LegacyHandler* sharedLH() { return SharedInstance<LegacyHandler>::get(); }

    // Every project (the default-settings project too) without saved camera settings gets a new record.
    void addSavedCameraSettingsEntityToAllLegacyProjects052318();
    // The legacy landscape flag becomes the project orientation: a flag of 0 or more (absent
    // counts as 0) gives Landscape when set, Portrait when not, and the flag becomes -1. A negative
    // flag is left alone, so the update runs once.
    void updateOrientationValuesForAllProjects090720();

  private:
    friend class SharedInstance<LegacyHandler>;
    LegacyHandler() = default;

    // Model's projects plus the default-settings project.
    static QList<Project*> allProjects();

    SingletonGuard m_singletonGuard{QStringLiteral("Legacy Handler")};
};

/*
 * Brings older project records up to the current data model, taking the default-settings project
 * along with the ordinary ones. Each update changes only the records that still need it and then
 * saves everything once, after its loop, so repeating an update does no harm.
 */
#include "core/app/LegacyHandler.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "platform/store/ManagedObjectContext.h"

QList<Project*> LegacyHandler::allProjects() {
    Model* model = Model::sharedModel();
    QList<Project*> projects = model->projects();
    // The default-settings project comes from its own call and may be null, so it is appended only
    // when there is one.
    if (Project* defaults = model->getDefaultProjectSettingsForNewProjects())
        projects.append(defaults);
    return projects;
}

void LegacyHandler::addSavedCameraSettingsEntityToAllLegacyProjects052318() {
    for (Project* project : allProjects()) {
        ManagedObjectContext* context = project->managedObjectContext();
        // Existing settings are kept. A project without a context is passed over, as the new
        // record must be inserted into the same context as its project.
        if (project->savedCameraSettings() == nullptr && context != nullptr)
            project->setSavedCameraSettings(
                context->insertNewObject<SavedCameraSettings>(SavedCameraSettings::ENTITY));
    }
    Model::sharedModel()->saveAllData();
}

void LegacyHandler::updateOrientationValuesForAllProjects090720() {
    for (Project* project : allProjects()) {
        const int raw = project->primitiveIsLandscape().toInt(); // absent reads as 0
        if (raw < 0)
            continue;
        project->setProjectOrientation(raw != 0 ? Project::Landscape : Project::Portrait);
        // Marks the flag as converted: a flag of 1 gives Landscape now, and the next run reads -1
        // and leaves the orientation alone, even if it was changed since.
        project->setIsLandscape(-1);
    }
    Model::sharedModel()->saveAllData();
}

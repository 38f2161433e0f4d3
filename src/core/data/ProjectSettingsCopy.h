#pragma once

class Project;

// A project's settings and its own folders (voice-overs, imported audio) copied onto another
// project: how a clone is made (CloningManager) and how a new project takes over the defaults
// (Model). Main thread, on the projects' context.
class ProjectSettingsCopy {
  public:
    ProjectSettingsCopy() = delete;

    // Every setting, the overlays' values, the saved camera settings and the timer's zooms; the
    // target's name, identity and frames stay its own. Saves the target.
    static void copySettings(Project* fromProject, Project* toProject);
    // The voice-over and imported-audio folders, unless the disk has too little room (then an
    // "Insufficient Disk Space" alert and nothing more). Saves the target.
    static void copyExternalFoldersAndFiles(Project* fromProject, Project* toProject);
};

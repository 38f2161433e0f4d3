#pragma once

class ManagedObjectContext;

// The start-up check of the frames against their files, run on the main thread once the store
// opened cleanly and before anything adds or removes frames. What a killed process left half
// done goes: a frame whose original is nowhere (its row was stored before its files by an older
// version), and the folders no row names (a deletion killed after its save, a copy killed before
// its row). Only folders named as this store names them are removed; when the frames' folder
// cannot be read nothing is touched.
class FrameStoreCheck {
  public:
    struct Result {
        bool checked = false;
        int unfinishedFrames = 0;
        int frameFolders = 0;
        int projectFolders = 0; // frame, voice-over, imported-audio and movie folders
        int stagedFolders = 0;
    };

    static Result run(ManagedObjectContext* context);
};

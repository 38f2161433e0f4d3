#pragma once

#include <QString>

// The folders a project owns outside the store, named by its uniqueID, and their guarded removal.
// A removal never reaches outside its base folder: the shared bases ("exportedvideos",
// "allprojectfiles", ...) hold every project's files.
namespace ProjectFolders {

// Documents/exportedvideos, Documents/audio/importedaudio, Documents/audio/userrecorded.
QString exportedVideosBase();
QString importedAudioBase();
QString userRecordedAudioBase();
// The project's folder under each base; empty when uniqueID cannot name a folder.
QString exportedVideosFolder(const QString& uniqueID);
QString importedAudioFolder(const QString& uniqueID);
QString userRecordedAudioFolder(const QString& uniqueID);

// name can be one path component: not empty, not "." or "..", no "/" and no NUL.
bool isPlainComponent(const QString& name);

// path lies strictly inside folder (links in folder's own path resolved; path itself may be missing).
bool isInside(const QString& path, const QString& folder);

// Removes base/child with everything in it. Refused (false, error set) when child is not a plain
// component; a link there is removed itself, never followed. A missing folder counts as removed.
bool removeChildFolder(const QString& base, const QString& child, QString* error = nullptr);

} // namespace ProjectFolders

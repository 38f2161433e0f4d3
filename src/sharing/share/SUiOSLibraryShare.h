#pragma once

#include "sharing/share/SUShareServiceBase.h"

// A rendered movie saved into the Photos library, into the project's album when one is named.
// Main thread; the save finishes on the library's worker (the album step on the main thread).
class SUiOSLibraryShare : public SUShareServiceBase {
  public:
    static constexpr double MAX_SHARE_OF_FREE_SPACE = 0.9;
    static inline const QString INSUFFICIENT_SPACE_DESCRIPTION =
        QStringLiteral("Insufficient disk space to prepare video.");
    static inline const QString NOT_COMPATIBLE_DESCRIPTION = QStringLiteral(
        "There was a problem. This video is not compatible with the Pictures folder. It is possible "
        "that the dimensions of "
        "the video exceed the allowed dimensions of the Pictures folder.");
    static inline const QString UNKNOWN_REASON_DESCRIPTION =
        QStringLiteral("Video cannot be saved to Pictures for unknown reason.");

    // A movie: saveVideoToiOSLibraryforVideoAtPath.
    bool start(SharingOperation operation, const ShareOptions& options) override;
    // Options: "shareItem" = the movie's path, optional "albumName". True when the save started.
    bool saveVideoToiOSLibraryforVideoAtPath(const ShareOptions& options);
    // The movie takes at most 0.9 of the free space of the Documents volume; an unreadable or
    // zero free space fails. A movie whose attributes cannot be read is reported (its own error).
    bool sufficientDiskSpaceExists(const QString& moviePath);

  private:
    enum class Space { Enough, NotEnough, MovieUnreadable };
    Space spaceFor(const QString& moviePath);
    void saveVideoUsingALAssetsLibrary(const QString& moviePath, const QString& albumName);
    void saveVideoUsingLowLevelToGeneralCameraRoll(const QString& moviePath);
};

#pragma once

#include <QString>

// Keys of the dictionary handed to Project::addImage with new image bytes. Other keys (the
// camera's capture info) travel along and are ignored there.
struct PhotoInfoDictionary {
    // number: the frame's imageOrientation
    static inline const QString UIImageOrientation = QStringLiteral("UIImageOrientation");
    // number: a CaptureFormat overriding the project's (set by the imports)
    static inline const QString captureFormat = QStringLiteral("captureFormat");
    // boolean: the frame is mirrored (set by the frame copy)
    static inline const QString deviceWasMirrored = QStringLiteral("deviceWasMirrored");
    // date: the frame's dateCreated instead of now (a copy keeps its source's)
    static inline const QString dateCreated = QStringLiteral("dateCreated");
    // boolean: whether the frame's previews are still to be made (a copy takes its source's)
    static inline const QString needsPreviewImageGeneration = QStringLiteral("needsPreviewImageGeneration");
};

#pragma once

#include "core/data/CaptureFormat.h"
#include "core/frames/PhotoInfoDictionary.h"

#include <QString>

// CaptureInfo: the dictionary (QVariantMap) of one photo request, from the camera screen through
// the capture engine back to the screen and on into the frame store. String keys, boxed numbers.
struct CaptureInfo {
    // CaptureTriggerType of the request.
    static inline const QString TYPE_KEY = QStringLiteral("type");
    // CaptureFormat to shoot.
    static inline const QString FORMAT_KEY = QStringLiteral("format");
    // The project's flash setting 0-3; used only when the photo output supports that flash mode.
    static inline const QString FLASH_MODE_KEY = QStringLiteral("flashMode");
    // 1 speed, 2 balanced, 3 quality.
    static inline const QString PHOTO_QUALITY_PRIORITIZATION_KEY =
        QStringLiteral("photoQualityPrioritization");
    // The frame's image orientation 0-7, corrected by the engine after capture; the frame store
    // reads it under the same key.
    static inline const QString& IMAGE_ORIENTATION_KEY = PhotoInfoDictionary::UIImageOrientation;
    // The text naming the burst a request belongs to.
    static inline const QString TIMER_ID_KEY = QStringLiteral("timerId");
    // Added by the engine: JPEG data of the frame's retina preview and retina thumbnail.
    static inline const QString PHOTO_PREVIEW_DATA_KEY = QStringLiteral("photoPreviewData");
    static inline const QString PHOTO_THUMB_DATA_KEY = QStringLiteral("photoThumbData");
};

// What asked for a photo.
enum CaptureTriggerType {
    CaptureTriggerShutterButton = 0,
    CaptureTriggerIntervalTimer = 1,
    CaptureTriggerLoudSound = 2,
    CaptureTriggerVolumeButton = 3,
    CaptureTriggerVoiceCommand = 4,
    CaptureTriggerBurst = 5,
};

#pragma once

#include "platform/foundation/Error.h"
#include "platform/imaging/RawImage.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

// Values shared by every capture device. The numbers of the enums are the ones the capture engine
// stores and compares (positions 1/2, modes 0-3, flash 0-2, quality 1-3), so they never change.

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };

// The lens kind. Its text (captureDeviceTypeName) is what projects store for a saved lens.
enum class CaptureDeviceType { WideAngle, Telephoto, UltraWide };

QString captureDeviceTypeName(CaptureDeviceType type);
std::optional<CaptureDeviceType> captureDeviceTypeFromName(const QString& name);
QString captureDevicePositionName(CaptureDevicePosition position);

enum class ExposureMode { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2, Custom = 3 };
enum class FocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class WhiteBalanceMode { Locked = 0, AutoWhiteBalance = 1, ContinuousAutoWhiteBalance = 2 };
enum class TorchMode { Off = 0, On = 1, Auto = 2 };
enum class FlashMode { Off = 0, On = 1, Auto = 2 };
enum class PhotoQualityPrioritization { Speed = 1, Balanced = 2, Quality = 3 };

// Per-channel multipliers applied to the sensor's raw values; each lies in [1, maxWhiteBalanceGain].
struct WhiteBalanceGains {
    float redGain = 1.0f;
    float greenGain = 1.0f;
    float blueGain = 1.0f;
    bool operator==(const WhiteBalanceGains&) const = default;
};

// A colour temperature in kelvin and a green-magenta tint (positive: towards green).
struct WhiteBalanceTemperatureAndTint {
    float temperature = 5000.0f;
    float tint = 0.0f;
};

// The capture-session presets a device can be asked for. The names are stable texts.
enum class CaptureSessionPreset { Photo, Low640x480, IFrame960x540, HD1280x720, HD1920x1080, UHD3840x2160 };

QString captureSessionPresetName(CaptureSessionPreset preset);
std::optional<CaptureSessionPreset> captureSessionPresetFromName(const QString& name);
// The fixed picture size of a preset; an invalid size for Photo (it depends on the lens).
QSize captureSessionPresetSize(CaptureSessionPreset preset);
const std::vector<CaptureSessionPreset>& allCaptureSessionPresets();

// One active format of a device: what a preset gives on this lens.
struct CaptureDeviceFormat {
    CaptureSessionPreset preset = CaptureSessionPreset::Photo;
    QSize videoDimensions; // live frames at full size
    QSize photoDimensions; // stills
    float minISO = 100.0f;
    float maxISO = 100.0f;
    double minExposureDuration = 1.0 / 1000.0; // seconds
    double maxExposureDuration = 1.0 / 30.0;   // seconds
    double videoMaxZoomFactor = 1.0;
    double maxFrameRate = 30.0;
};

// The properties a device reports changes of.
enum class CaptureDeviceProperty {
    ExposureMode,
    ExposureTargetBias,
    ISO,
    ExposureDuration,
    ExposurePointOfInterest,
    FocusMode,
    LensPosition,
    FocusPointOfInterest,
    WhiteBalanceMode,
    DeviceWhiteBalanceGains,
    VideoZoomFactor,
    TorchMode,
    ActiveFormat,
};

// What a still is delivered as. Uncompressed is the 32-bit BGRA picture only (the caller encodes
// it, e.g. as TIFF or as a square crop); RAW is the Bayer mosaic plus its DNG file.
enum class CapturePhotoFormat { JPEG = 0, HEIF = 1, Uncompressed = 2, RAW = 3 };

QString capturePhotoFormatName(CapturePhotoFormat format);

struct CapturePhotoSettings {
    CapturePhotoFormat format = CapturePhotoFormat::JPEG;
    FlashMode flashMode = FlashMode::Off;
    PhotoQualityPrioritization qualityPrioritization = PhotoQualityPrioritization::Balanced;
    // When above 0, a preview picture whose longer side is at most this many pixels comes with the
    // photo (never with RAW).
    int previewMaxSide = 0;
};

// One finished still. Exactly one of: error set, or a picture in the requested format.
struct CapturePhoto {
    int requestId = 0;
    CapturePhotoFormat format = CapturePhotoFormat::JPEG;
    std::optional<Error> error;

    // Uncompressed: the full picture (QImage::Format_RGB32, BGRA in memory).
    QImage pixelBuffer;
    // Present when previewMaxSide was asked for and the photo is not RAW.
    QImage previewPixelBuffer;
    // The encoded file: JPEG or HEIF with EXIF, or DNG. Empty for Uncompressed.
    QByteArray fileData;
    RawImage rawData; // RAW only: the Bayer mosaic, RGGB, 14 significant bits
    // EXIF-style values: "Orientation" (1: the pixels are upright), "ISOSpeedRatings",
    // "ExposureTime" (s), "ExposureBiasValue", "FocalLength", "DigitalZoomRatio", "LensModel",
    // "Make", "Model", "DateTimeOriginal", "Flash", "WhiteBalance" (1 locked), "ColorTemperature",
    // "PixelXDimension", "PixelYDimension". PhotoEncoding::exifFields turns them into EXIF.
    QVariantMap metadata;

    QSize dimensions() const;
    bool isRaw() const { return format == CapturePhotoFormat::RAW; }
};

// One live frame. image is QImage::Format_RGB32.
struct CaptureFrame {
    QImage image;
    std::uint64_t sequence = 0;
    double timestamp = 0; // seconds since the epoch, when the frame was exposed
};

// A control described as data, so one dial or list can draw any device's controls.
struct CaptureControl {
    enum class Type { Range, Toggle, Menu };
    struct MenuItem {
        double value = 0;
        QString label;
    };

    QString id; // one of the CaptureControlId texts
    QString name;
    Type type = Type::Range;
    double minimum = 0;
    double maximum = 0;
    double step = 0; // 0: continuous
    double defaultValue = 0;
    std::vector<MenuItem> menuItems; // Menu only
};

namespace CaptureControlId {
inline const QString ExposureMode = QStringLiteral("exposureMode");
inline const QString ISO = QStringLiteral("iso");
inline const QString ExposureDuration = QStringLiteral("exposureDuration");
inline const QString ExposureTargetBias = QStringLiteral("exposureTargetBias");
inline const QString FocusMode = QStringLiteral("focusMode");
inline const QString LensPosition = QStringLiteral("lensPosition");
inline const QString WhiteBalanceMode = QStringLiteral("whiteBalanceMode");
inline const QString WhiteBalanceTemperature = QStringLiteral("whiteBalanceTemperature");
inline const QString VideoZoomFactor = QStringLiteral("videoZoomFactor");
inline const QString Torch = QStringLiteral("torch");
} // namespace CaptureControlId

// Errors of the capture devices.
namespace CaptureDeviceError {
inline const QString Domain = QStringLiteral("CaptureDeviceErrorDomain");
enum Code {
    DeviceNotAvailable = 1, // unplugged, or could not be opened
    DeviceLocked = 2,       // another program holds the device
    SessionNotRunning = 3,  // a still was asked for while the device does not run
    UnsupportedPhotoFormat = 4,
    CaptureFailed = 5,
    EncodingFailed = 6,
    InvalidArgument = 7,
    DeviceStalled = 8, // the device stopped sending pictures
};
Error make(Code code, const QString& description);
} // namespace CaptureDeviceError

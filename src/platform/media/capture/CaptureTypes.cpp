/*
 * Converts the capture enums to their fixed texts and sizes and back, and works out the pixel size
 * of a finished still. Each reverse lookup tries the enum values in turn and compares the text
 * that the forward function gives, so a text is written in one place and both directions agree.
 * Nothing here keeps changing state.
 */
#include "platform/media/capture/CaptureTypes.h"

QString captureDeviceTypeName(CaptureDeviceType type) {
    switch (type) {
    case CaptureDeviceType::WideAngle:
        return QStringLiteral("BuiltInWideAngleCamera");
    case CaptureDeviceType::Telephoto:
        return QStringLiteral("BuiltInTelephotoCamera");
    case CaptureDeviceType::UltraWide:
        return QStringLiteral("BuiltInUltraWideCamera");
    }
    // Reached for a number that is no enumerator, such as a bad cast; the switch has no default,
    // so compilers can warn about a missing case.
    return {};
}

std::optional<CaptureDeviceType> captureDeviceTypeFromName(const QString& name) {
    // A new lens kind has to join this list too, or its own text would not be read back.
    for (auto type :
         {CaptureDeviceType::WideAngle, CaptureDeviceType::Telephoto, CaptureDeviceType::UltraWide}) {
        if (captureDeviceTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

QString captureDevicePositionName(CaptureDevicePosition position) {
    switch (position) {
    case CaptureDevicePosition::Back:
        return QStringLiteral("Back");
    case CaptureDevicePosition::Front:
        return QStringLiteral("Front");
    case CaptureDevicePosition::Unspecified:
        break;
    }
    return QStringLiteral("Unspecified");
}

QString captureSessionPresetName(CaptureSessionPreset preset) {
    switch (preset) {
    case CaptureSessionPreset::Photo:
        return QStringLiteral("photo");
    case CaptureSessionPreset::Low640x480:
        return QStringLiteral("640x480");
    case CaptureSessionPreset::IFrame960x540:
        return QStringLiteral("iFrame960x540");
    case CaptureSessionPreset::HD1280x720:
        return QStringLiteral("1280x720");
    case CaptureSessionPreset::HD1920x1080:
        return QStringLiteral("1920x1080");
    case CaptureSessionPreset::UHD3840x2160:
        return QStringLiteral("3840x2160");
    }
    return {};
}

std::optional<CaptureSessionPreset> captureSessionPresetFromName(const QString& name) {
    // The match is exact, including case: "1280x720" gives HD1280x720 while "iframe960x540" gives
    // nothing.
    for (auto preset : allCaptureSessionPresets()) {
        if (captureSessionPresetName(preset) == name)
            return preset;
    }
    return std::nullopt;
}

QSize captureSessionPresetSize(CaptureSessionPreset preset) {
    switch (preset) {
    case CaptureSessionPreset::Photo:
        // A default QSize is -1 by -1, so isValid() tells this preset from those with a fixed
        // size.
        return {};
    case CaptureSessionPreset::Low640x480:
        return {640, 480};
    case CaptureSessionPreset::IFrame960x540:
        return {960, 540};
    case CaptureSessionPreset::HD1280x720:
        return {1280, 720};
    case CaptureSessionPreset::HD1920x1080:
        return {1920, 1080};
    case CaptureSessionPreset::UHD3840x2160:
        return {3840, 2160};
    }
    return {};
}

const std::vector<CaptureSessionPreset>& allCaptureSessionPresets() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. captureSessionPresetFromName finds just what is listed here.
    static const std::vector<CaptureSessionPreset> all = {
        CaptureSessionPreset::Photo,         CaptureSessionPreset::Low640x480,
        CaptureSessionPreset::IFrame960x540, CaptureSessionPreset::HD1280x720,
        CaptureSessionPreset::HD1920x1080,   CaptureSessionPreset::UHD3840x2160,
    };
    return all;
}

QString capturePhotoFormatName(CapturePhotoFormat format) {
    switch (format) {
    case CapturePhotoFormat::JPEG:
        return QStringLiteral("JPEG");
    case CapturePhotoFormat::HEIF:
        return QStringLiteral("HEIF");
    case CapturePhotoFormat::Uncompressed:
        return QStringLiteral("Uncompressed");
    case CapturePhotoFormat::RAW:
        return QStringLiteral("RAW");
    }
    return {};
}

QSize CapturePhoto::dimensions() const {
    // Decoded pixels decide first, then the Bayer mosaic.
    if (!pixelBuffer.isNull())
        return pixelBuffer.size();
    if (!rawData.samples.empty())
        return rawData.size;
    // A still that is just an encoded file is not decoded for this; without the two keys the
    // result is 0 by 0.
    return {metadata.value(QStringLiteral("PixelXDimension")).toInt(),
            metadata.value(QStringLiteral("PixelYDimension")).toInt()};
}

Error CaptureDeviceError::make(Code code, const QString& description) {
    return Error(Domain, code, description);
}

#pragma once

#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <optional>

class CameraCaptureDevices;
class Project;

// The texts of resolution presets shown by the settings and the top control bar: a preset name
// followed by its pixel dimensions ("1080p 16:9 (1920X1080)"), "Res. TBD" while unmeasured.
// Class operations; those without a CameraCaptureDevices use the shared capture session's.
class CaptureDevicePhotoResolutionDisplayHelper {
  public:
    static inline const QString ORIGINAL_KEY = QStringLiteral("original");
    static inline const QString SQUARE_KEY = QStringLiteral("square");
    static inline const QString RESOLUTION_TBD = QStringLiteral("Res. TBD");

    // {"original": the session lens's active video dimensions (QSize), "square": (m, m) with m
    // the shorter side}; empty when no lens is attached.
    static QVariantMap getCaptureResolutionFromCaptureSessionWhenItHasBeenConfigured();
    static QVariantMap
    getCaptureResolutionFromCaptureSessionWhenItHasBeenConfigured(const CameraCaptureDevices& devices);
    // The "square" or "original" size as dimension text.
    static std::optional<QString> getHardwareExtractedResolutionsIsSquare(bool isSquare);
    static std::optional<QString> getHardwareExtractedResolutionsIsSquare(const CameraCaptureDevices& devices,
                                                                          bool isSquare);
    // Attaches the project's camera position, waits until that switch has completed, then reads
    // the sizes above.
    static QVariantMap
    getCaptureResolutionFromHardwareWhenNoPhotosHaveBeenTakenForProject(const Project* project);
    static QVariantMap
    getCaptureResolutionFromHardwareWhenNoPhotosHaveBeenTakenForProject(CameraCaptureDevices& devices,
                                                                        bool usesFrontCamera);
    // The project's preset applied to the session, then its dimension text; none when unknown.
    static std::optional<QString> getProjectShootingResolutionStringForProject(const Project* project);
    static std::optional<QString> getProjectShootingResolutionString(CameraCaptureDevices& devices,
                                                                     bool usesFrontCamera,
                                                                     int capturesHighestResImages);
    // "1080p 16:9 (1080X1920)" for a portrait project; "Max Photo 4:3 (Res. TBD)" when unknown.
    static QString getProjectShootingResolutionDescriptionStringForProject(const Project* project);
    static QString getProjectShootingResolutionDescriptionString(CameraCaptureDevices& devices,
                                                                 bool usesFrontCamera,
                                                                 int capturesHighestResImages,
                                                                 int effectiveProjectOrientation,
                                                                 int automaticProjectOrientation);

    // Orientation 2 (portrait): the two dimensions exchanged; otherwise unchanged.
    static QString orderResolutionDimensionsHeightAndWidthBasedOnOrientation(int orientation,
                                                                             const QString& resolution);
    static QString standardizedCaptureDescriptionForName(const QString& name, const QString& dimensions);
    static QString universalDimensionsSeparator() { return QStringLiteral("X"); }
    // Width "X" height as whole numbers (fractions dropped); none when a side is not above 0.
    static std::optional<QString> standardizedCaptureDimensionsDisplayForSize(QSizeF size);
    // The text struck through, as rich text for a label (an option the camera cannot serve).
    static QString getStyledTextForDisabledStrikeThru(const QString& text);
};

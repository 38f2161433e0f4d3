#pragma once

#include "platform/imaging/ExifFields.h"
#include "platform/imaging/ImageMetadata.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

class Snapshot;

// A stored frame's original turned into files for others: the export copy with the frame's
// date and orientation in its EXIF, the upright JPEG for the render and for sharing, re-tagged
// data, and the capture format of a file type. Plain functions on the caller's thread.
class FileMetadataHelper {
  public:
    FileMetadataHelper() = delete;

    // The original rewritten with composeMetadataForExportedImageWithSnapShot. A raw original
    // comes back byte for byte. When nothing could be rewritten, `data` is the original unchanged,
    // `rewritten` false and `error` says why; without a readable original `data` is empty.
    static MetadataWriteResult retrieveImageDataForExportWithSnapshot(Snapshot* snapshot);
    // What the export changes: the orientation tag from the export table (left as the file has it
    // for orientations without one) and, when the original has EXIF data, DateTimeOriginal and
    // DateTimeDigitized set to the frame's dateCreated.
    static ExifFields composeMetadataForExportedImageWithSnapShot(Snapshot* snapshot);
    // The picture drawn upright for a stored orientation, as JPEG of quality 0.95; empty when the
    // data cannot be decoded.
    static QByteArray retrieveRotatedImageDataForVideoComposeAndSharing(const QByteArray& data,
                                                                        int andOrientation);
    // The frame's original drawn upright; null when it cannot be read.
    static QImage retrieveProperlyRotatedUIImageWithOriginalDataForSnapshot(Snapshot* snapshot);
    // The data in its own file type with the EXIF orientation replaced and every other property
    // kept; the given data unchanged (logged) when it cannot be rewritten.
    static QByteArray addImageOrientationMetaDataToNSData(const QByteArray& data, int withOrientation);
    // CaptureFormat of a file type identifier ("public.jpeg" 0, "public.heic" 1, "public.tiff" 2,
    // anything with "raw" 3); none for others.
    static std::optional<int> getPhotoCaptureFormatForImageUTI(const QString& uti);
    // The type identifier of image data by its first bytes ("public.jpeg", "public.heic",
    // "public.tiff", "com.adobe.raw-image", "public.png"); empty when unknown.
    static QString imageUTIForData(const QByteArray& data);
    // Stored orientation 0-7 -> EXIF tag 6, 8, 1, 3, 7, 5, 2, 4; none otherwise.
    static std::optional<int>
    getCGImagePropertyOrientationNumberForImageToExportForUIImageOrientation(int orientation);

  private:
    // composeMetadataForExportedImageWithSnapShot of an original already read.
    static ExifFields composeExportMetadata(Snapshot* snapshot, const QByteArray& original);
};

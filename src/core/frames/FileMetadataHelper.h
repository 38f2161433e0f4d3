#pragma once

#include "platform/imaging/ExifFields.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/Result.h"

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

    // Why a frame's original cannot be handed on: the codes of ORIGINAL_ERROR_DOMAIN.
    enum UnreadableOriginal {
        OriginalMissing = 1,
        OriginalEmpty = 2,
        OriginalDamaged = 3,
        OriginalTooLarge = 4,
        OriginalUnreadable = 5
    };
    static inline const QString ORIGINAL_ERROR_DOMAIN = QStringLiteral("framedesk.frames.original");

    // When the picture of an export copy is decoded: Now, or Later by the caller itself
    // (checkPictureDecodes of the copy's data, on a worker), before it hands the copy on.
    enum class DecodeCheck { Now, Later };

    // The original rewritten with composeMetadataForExportedImageWithSnapShot. A raw original
    // comes back byte for byte. When nothing could be rewritten, `data` is the original unchanged,
    // `rewritten` false and `error` says why. An original that is missing or empty, or whose
    // picture does not decode (cut short or corrupt), gives no `data` and an error of
    // ORIGINAL_ERROR_DOMAIN: nothing damaged is handed on as a picture.
    static MetadataWriteResult retrieveImageDataForExportWithSnapshot(Snapshot* snapshot,
                                                                      DecodeCheck check = DecodeCheck::Now);
    // The frame's original as stored, once its picture is known to decode; else an error of
    // ORIGINAL_ERROR_DOMAIN.
    static Result<QByteArray> readableOriginal(Snapshot* snapshot);
    // None when the picture of `data` decodes; else an error of ORIGINAL_ERROR_DOMAIN. A JPEG is
    // decoded at an eighth of its size, which still reads every byte of it. Any thread.
    static std::optional<Error> checkPictureDecodes(const QByteArray& data);
    // Why, as a clause: "its original file is damaged". Empty for an error of another domain.
    static QString unreadableReason(const Error& error);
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
    // The original's bytes; an error of ORIGINAL_ERROR_DOMAIN when it is missing or unreadable.
    static Result<QByteArray> readOriginal(Snapshot* snapshot);
    // composeMetadataForExportedImageWithSnapShot of an original already read.
    static ExifFields composeExportMetadata(Snapshot* snapshot, const QByteArray& original);
};

#pragma once

// Internal: TIFF through libtiff, read from and written to memory.

#include "platform/imaging/Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <tiffio.h>

#include <functional>
#include <memory>

namespace tiffcodec {

// Decodes the stored pixels (rows as in the file; the orientation tag is reported by the probe,
// not applied) of the first image, or of the directory at `directoryOffset` when it is not 0
// (a preview inside a DNG).
Result<QImage> decode(const QByteArray& bytes, qint64 maxPixels, uint64_t directoryOffset = 0);

// Encodes 8-bit RGB (RGBA when the image has alpha), LZW with a horizontal predictor, with the
// given orientation tag (1..8; 0 writes none).
Result<QByteArray> encode(const QImage& image, int orientation);

// A libtiff handle over memory, with errors and warnings collected instead of printed, and a cap
// on single allocations so a lying header cannot make libtiff allocate gigabytes.
class MemoryTiff {
  public:
    static std::unique_ptr<MemoryTiff> openForReading(const QByteArray& bytes);
    static std::unique_ptr<MemoryTiff> openForWriting();
    ~MemoryTiff();

    TIFF* tif() const { return tif_; }
    // Closes the handle (flushing a written file) and returns the bytes written.
    QByteArray finish();
    // The last error libtiff reported, for logs.
    QString lastError() const { return lastError_; }

  private:
    MemoryTiff() = default;
    static toff_t seekProc(thandle_t, toff_t, int);
    static tmsize_t readProc(thandle_t, void*, tmsize_t);
    static tmsize_t writeProc(thandle_t, void*, tmsize_t);
    static int closeProc(thandle_t);
    static toff_t sizeProc(thandle_t);
    static int errorHandler(TIFF*, void*, const char*, const char*, va_list);
    static int warningHandler(TIFF*, void*, const char*, const char*, va_list);
    bool open(const char* mode);

    QByteArray data_;
    toff_t pos_ = 0;
    TIFF* tif_ = nullptr;
    QString lastError_;
};

} // namespace tiffcodec

#pragma once

// The file format a project shoots in and a frame was stored in. Projects and frames store these
// numbers, so they never change.
enum CaptureFormat {
    CaptureFormatJPG = 0,
    CaptureFormatHEIF = 1,
    CaptureFormatTIFF = 2,
    CaptureFormatRAW = 3,
    CaptureFormatAppleProRAW = 4,
};

inline bool captureFormatIsRaw(int format) {
    return format == CaptureFormatRAW || format == CaptureFormatAppleProRAW;
}

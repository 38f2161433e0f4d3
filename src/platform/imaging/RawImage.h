#pragma once

#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// Sensor data as a camera gives it, to be stored as a DNG.
struct RawImage {
    enum class Layout {
        Bayer,    // one sample per pixel behind a 2x2 colour filter (cfaPattern)
        LinearRgb // three samples (R, G, B) per pixel, already demosaiced, linear light
    };
    Layout layout = Layout::Bayer;
    QSize size;
    int bitsPerSample = 16;        // significant bits; samples are stored in 16 bits
    std::vector<uint16_t> samples; // row-major: width x height (Bayer) or width x height x 3
    // Colours of the 2x2 filter, row by row: 0 red, 1 green, 2 blue (RGGB by default).
    std::array<uint8_t, 4> cfaPattern{0, 1, 1, 2};
    uint16_t blackLevel = 0;
    uint16_t whiteLevel = 0; // 0: the largest value of bitsPerSample bits
    // XYZ (D65) -> camera colour; the default describes a camera whose channels are linear sRGB.
    std::array<double, 9> colorMatrix{3.2406, -1.5372, -0.4986, -0.9689, 1.8758,
                                      0.0415, 0.0557,  -0.2040, 1.0570};
    std::array<double, 3> asShotNeutral{1.0, 1.0, 1.0};
    QString cameraModel; // UniqueCameraModel; make + model when empty

    int samplesPerPixel() const { return layout == Layout::Bayer ? 1 : 3; }
    size_t expectedSampleCount() const {
        return size_t(qMax(0, size.width())) * size_t(qMax(0, size.height())) * size_t(samplesPerPixel());
    }
};

#pragma once

#include <QSize>

#include <array>
#include <functional>
#include <memory>

// A picture as JPEG stores it: full-range BT.601 YCbCr, its two chroma planes half as wide and
// half as high (rounded up). Lets a decoder hand its planes to the movie's scaler without
// turning them into RGB on the way.
struct YCbCrPlanes {
    QSize size; // of the luma plane
    std::array<unsigned char*, 3> data{};
    std::array<int, 3> stride{};
    // Luma rows and columns the memory holds; the chroma planes hold half of each.
    QSize capacity;
    std::shared_ptr<void> memory; // owns data

    bool isNull() const { return !memory || size.isEmpty(); }
};

// Rows y to y + rows - 1 of a picture handed on as they are decoded, lying at the top of the
// strip's memory (its size is the whole picture's); false stops the decode.
using PlaneStrips = std::function<bool(const YCbCrPlanes& strip, int y, int rows)>;

#pragma once

#include <QString>

#include <cstdint>

// How much room files take on disk, and a byte count as people read it. Any thread.
class FileSizes {
  public:
    FileSizes() = delete;

    // Allocated bytes (st_blocks x 512) of the regular files under path, links not followed;
    // 0 when the path is empty or missing.
    static std::uint64_t allocatedSizeOfFolder(const QString& path);
    // Allocated bytes of one file (st_blocks x 512); 0 when it cannot be read.
    static std::uint64_t allocatedSizeOfFile(const QString& path);
    // A byte count as a file size: "Zero KB", "1 byte", "512 bytes", "12 KB", "1.2 MB", "3.46 GB".
    static QString byteCountText(std::uint64_t bytes);
};

#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/MediaTime.h"

#include <QImage>
#include <QMap>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What a movie file holds, read from its container and streams (not from how it was written).
struct MovieInfo {
    MediaTime duration;              // of the whole file
    QString formatName;              // FFmpeg's name of the container, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    QMap<QString, QString> metadata; // container tags as FFmpeg names them ("title", "comment")

    bool hasVideo = false;
    QString videoCodec;  // "h264"
    QString pixelFormat; // "yuv420p"
    int width = 0;       // as stored; rotation says how to show it
    int height = 0;
    int rotation = 0; // clockwise degrees to turn the picture upright: 0, 90, 180, 270
    int64_t frameCount = 0;
    double frameRate = 0; // average frames per second
    MediaTime videoDuration;

    bool hasAudio = false;
    QString audioCodec; // "aac"
    int audioSampleRate = 0;
    int audioChannels = 0;
    MediaTime audioDuration;

    // Reads the file's header (and, where the container does not count frames, its packets).
    static std::optional<MovieInfo> probe(const QString& path, Error* error = nullptr);
};

// Decodes single pictures of a movie by frame number or time, turned upright. Reading frames
// in order is cheap; a jump starts again from the key frame before the wanted one.
class MovieFrameReader {
  public:
    static std::unique_ptr<MovieFrameReader> open(const QString& path, Error* error = nullptr);
    ~MovieFrameReader();

    int64_t frameCount() const;
    // Upright size of the pictures.
    QSize size() const;
    // When frame k starts, from the start of the video.
    MediaTime frameTime(int64_t index) const;
    // The frame on screen at `time` (the last one starting at or before it).
    int64_t frameIndexAt(const MediaTime& time) const;

    // Frame k (from 0, in display order) as Format_RGB32; a null image with error on failure.
    QImage frame(int64_t index, Error* error = nullptr);
    QImage frameAt(const MediaTime& time, Error* error = nullptr);

  private:
    MovieFrameReader();
    struct Private;
    std::unique_ptr<Private> d;
};

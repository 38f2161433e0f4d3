#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/capture/CaptureDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CustomCaptureSession;

// Pixel formats a photo request names (four-character codes).
namespace PhotoPixelFormat {
constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}
// 32-bit BGRA pixels.
constexpr std::uint32_t BGRA32 = fourCC('B', 'G', 'R', 'A');
// A Bayer mosaic, 14 bits per sample, RGGB.
constexpr std::uint32_t BayerRGGB14 = fourCC('r', 'g', 'g', '4');
// Apple ProRAW (no camera here offers it; the number keeps the format apart from Bayer raw).
constexpr std::uint32_t AppleProRAW = fourCC('l', '6', '4', 'r');
inline bool isBayerRAWFormat(std::uint32_t format) {
    return format == BayerRGGB14;
}
inline bool isAppleProRAWFormat(std::uint32_t format) {
    return format == AppleProRAW;
}
} // namespace PhotoPixelFormat

// The codecs a processed photo can be asked in.
enum class PhotoCodec { JPEG, HEVC };

// One photo request. Each gets its own uniqueID when made; the results of the request carry it.
class PhotoCaptureSettings {
  public:
    // Processed photo: a codec, or uncompressed pixels (BGRA32), or the output's default (none).
    static PhotoCaptureSettings withCodec(PhotoCodec codec);
    static PhotoCaptureSettings withPixelFormat(std::uint32_t pixelFormat);
    static PhotoCaptureSettings withDefaultFormat();
    // A raw-only request.
    static PhotoCaptureSettings withRawPixelFormat(std::uint32_t rawPixelFormat);

    int uniqueID() const { return m_uniqueID; }
    // The id the next settings made will carry (logs and tests).
    static int nextUniqueID();
    std::optional<PhotoCodec> codec() const { return m_codec; }
    std::optional<std::uint32_t> processedPixelFormat() const { return m_pixelFormat; }
    std::optional<std::uint32_t> rawPhotoPixelFormat() const { return m_rawPixelFormat; }
    bool isRawOnly() const { return m_rawPixelFormat.has_value(); }

    int photoQualityPrioritization = 2;
    int flashMode = 0;

    // Preview pixel formats this request can carry: BGRA32, none for raw.
    std::vector<std::uint32_t> availablePreviewPhotoPixelFormatTypes() const;
    // A bounding square: the preview keeps the photo's aspect, its longer side at most this.
    void setPreviewPhotoFormat(std::uint32_t pixelFormat, int width, int height);
    int previewPhotoMaxSide() const { return m_previewSide; }

    // What the lens is asked for.
    CapturePhotoSettings deviceSettings() const;

  private:
    PhotoCaptureSettings();
    int m_uniqueID = 0;
    std::optional<PhotoCodec> m_codec;
    std::optional<std::uint32_t> m_pixelFormat;
    std::optional<std::uint32_t> m_rawPixelFormat;
    int m_previewSide = 0;
};

// Who hears of one photo, on the output's serial callback queue.
class CapturePhotoCaptureDelegate {
  public:
    virtual ~CapturePhotoCaptureDelegate() = default;
    // The picture of request `uniqueID` has been taken; processing follows.
    virtual void captureOutputDidCapturePhoto(int uniqueID) = 0;
    // The finished photo (photo.requestId is the request's uniqueID) or its error.
    virtual void captureOutputDidFinishProcessingPhoto(const CapturePhoto& photo,
                                                       const std::optional<Error>& error) = 0;
};

// The still-photo output of the session: what the current lens can shoot, and the requests.
// Results come back on one serial callback queue, whichever lens took them.
class CapturePhotoOutput {
  public:
    CapturePhotoOutput();
    ~CapturePhotoOutput();
    CapturePhotoOutput(const CapturePhotoOutput&) = delete;
    CapturePhotoOutput& operator=(const CapturePhotoOutput&) = delete;

    static inline const QString CALLBACK_QUEUE_LABEL = QStringLiteral("com.framedesk.capturephotooutput");

    // Capabilities of the session's current lens at its current preset (none without a lens).
    std::vector<PhotoCodec> availablePhotoCodecTypes() const;
    std::vector<std::uint32_t> availableRawPhotoPixelFormatTypes() const;
    int maxPhotoQualityPrioritization() const;
    std::vector<int> supportedFlashModes() const;
    bool isAppleProRAWSupported() const;
    bool isAppleProRAWEnabled() const;
    void setAppleProRAWEnabled(bool enabled);

    // Asks the current lens for one photo; the delegate hears of it on the callback queue (an
    // error photo when there is no lens). The delegate must outlive the request, or be removed
    // with forgetDelegate.
    void capturePhoto(const PhotoCaptureSettings& settings, CapturePhotoCaptureDelegate* delegate);
    // No further callback reaches this delegate once this returns (except one already running).
    void forgetDelegate(CapturePhotoCaptureDelegate* delegate);
    // Takes no more results: what a lens hands over from now on is dropped unseen, and what was
    // already queued reaches its delegate before this returns. For the app's end, so no callback
    // runs once the program is being torn down.
    void close();

    // Wiring by the session.
    void attachToSession(CustomCaptureSession* session);
    void connectDevice(const std::shared_ptr<CaptureDevice>& device);

  private:
    struct Core;
    std::shared_ptr<CaptureDevice> device() const;
    std::shared_ptr<Core> d;
};

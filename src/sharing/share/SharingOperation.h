#pragma once

#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>

// The options of one share: fixed string keys ("shareItem", "shareMessage", "albumName",
// "fileName", "mimeType", "subject", "body", ...) to values.
using ShareOptions = QVariantMap;

// Which share runs: a destination and the kind of item it takes, a frame (its picture) or a
// rendered movie. The numbers are those the missing-browser notice carries.
enum class SharingOperation : std::uint32_t {
    PhotosVideo = 0,
    XImage = 1,
    // No screen offers a movie to Facebook.
    FacebookVideo = 2,
    FacebookImage = 3,
    EmailVideo = 4,
    EmailImage = 5,
    InstagramImage = 6,
    InstagramVideo = 7,
    TikTokVideo = 8,
    OtherAppsImage = 9,
    OtherAppsVideo = 10,
};

namespace SharingOperations {

inline constexpr std::array<SharingOperation, 11> ALL = {
    SharingOperation::PhotosVideo,    SharingOperation::XImage,         SharingOperation::FacebookVideo,
    SharingOperation::FacebookImage,  SharingOperation::EmailVideo,     SharingOperation::EmailImage,
    SharingOperation::InstagramImage, SharingOperation::InstagramVideo, SharingOperation::TikTokVideo,
    SharingOperation::OtherAppsImage, SharingOperation::OtherAppsVideo,
};

// A frame rather than a movie.
constexpr bool sharesFrame(SharingOperation operation) {
    switch (operation) {
    case SharingOperation::XImage:
    case SharingOperation::FacebookImage:
    case SharingOperation::EmailImage:
    case SharingOperation::InstagramImage:
    case SharingOperation::OtherAppsImage:
        return true;
    default:
        return false;
    }
}

// To X, Facebook, Instagram or TikTok.
constexpr bool isSocial(SharingOperation operation) {
    switch (operation) {
    case SharingOperation::XImage:
    case SharingOperation::FacebookVideo:
    case SharingOperation::FacebookImage:
    case SharingOperation::InstagramImage:
    case SharingOperation::InstagramVideo:
    case SharingOperation::TikTokVideo:
        return true;
    default:
        return false;
    }
}

// Whether a screen starts it (every one but a movie to Facebook): each needs its service.
constexpr bool isOffered(SharingOperation operation) {
    return operation != SharingOperation::FacebookVideo;
}

// The destination as the analytics name it ("X", "Facebook", "Email", "Instagram", "TikTok",
// "Third Party"); none for the Photos library.
inline QString network(SharingOperation operation) {
    switch (operation) {
    case SharingOperation::PhotosVideo:
        return {};
    case SharingOperation::XImage:
        return QStringLiteral("X");
    case SharingOperation::FacebookVideo:
    case SharingOperation::FacebookImage:
        return QStringLiteral("Facebook");
    case SharingOperation::EmailVideo:
    case SharingOperation::EmailImage:
        return QStringLiteral("Email");
    case SharingOperation::InstagramImage:
    case SharingOperation::InstagramVideo:
        return QStringLiteral("Instagram");
    case SharingOperation::TikTokVideo:
        return QStringLiteral("TikTok");
    case SharingOperation::OtherAppsImage:
    case SharingOperation::OtherAppsVideo:
        return QStringLiteral("Third Party");
    }
    return {};
}

// "Photo" or "Video".
inline QString contentType(SharingOperation operation) {
    return sharesFrame(operation) ? QStringLiteral("Photo") : QStringLiteral("Video");
}

} // namespace SharingOperations

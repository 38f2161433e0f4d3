#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// The projects list's artwork, drawn in code under the names the screens know it by.
class ProjectsListArtwork {
  public:
    ProjectsListArtwork() = delete;

    static inline const QString PLACEHOLDER_THUMBNAIL = QStringLiteral("dandelion_thumb_dark_gray.gif");
    static inline const QString INTRO_PICTURE = QStringLiteral("splasher13.png");
    static inline const QString LOGO = QStringLiteral("quelp_logo_text_2_v2");
    static inline const QString INFO_SYMBOL = QStringLiteral("questionmark.circle");

    // A row's picture when its project has no frame or no thumbnail: a grey seed head on dark grey.
    static QPixmap placeholderThumbnail(int side, qreal devicePixelRatio = 2.0);
    // The introduction screen's picture (square), drawn for the dark introduction background.
    static QPixmap introPicture(int side, qreal devicePixelRatio = 2.0);
    // The app's name as the navigation bar's title picture.
    static QPixmap logo(int height, qreal devicePixelRatio = 2.0);
    // Registers the bar symbols the list uses that the ui layer does not draw itself. Idempotent.
    static void registerSymbols();
};

#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

// The projects list's artwork, drawn in code under the names the screens know it by.
class ProjectsListArtwork {
  public:
    ProjectsListArtwork() = delete;

    static inline const QString PLACEHOLDER_THUMBNAIL = QStringLiteral("dandelion_thumb_dark_gray.gif");
    static inline const QString INTRO_PICTURE = QStringLiteral("splasher13.png");
    static inline const QString LOGO = QStringLiteral("quelp_logo_text_2_v2");
    static inline const QString INFO_SYMBOL = QStringLiteral("questionmark.circle");
    // The social strip's icons.
    static inline const QString TIKTOK = QStringLiteral("tiktok");
    static inline const QString INSTAGRAM = QStringLiteral("instagram");
    static inline const QString TWITTER = QStringLiteral("twitter");
    static inline const QString FACEBOOK = QStringLiteral("facebook");

    // A row's picture when its project has no frame or no thumbnail: a grey seed head on dark grey.
    static QPixmap placeholderThumbnail(int side, qreal devicePixelRatio = 2.0);
    // The introduction screen's picture (square), drawn for the dark introduction background.
    static QPixmap introPicture(int side, qreal devicePixelRatio = 2.0);
    // The app's name as the navigation bar's title picture, for a light or a dark bar.
    static QPixmap logo(int height, bool onDarkBar, qreal devicePixelRatio = 2.0);
    // Registers the bar symbols and social icons the list uses that the ui layer does not draw
    // itself. Idempotent.
    static void registerSymbols();
};

// The navigation bar's title: the logo, drawn light or dark to stand out from the bar it is on.
class ProjectsListLogoView : public QWidget {
    Q_OBJECT
  public:
    explicit ProjectsListLogoView(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Whether the bar behind it is dark (then the logo is drawn light).
    bool onDarkBar() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

#pragma once

#include <QDateTime>
#include <QLabel>
#include <QRectF>

class Project;

// The live preview of the project's date/time stamp over the playback picture: the text the
// rendered movie will carry for the frame shown, in its colour, font and corner. Texts, settings
// and geometry come from the render's VideoPlaybackTimeStampHelper, so both always agree.
class PlaybackTimeStampLabel : public QLabel {
    Q_OBJECT
  public:
    explicit PlaybackTimeStampLabel(QWidget* parent = nullptr);

    // Takes the project's stamp settings, empties the text and hides the label when the project
    // has no stamp.
    void prepareForPlayBackPreview(Project* project);
    // Font, alignment and place for a picture shown in rect (the view's coordinates).
    void sizeAndPositionPreviewTimeDateStampForRect(const QRectF& rect);
    // The stamp text of a frame's date, unless the label is hidden.
    void updateStampForPreviewForDate(const QDateTime& date);

  private:
    bool hasStamp() const;
};

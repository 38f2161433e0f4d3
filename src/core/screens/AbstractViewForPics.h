#pragma once

#include "core/screens/AbstractPrevGenerationAndExport.h"

#include <QImage>

// The black full-screen frame screen: the base of the flip-book playback (and the voice-over
// recorder built on it) and of the live camera screens. Its navigation bar lies hidden over the
// picture with a dark veil; there is no status bar.
class AbstractViewForPics : public AbstractPrevGenerationAndExport {
    Q_OBJECT
  public:
    explicit AbstractViewForPics(QWidget* parent = nullptr);
    ~AbstractViewForPics() override;

    // Black background, then the base set-up.
    void setup() override;

    bool prefersStatusBarHidden() const { return true; }
    // The back chevron of the frame screens' toolbars.
    static QImage getChevronForToolbarBackImage();

  protected:
    void viewWillAppear(bool animated) override;
};

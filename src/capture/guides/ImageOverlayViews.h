#pragma once

#include "capture/guides/OverlayWithManipulatableTarget.h"

#include <QList>
#include <QTransform>
#include <QWidget>

class Level;
class OnionSkin;
class OverlayToolbar;
class Project;
class TransformValues;
class TwoEyes;

// Reads and writes a guide's transform in its stored record.
class TransformRecords {
  public:
    static void populateTransformValuesWithTransform(const QTransform& transform, TransformValues* values);
    // A missing record, or a missing a or d, reads as the identity's number: a guide never
    // collapses to nothing because a row was written before those fields existed.
    static QTransform retrieveTransformUsingTransformValues(const TransformValues* values);
};

// The five guides over the live picture (one shown at a time) and their adjustment toolbar on the
// bottom edge; restores every guide's values from the project and stores them back.
// Main thread only.
class ImageOverlayViews : public QWidget {
    Q_OBJECT
  public:
    explicit ImageOverlayViews(QWidget* parent = nullptr);

    OverlayWithManipulatableTarget* eyes() const { return overlays_[0]; }
    OverlayWithManipulatableTarget* squareTarget() const { return overlays_[1]; }
    OverlayWithManipulatableTarget* grid() const { return overlays_[2]; }
    OverlayWithManipulatableTarget* onionSkin() const { return overlays_[3]; }
    OverlayWithManipulatableTarget* level() const { return overlays_[4]; }
    TwoEyes* eyesGuide() const;
    OnionSkin* onionSkinGuide() const;
    Level* levelGuide() const;
    // Eyes, square target, grid, onion skin, level: entry type - 1 hosts that type.
    const QList<OverlayWithManipulatableTarget*>& overlays() const { return overlays_; }
    // The host of a type, or none for 0 and anything outside 1-5.
    OverlayWithManipulatableTarget* hostForType(int type) const;
    OverlayToolbar* toolbar() const { return toolbar_; }

    int currentlyDisplayedOverlay() const { return currentlyDisplayedOverlay_; }
    // Values outside 0-5 show no guide.
    void setCurrentlyDisplayedOverlay(qint64 type);
    void displayOverlay();
    void refreshToolbarView();
    bool hideFauxToolbar() const { return hideFauxToolbar_; }
    void setHideFauxToolbar(bool hide);

    void positionToolbar();
    void updateSubViewSizing();

    void setTransformValuesFromProject(Project* project);
    // Writes every guide's values into the project's records and saves the project.
    bool updateTransformValuesForProject(Project* project);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QList<OverlayWithManipulatableTarget*> overlays_;
    OverlayToolbar* toolbar_ = nullptr;
    int currentlyDisplayedOverlay_ = OverlayNone;
    bool hideFauxToolbar_ = false;
};

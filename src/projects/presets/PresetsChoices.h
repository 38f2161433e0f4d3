#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QPushButton>

class BarButtonItem;
class PresetThumb;

class QScrollArea;

// The grid of the preset chooser: one square card per preset (Onion Skin, Boomerang, Story, Daily
// Portrait, Rapid Shot, Group Photo), two per row while the window is taller than wide, three
// otherwise, each at most 280 points, centred, scrolling vertically. A card pressed becomes the
// only selected one and the grid posts EVT_PROJ_TYPE_CHOSEN with itself as the object.
class PresetThumbs : public ViewController {
    Q_OBJECT
  public:
    static inline const QString EVT_PROJ_TYPE_CHOSEN = QStringLiteral("kPT_EVT_PROJ_TYPE_CHOSEN");
    static constexpr double MAX_THUMB_SIZE = 280;
    // The order of the cards.
    static QList<unsigned> displayOrder() { return {0, 5, 4, 3, 2, 1}; }

    explicit PresetThumbs(QWidget* parent = nullptr);
    ~PresetThumbs() override;

    void setup();
    PresetThumb* createThumb(unsigned type);
    int thumbsPerRow() const;
    double thumbsDisplayWidth() const;
    double thumbSize() const;
    double calculateYAnchor() const;
    void sizeAndPositionThumbs();
    void handleThumbTap(PresetThumb* thumb);
    // The preset of the selected card (0 until one is pressed).
    unsigned getChoseProjectType() const { return choseProjectType_; }
    const QList<PresetThumb*>& thumbs() const { return thumbs_; }
    QScrollArea* scrollView() const { return scrollView_; }
    QWidget* scrollContent() const { return content_; }

  protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;
    void traitCollectionDidChange(Screen::SizeClass previous) override;

  private:
    QList<PresetThumb*> thumbs_;
    QScrollArea* scrollView_ = nullptr;
    QWidget* content_ = nullptr;
    unsigned choseProjectType_ = 0;
};

// "Choose Preset Project": the modal chooser over the projects list. Its own navigation stack
// holds the grid, with a toolbar of Cancel and, once a card is chosen, "BEGIN". BEGIN closes the
// chooser and, once it has closed, the preset creator makes the chosen preset's project. Cancel,
// Escape and the app going inactive ("evtSuspendAllCurrentProcesses") close it and make nothing.
class PresetsChoices : public NavigationController {
    Q_OBJECT
  public:
    static inline const QString TITLE = QStringLiteral("Choose Preset Project");
    static inline const QString BEGIN = QStringLiteral("BEGIN");

    explicit PresetsChoices(QWidget* parent = nullptr);
    ~PresetsChoices() override;

    NavigationController* navController() { return this; }
    PresetThumbs* thumbsView() const { return thumbsView_; }
    // The BEGIN button once a card has been chosen, else nullptr.
    QPushButton* beginButton() const { return projectChosen_ ? beginButton_.data() : nullptr; }

    void makeToolbarItemsProjectChosen(bool chosen);
    void updateBeginButton();
    void handleProjectChosenNotification(const Notification& notification);
    void createProject();
    void cancel();

  protected:
    void traitCollectionDidChange(Screen::SizeClass previous) override;

  private:
    void setup();

    PresetThumbs* thumbsView_ = nullptr;
    QPointer<QPushButton> beginButton_;
    BarButtonItem* cancelItem_ = nullptr;
    BarButtonItem* spaceItem_ = nullptr;
    BarButtonItem* beginItem_ = nullptr;
    bool projectChosen_ = false;
    bool closing_ = false;
};

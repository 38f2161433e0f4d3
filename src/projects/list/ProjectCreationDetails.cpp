#include "projects/list/ProjectCreationDetails.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "core/widgets/AlertViews.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/SegmentedControl.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

const QColor kBorderGrey(195, 195, 195);
const QColor kPressedGrey(233, 233, 233);
const QColor kTint(33, 39, 48);
constexpr qreal kPanelCornerRadius = 10.0;
constexpr int kButtonHeight = 45;
constexpr int kLabelHeight = 30;
// What a narrow window leaves on each side of the panel.
constexpr int kNarrowMargin = 8;

void track(const QString& action) {
    Tracker::trackEventWithCategory(Tracker::ProjectCreation, action);
}

QPainterPath panelOutline(const QWidget* panel) {
    QPainterPath path;
    path.addRoundedRect(QRectF(panel->rect()), kPanelCornerRadius, kPanelCornerRadius);
    return path;
}

} // namespace

// --- the bottom buttons ---

ProjectCreationDialogButton::ProjectCreationDialogButton(const QString& title, bool bold, QWidget* panel)
    : QAbstractButton(panel) {
    setText(title);
    setAccessibleName(title);
    QFont f = font();
    f.setPixelSize(17);
    f.setBold(bold);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The grey of a touch comes at once; any release brings the white back.
    connect(this, &QAbstractButton::pressed, this, [this] { setBackgroundColor(kPressedGrey); });
    connect(this, &QAbstractButton::released, this, [this] { setBackgroundColor(Qt::white); });
}

void ProjectCreationDialogButton::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

void ProjectCreationDialogButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The panel clips its contents to its rounded outline; the button's own left, right and bottom
    // borders lie outside it on purpose.
    if (parentWidget())
        p.setClipPath(panelOutline(parentWidget()).translated(-pos()));
    p.fillRect(rect(), background_);
    p.setPen(QPen(kBorderGrey, 1.0));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QColor(0, 122, 255));
    p.setFont(font());
    // Centred in the part of the button that shows inside the panel.
    p.drawText(QRect(3, 0, width() - 6, height() - 2), Qt::AlignCenter, text());
}

// --- the dialog ---

ProjectCreationDetails::ProjectCreationDetails(std::optional<int> numberOfCameras, QWidget* parent)
    : ViewController(parent) {
    setup(numberOfCameras);
}

ProjectCreationDetails::~ProjectCreationDetails() {
    if (window_)
        window_->removeEventFilter(this);
}

void ProjectCreationDetails::setup(std::optional<int> numberOfCameras) {
    setObjectName(QStringLiteral("ProjectCreationDetails"));
    int cameras = numberOfCameras.value_or(0);
    if (!numberOfCameras) {
        if (CaptureSessionManager* engine = CaptureSessionManager::sharedCaptureSession())
            cameras = engine->captureDevices()->getNumberOfCamerasOnDevice();
    }
    // No choice to offer without cameras on both sides.
    hasOnlyOneCamera_ = cameras < 2;
    ccSize_ = QSize(PANEL_WIDTH, hasOnlyOneCamera_ ? PANEL_HEIGHT_ONE_CAMERA : PANEL_HEIGHT_TWO_CAMERAS);
    // The app shows through the dimming.
    setAutoFillBackground(false);
}

void ProjectCreationDetails::showInWindow(QWidget* window) {
    if (!window)
        return;
    window_ = window;
    // Building the panel moves the focus into it; the keyboard goes back here when it closes.
    const QPointer<QWidget> openedFrom = QApplication::focusWidget();
    setParent(window);
    setGeometry(window->rect());
    window->installEventFilter(this);
    beginAppearanceTransition(true, true);
    show();
    raise();
    endAppearanceTransition();
    showing_ = true;
    // The keyboard starts in the name field (its suggestion selected, so typing replaces it);
    // Escape cancels, and the focus goes back where it was when the dialog closes.
    Accessibility::beginModal(
        this, [this] { cancelProjectCreation(); }, nameTf_, openedFrom);
    if (nameTf_)
        nameTf_->selectAll();
}

void ProjectCreationDetails::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (centerContainer_)
        return;
    centerContainer_ = new QWidget(this);
    centerContainer_->setObjectName(QStringLiteral("centerContainer"));
    centerContainer_->setFocusPolicy(Qt::StrongFocus);
    centerContainer_->setAccessibleName(QStringLiteral("New Project"));
    // The panel paints itself through this widget's paintEvent (see eventFilter).
    centerContainer_->installEventFilter(this);
    centerContainer_->resize(ccSize_);
    addSubviewToCenterContainer();
    layoutPanel();
    centerContainer_->show();
    // The panel, not the name field, has the focus at first: focusing the field empties it.
    centerContainer_->setFocus(Qt::OtherFocusReason);
}

void ProjectCreationDetails::layoutPanel() {
    if (!centerContainer_)
        return;
    // A window narrower or lower than the panel gets a smaller panel, rather than one cut at its
    // sides or below its buttons: the controls as wide as it leaves them, the rows above the
    // buttons closer together (titles and labels lower, fields and switches at their height).
    const QList<QWidget*> children = centerContainer_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (designed_.isEmpty()) {
        for (QWidget* child : children)
            designed_.insert(child, child->geometry());
    }
    const int w = std::min(PANEL_WIDTH, std::max(0, width() - 2 * kNarrowMargin));
    const int h = std::min(ccSize_.height(), std::max(kButtonHeight, height() - 2 * kNarrowMargin));
    const int buttonsTop = h - kButtonHeight + 2;
    const double rowScale = double(buttonsTop) / double(ccSize_.height() - kButtonHeight + 2);
    centerContainer_->resize(w, h);
    for (QWidget* child : children) {
        const QRect r = designed_.value(child, child->geometry());
        const int y = qRound(r.y() * rowScale);
        const int rowHeight = qobject_cast<QLabel*>(child) ? qRound(r.height() * rowScale) : r.height();
        if (child == cancelButton_)
            child->setGeometry(-3, buttonsTop, w / 2 + 3, r.height());
        else if (child == createButton_)
            child->setGeometry(w / 2 - 1, buttonsTop, w / 2 + 3, r.height());
        else if (child->objectName() == QStringLiteral("titleLabel"))
            child->setGeometry(0, y, w, rowHeight);
        else
            child->setGeometry(INNER_MARGIN_X, y, std::max(0, w - 2 * INNER_MARGIN_X), rowHeight);
    }
    centerContainer_->move((width() - w) / 2, std::max(0, (height() - h) / 2));
}

QLabel* ProjectCreationDetails::makeLabel(int y, const QString& text) {
    auto* label = new QLabel(text, centerContainer_);
    label->setGeometry(INNER_MARGIN_X, y, ccSize_.width(), kLabelHeight);
    QFont f = label->font();
    f.setPixelSize(14);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("background: transparent; color: black;"));
    label->show();
    return label;
}

SegmentedControl* ProjectCreationDetails::makeSegmentedControl(const QStringList& titles, int y,
                                                               int titlePixelSize) {
    auto* control = new SegmentedControl(titles, centerContainer_);
    control->setTintColor(kTint);
    QFont f = control->titleFont();
    f.setPixelSize(titlePixelSize);
    control->setTitleFont(f);
    control->setGeometry(INNER_MARGIN_X, y, ccSize_.width() - 2 * INNER_MARGIN_X, 32);
    connect(control, &SegmentedControl::valueChanged, this,
            [this, control] { segmentControlValueChanged(control); });
    control->show();
    return control;
}

ProjectCreationDialogButton* ProjectCreationDetails::makeButton(const QString& title, bool bold, int x) {
    auto* button = new ProjectCreationDialogButton(title, bold, centerContainer_);
    const int w = ccSize_.width();
    const int h = ccSize_.height();
    button->setGeometry(x, h - kButtonHeight + 2, w / 2 + 3, kButtonHeight);
    button->show();
    return button;
}

void ProjectCreationDetails::addSubviewToCenterContainer() {
    const int w = ccSize_.width();
    auto* title = new QLabel(QStringLiteral("New Project"), centerContainer_);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setGeometry(0, 5, w, 40);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("background: transparent; color: black;"));
    title->show();

    QLabel* nameLabel = makeLabel(title->geometry().bottom() + 1, QStringLiteral("Project Name"));

    nameTf_ = new QLineEdit(centerContainer_);
    nameTf_->setObjectName(QStringLiteral("nameTf"));
    nameTf_->setAccessibleName(QStringLiteral("Project Name"));
    nameTf_->setGeometry(INNER_MARGIN_X, nameLabel->geometry().bottom(), w - 2 * INNER_MARGIN_X, 34);
    nameTf_->setAlignment(Qt::AlignCenter);
    QFont fieldFont = nameTf_->font();
    fieldFont.setPixelSize(17);
    nameTf_->setFont(fieldFont);
    nameTf_->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; color: black; border: 1px solid rgb(195,195,195);"
                       " border-radius: 8px; padding: 0 8px; }"));
    nameTf_->setText(GlobalFunctions::getDefaultNewProjectName());
    // The model keeps no more than this; the field takes no more either, so what is shown is
    // what is stored.
    nameTf_->setValidator(new MaximumCharactersValidator(nameTf_, Project::MAX_NAME_CHARACTER_LENGTH));
    nameTf_->installEventFilter(this);
    connect(nameTf_, &QLineEdit::textEdited, this, [this] { nameEdited_ = true; });
    // Return in the field creates the project, as the Create button does.
    connect(nameTf_, &QLineEdit::returnPressed, this, &ProjectCreationDetails::createProject);
    nameTf_->show();

    QLabel* orientationLabel =
        makeLabel(nameTf_->geometry().bottom() + 1 + 12, QStringLiteral("Project Orientation"));
    orientation_ = makeSegmentedControl({QStringLiteral("Auto"), QStringLiteral("Landscape"),
                                         QStringLiteral("Portrait"), QStringLiteral("Square")},
                                        orientationLabel->geometry().bottom(), 14);
    orientation_->setObjectName(QStringLiteral("orientation"));
    orientation_->setAccessibleName(QStringLiteral("Project Orientation"));
    Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    const int defaultOrientation = defaults ? defaults->projectOrientation() : Project::Auto;
    orientation_->setSelectedSegmentIndex(
        defaultOrientation >= Project::Auto && defaultOrientation <= Project::Square ? defaultOrientation
                                                                                     : Project::Auto);

    if (!hasOnlyOneCamera_) {
        QLabel* cameraLabel =
            makeLabel(orientation_->geometry().bottom() + 1 + 12, QStringLiteral("Device Camera"));
        camera_ = makeSegmentedControl({QStringLiteral("Front Camera"), QStringLiteral("Back Camera")},
                                       cameraLabel->geometry().bottom(), 16);
        camera_->setObjectName(QStringLiteral("camera"));
        camera_->setAccessibleName(QStringLiteral("Device Camera"));
        camera_->setSelectedSegmentIndex(defaults && defaults->usesFrontCamera() ? 0 : 1);
    }

    cancelButton_ = makeButton(QStringLiteral("Cancel"), false, -3);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton_, &QAbstractButton::clicked, this, &ProjectCreationDetails::cancelProjectCreation);
    createButton_ = makeButton(QStringLiteral("Create"), true, w / 2 - 1);
    createButton_->setObjectName(QStringLiteral("createButton"));
    connect(createButton_, &QAbstractButton::clicked, this, &ProjectCreationDetails::createProject);
}

void ProjectCreationDetails::textFieldDidBeginEditing() {
    nameEdited_ = true;
    nameTf_->clear();
    track(QStringLiteral("Edit Proj Name Details"));
}

void ProjectCreationDetails::segmentControlValueChanged(SegmentedControl* control) {
    if (control == orientation_)
        track(QStringLiteral("Toggle Orien Proj Details"));
    else if (control == camera_)
        track(QStringLiteral("Swap Camera Proj Details"));
}

void ProjectCreationDetails::createProject() {
    if (!nameTf_)
        return;
    const QString name = nameTf_->text();
    if (QString(name).remove(QLatin1Char(' ')).isEmpty()) {
        GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("Sorry"),
                                                QStringLiteral("Project names cannot be blank."));
        createButton_->setBackgroundColor(Qt::white);
        return;
    }
    const QVariantMap details{
        {ORIENTATION_KEY, orientation_->selectedSegmentIndex()},
        {USES_FRONT_CAMERA_KEY, camera_ != nullptr && camera_->selectedSegmentIndex() == 0},
        {NAME_KEY, name},
    };
    // The dialog is gone before the delegate's own alerts come up.
    dismiss();
    if (delegate_)
        delegate_->finishDetailsCreateProject(details);
}

void ProjectCreationDetails::cancelProjectCreation() {
    if (delegate_)
        delegate_->finishDetailsCancelProjectCreation();
    dismiss();
}

void ProjectCreationDetails::dismiss() {
    if (!showing_)
        return;
    showing_ = false;
    beginAppearanceTransition(false, true);
    Accessibility::endModal(this);
    hide();
    if (window_)
        window_->removeEventFilter(this);
    endAppearanceTransition();
    // The panel empties at once; the next request makes a new dialog.
    if (centerContainer_) {
        centerContainer_->deleteLater();
        centerContainer_ = nullptr;
        nameTf_ = nullptr;
        orientation_ = nullptr;
        camera_ = nullptr;
        createButton_ = nullptr;
        cancelButton_ = nullptr;
        designed_.clear();
    }
    emit closed();
}

void ProjectCreationDetails::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 102));
}

bool ProjectCreationDetails::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        setGeometry(window_->rect());
        layoutPanel();
    } else if (watched == centerContainer_ && event->type() == QEvent::Paint) {
        QPainter p(centerContainer_);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(panelOutline(centerContainer_), Qt::white);
        return true;
    } else if (watched == nameTf_ && event->type() == QEvent::MouseButtonPress && !nameEdited_) {
        // The field may have the focus already (the keyboard starts there): the tap still
        // empties the suggestion.
        textFieldDidBeginEditing();
    } else if (watched == nameTf_ && event->type() == QEvent::FocusIn) {
        // A tap into the field empties the suggested name, once: coming back to the field (by
        // Tab, or when the window or a popup hands the focus back) never wipes what was typed.
        // From the keyboard the suggestion is selected instead, so typing replaces it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (!nameEdited_ && reason == Qt::MouseFocusReason) {
            textFieldDidBeginEditing();
        } else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            QMetaObject::invokeMethod(nameTf_, &QLineEdit::selectAll, Qt::QueuedConnection);
        }
    }
    return ViewController::eventFilter(watched, event);
}

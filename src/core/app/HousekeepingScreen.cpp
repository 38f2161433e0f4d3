/*
 * Builds a black full-screen page with a centred title, a busy bar and a details text, which can
 * later be switched to a failed form. The constructor loads the view at once, so the labels and
 * the bar exist before a caller can read or change them. The switch to the failed form goes one
 * way: nothing here shows the bar again.
 */
#include "core/app/HousekeepingScreen.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

// Loading here runs viewDidLoad before the constructor returns; the getters and showFailure use
// the widgets without a null check and depend on that.
HousekeepingScreen::HousekeepingScreen(QWidget* parent) : ViewController(parent) {
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    loadViewIfNeeded();
}

void HousekeepingScreen::viewDidLoad() {
    setBackgroundColor(Qt::black);
    auto* layout = new QVBoxLayout(view());
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    // Spare height is split 2 to 3 with the stretch at the end, so the block sits a little above
    // the middle: 500 spare pixels give 200 above and 300 below.
    layout->addStretch(2);

    m_title = new QLabel(TITLE);
    m_title->setObjectName(QStringLiteral("housekeepingTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 22px; font-weight: bold;"));
    layout->addWidget(m_title);

    m_spinner = new QProgressBar;
    m_spinner->setObjectName(QStringLiteral("housekeepingSpinner"));
    m_spinner->setAccessibleName(QStringLiteral("Working"));
    m_spinner->setRange(0, 0);  // busy
    m_spinner->setTextVisible(false);
    m_spinner->setFixedHeight(6);
    layout->addWidget(m_spinner);

    m_details = new QLabel(DETAILS);
    m_details->setObjectName(QStringLiteral("housekeepingDetails"));
    m_details->setAlignment(Qt::AlignCenter);
    m_details->setWordWrap(true);
    m_details->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    layout->addWidget(m_details);
    layout->addStretch(3);
}

QString HousekeepingScreen::titleText() const { return m_title->text(); }
QString HousekeepingScreen::detailsText() const { return m_details->text(); }
// isHidden reports only an explicit hide, so this stays false while the screen itself is not yet
// shown.
bool HousekeepingScreen::spinnerIsHidden() const { return m_spinner->isHidden(); }

void HousekeepingScreen::showFailure(const QString& title, const QString& details) {
    m_title->setText(title);
    m_details->setText(details);
    m_spinner->hide();
}

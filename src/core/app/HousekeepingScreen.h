#pragma once

#include "platform/ui/ViewController.h"

class QLabel;
class QProgressBar;

// The blocking screen shown while the store is brought up to date: black, a title, details and
// a spinner, no way out. When opening the store fails it turns into its failed form and stays.
class HousekeepingScreen : public ViewController {
    Q_OBJECT
public:
    static inline const QString TITLE = QStringLiteral("Doing Some Housekeeping...");
    static inline const QString DETAILS = QStringLiteral("Please keep the app open while we tidy up a few things...");

    explicit HousekeepingScreen(QWidget* parent = nullptr);

    QString titleText() const;
    QString detailsText() const;
    bool spinnerIsHidden() const;
    // The failed form: the given title and details, no spinner.
    void showFailure(const QString& title, const QString& details);

protected:
    void viewDidLoad() override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_details = nullptr;
    QProgressBar* m_spinner = nullptr;
};

#pragma once

#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"

#include <QValidator>
#include <QVariantMap>

class QLineEdit;

// An alert that carries a dictionary, so whoever hears its buttons knows what it was about
// (the root uses it for reminders: {"notification": the reminder}).
class UIAlertViewWithDictionary : public AlertController {
    Q_OBJECT
  public:
    UIAlertViewWithDictionary(const QString& title, const QString& message, const QVariantMap& info = {},
                              QWidget* parent = nullptr);

    QVariantMap info() const { return info_; }
    void setInfo(const QVariantMap& info) { info_ = info; }

  private:
    QVariantMap info_;
};

// Refuses any edit that would leave more than `maximum` characters (UTF-16 units), whether
// typed or pasted: a paste that does not fit is refused whole, not cut. An edit that makes the
// text shorter is always allowed.
class MaximumCharactersValidator : public QValidator {
    Q_OBJECT
  public:
    explicit MaximumCharactersValidator(QLineEdit* field, int maximum);

    int maximum() const { return maximum_; }
    void setMaximum(int maximum) { maximum_ = maximum; }
    State validate(QString& input, int& pos) const override;

    // The rule itself: current length + replacement - replaced range <= maximum, or shorter.
    static bool shouldChangeCharacters(int currentLength, int rangeLength, int replacementLength,
                                       int maximum);

  private:
    int maximum_;
    int acceptedLength_ = 0;
};

// The alert in which a project is named: one centred text field that takes at most
// maximumCharacters characters (1000 unless set; the settings screen uses the project name's
// limit).
class ProjectTitleTextFieldAlert : public AlertController {
    Q_OBJECT
  public:
    static constexpr int DEFAULT_MAXIMUM_CHARACTERS = 1000;

    ProjectTitleTextFieldAlert(const QString& title, const QString& message, QWidget* parent = nullptr);

    qint32 maximumCharacters() const { return maximumCharacters_; }
    void setMaximumCharacters(qint32 maximum);
    QLineEdit* textField() const { return field_; }

  private:
    qint32 maximumCharacters_ = DEFAULT_MAXIMUM_CHARACTERS;
    QLineEdit* field_ = nullptr;
    MaximumCharactersValidator* validator_ = nullptr;
};

// The navigation controller modal screens with their own bar come in; it asks for light
// status-bar content.
class PresentingNavControllerLightStatusBar : public NavigationController {
    Q_OBJECT
  public:
    enum class StatusBarStyle { Default, LightContent };

    explicit PresentingNavControllerLightStatusBar(ViewController* rootViewController = nullptr,
                                                   QWidget* parent = nullptr);

    StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::LightContent; }
};

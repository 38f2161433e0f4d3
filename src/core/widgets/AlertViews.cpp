/*
 * Builds the app's alert and navigation wrappers and enforces a length limit on the field in which
 * a project is named. The title alert makes its own text field and attaches a validator, which
 * compares each proposed text with the limit and with the length the field last held. A new limit
 * set on the alert is passed on to that validator.
 */
#include "core/widgets/AlertViews.h"

#include <QLineEdit>

UIAlertViewWithDictionary::UIAlertViewWithDictionary(const QString& title, const QString& message,
                                                     const QVariantMap& info, QWidget* parent)
    : AlertController(title, message, Style::Alert, parent), info_(info) {}

MaximumCharactersValidator::MaximumCharactersValidator(QLineEdit* field, int maximum)
    : QValidator(field), maximum_(maximum) {
    acceptedLength_ = int(field->text().size());
    // The length before each edit: a validator only sees the text after it.
    connect(field, &QLineEdit::textChanged, this,
            [this](const QString& text) { acceptedLength_ = int(text.size()); });
}

bool MaximumCharactersValidator::shouldChangeCharacters(int currentLength, int rangeLength,
                                                        int replacementLength, int maximum) {
    // With a limit of 10, pasting 5 characters over 3 in a text of 9 gives 11 and is refused. A
    // text already at 14, say after the limit was lowered, may still shrink to 13.
    const int newLength = currentLength + replacementLength - rangeLength;
    return newLength <= maximum || newLength < currentLength;
}

QValidator::State MaximumCharactersValidator::validate(QString& input, int&) const {
    // Only the lengths matter, so the edit is seen as replacing the whole text.
    return shouldChangeCharacters(acceptedLength_, acceptedLength_, int(input.size()), maximum_) ? Acceptable
                                                                                                 : Invalid;
}

ProjectTitleTextFieldAlert::ProjectTitleTextFieldAlert(const QString& title, const QString& message,
                                                       QWidget* parent)
    : AlertController(title, message, Style::Alert, parent) {
    field_ = addTextField([](QLineEdit* field) {
        field->setObjectName(QStringLiteral("projectTitleTextField"));
        field->setAlignment(Qt::AlignCenter);
        field->setAccessibleName(QStringLiteral("Project Name"));
    });
    // The field is the validator's parent and so deletes it, since setValidator takes no
    // ownership.
    validator_ = new MaximumCharactersValidator(field_, maximumCharacters_);
    field_->setValidator(validator_);
}

void ProjectTitleTextFieldAlert::setMaximumCharacters(qint32 maximum) {
    maximumCharacters_ = maximum;
    validator_->setMaximum(maximum);
}

PresentingNavControllerLightStatusBar::PresentingNavControllerLightStatusBar(
    ViewController* rootViewController, QWidget* parent)
    : NavigationController(rootViewController, parent) {}

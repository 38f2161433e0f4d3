#pragma once

#include "platform/services/ShareTargetPicker.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

// The desktop's programs for a file: the applications registered for its content type (GIO),
// in a dialog over the main window. Choosing one starts it with the file; a start that fails
// stays in the dialog with its error, so another can be chosen. Main thread.
class DesktopShareTargetPicker : public ShareTargetPicker {
  public:
    struct Application {
        QString id; // the desktop file's id ("org.gnome.Totem.desktop")
        QString name;
    };

    void presentOptionsMenu(const QString& filePath, Handlers handlers) override;

    // The applications for the file's content type, the default first.
    static QList<Application> applicationsForFile(const QString& filePath);
    // Starts the application with the file; the error text when it did not start.
    static std::optional<QString> launch(const QString& applicationId, const QString& filePath);
    // The file's content type ("video/quicktime"), guessed from its name and first bytes.
    static QString contentType(const QString& filePath);

    // The open dialog, if any (tests).
    class Dialog;
    Dialog* dialog() const { return dialog_.data(); }

  private:
    QPointer<Dialog> dialog_;
};

class DesktopShareTargetPicker::Dialog : public QDialog {
    Q_OBJECT
  public:
    static inline const QString TITLE = QStringLiteral("Open With");
    static inline const QString NO_APPLICATIONS =
        QStringLiteral("No application on this computer opens this file.");

    Dialog(const QString& filePath, QList<Application> applications, Handlers handlers, QWidget* parent);

    QListWidget* list() const { return list_; }
    QLabel* errorLabel() const { return error_; }
    // Starts the application of a row; false (its error shown) when it did not start.
    bool openRow(int row);

  protected:
    void done(int result) override;

  private:
    QString filePath_;
    QList<Application> applications_;
    Handlers handlers_;
    QListWidget* list_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* open_ = nullptr;
    bool dismissed_ = false;
};

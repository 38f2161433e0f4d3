#pragma once

#include "platform/foundation/Error.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The Files picker for one audio file: a file dialog over the app's window. The chosen file is
// never touched: the app gets a copy of it in tmp/Inbox, as a document picker in import mode
// hands over. Cancelling changes nothing and calls nothing.
class AudioFilePicker : public QObject {
    Q_OBJECT
  public:
    using Picked = std::function<void(const QList<QUrl>& copies)>;

    AudioFilePicker(QWidget* parent, Picked onPicked);
    ~AudioFilePicker() override;

    // Shows the dialog (not blocking).
    void present();
    QFileDialog* dialog() const { return dialog_; }
    // As if the user chose `path` in the dialog / cancelled it.
    void choose(const QString& path);
    void cancel();

    // Copies the file into tmp/Inbox under its own name (numbered when taken); the copy's path,
    // or empty with error set.
    static QString importCopy(const QString& path, Error* error = nullptr);

  private:
    QPointer<QFileDialog> dialog_;
    Picked onPicked_;
};

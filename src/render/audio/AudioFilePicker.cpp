/*
 * Lets the user choose one audio file and hands the caller a copy of it. A choice in the dialog,
 * or a direct call to choose, closes the dialog, copies the file into the inbox folder and passes
 * the copy's local URL to the callback. A failed copy is only logged and the callback does not
 * run.
 */
#include "render/audio/AudioFilePicker.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Log.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

AudioFilePicker::AudioFilePicker(QWidget* parent, Picked onPicked)
    : QObject(parent), onPicked_(std::move(onPicked)) {
    dialog_ = new QFileDialog(parent, QStringLiteral("Select Other Audio File"));
    dialog_->setObjectName(QStringLiteral("audioFilePicker"));
    dialog_->setAccessibleName(QStringLiteral("Select Other Audio File"));
    // The same dialog everywhere (and under the offscreen platform of tests).
    dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog_->setFileMode(QFileDialog::ExistingFile);
    dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    dialog_->setNameFilters({QStringLiteral("Audio (*.mp3 *.m4a *.m4p *.aac *.wav *.aif *.aiff *.caf *.flac "
                                            "*.ogg *.opus)"),
                             QStringLiteral("All files (*)")});
    dialog_->setDirectory(QDir::homePath());
    connect(dialog_, &QFileDialog::fileSelected, this, [this](const QString& path) { choose(path); });
}

AudioFilePicker::~AudioFilePicker() {
    // The dialog belongs to the parent widget, which may have destroyed it already; the QPointer
    // is null then. Deferred deletion lets a signal the dialog is still delivering finish first.
    if (dialog_)
        dialog_->deleteLater();
}

void AudioFilePicker::present() {
    dialog_->open();
}

void AudioFilePicker::choose(const QString& path) {
    // Still visible when choose is called directly and not through the dialog's own signal.
    if (dialog_ && dialog_->isVisible())
        dialog_->hide();
    // Hiding the dialog leaves the name field's completion list up (a window of its own): it
    // stayed on screen after a typed path was taken.
    if (dialog_) {
        for (QCompleter* completer : dialog_->findChildren<QCompleter*>()) {
            if (QWidget* list = completer->popup())
                list->hide();
        }
    }
    Error error;
    const QString copy = importCopy(path, &error);
    if (copy.isEmpty()) {
        fdWarn("audio", QStringLiteral("the picked file cannot be taken: %1").arg(error.description));
        return;
    }
    if (onPicked_)
        onPicked_({QUrl::fromLocalFile(copy)});
}

void AudioFilePicker::cancel() {
    if (dialog_)
        dialog_->reject();
}

QString AudioFilePicker::importCopy(const QString& path, Error* error) {
    const QString inbox = AppPaths::tmp() + QStringLiteral("/Inbox");
    const QFileInfo source(path);
    // A folder or a missing path fails isFile, so only an existing file gets as far as the copy.
    if (!source.isFile() || !AppPaths::ensureDir(inbox)) {
        if (error)
            *error =
                Error(ErrorDomain::App, 1, QStringLiteral("\"%1\" cannot be read.").arg(source.fileName()));
        return {};
    }
    // Looks for a free name, because QFile::copy refuses to overwrite. With "take.one.mp3" already
    // there the next tries are "take.one-1.mp3" and "take.one-2.mp3"; a name without a suffix gets
    // only the number.
    QString target = QDir(inbox).filePath(source.fileName());
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = QDir(inbox).filePath(
            source.completeBaseName() + QStringLiteral("-%1").arg(n) +
            (source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix()));
    QFile file(path);
    if (!file.copy(target)) {
        if (error)
            *error = Error(
                ErrorDomain::App, int(file.error()),
                QStringLiteral("\"%1\" cannot be copied: %2").arg(source.fileName(), file.errorString()));
        return {};
    }
    return target;
}

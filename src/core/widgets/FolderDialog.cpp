/*
 * Asks for a folder without blocking: chooseFolder() returns while the dialog is still open, and
 * the answer arrives later through done.
 */
#include "core/widgets/FolderDialog.h"

#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QFileDialog>

#include <memory>

void FolderDialog::chooseFolder(ViewController* viewController, std::function<void(const QUrl&)> done) {
    QWidget* over = viewController ? viewController->window() : GlobalFunctions::getMainApplicationWindow();
    auto* dialog = new QFileDialog(over, QStringLiteral("Choose Folder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by both handlers, since each lambda holds its own copy of the pointer. It is set
    // before done runs, so a signal raised from within done cannot answer again.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& path) {
        if (*answered)
            return;
        *answered = true;
        done(QUrl::fromLocalFile(path));
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [done, answered] {
        if (*answered)
            return;
        *answered = true;
        done(QUrl());
    });
    dialog->open();
}

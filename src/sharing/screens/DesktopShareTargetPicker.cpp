/*
 * Finds the desktop applications that GIO has registered for a file's content type, lists them in
 * a dialog and starts the chosen one with the file. The type is guessed first and the list built
 * from it; a launch guesses and queries again and matches by id, so no GIO object is held between
 * listing and starting. The handlers hear willBeginSending only after a successful start, and
 * dismissed once when the dialog finishes, whichever way it ends.
 */
#include "sharing/screens/DesktopShareTargetPicker.h"

#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Window.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {

// Maps a null C string to an empty QString, so callers test isEmpty() and need no null check of
// their own.
QString fromUtf8(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

} // namespace

QString DesktopShareTargetPicker::contentType(const QString& filePath) {
    QByteArray head;
    QFile file(filePath);
    // If the file can't be opened, head stays empty and the guess rests on the file name alone.
    if (file.open(QIODevice::ReadOnly))
        head = file.read(4096);
    gboolean uncertain = false;
    gchar* type = g_content_type_guess(QFile::encodeName(filePath).constData(),
                                       reinterpret_cast<const guchar*>(head.constData()), gsize(head.size()),
                                       &uncertain);
    gchar* mime = type != nullptr ? g_content_type_get_mime_type(type) : nullptr;
    // Falls back to the raw type when GIO has no MIME name for it. The text is copied into a
    // QString before both GLib strings are freed; g_free accepts null.
    const QString result = fromUtf8(mime != nullptr ? mime : type);
    g_free(mime);
    g_free(type);
    return result;
}

QList<DesktopShareTargetPicker::Application>
DesktopShareTargetPicker::applicationsForFile(const QString& filePath) {
    const QByteArray type = contentType(filePath).toUtf8();
    QList<Application> applications;
    if (type.isEmpty())
        return applications;
    GList* all = g_app_info_get_all_for_type(type.constData());
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const QString id = fromUtf8(g_app_info_get_id(info));
        // An entry without an id is left out because launch() finds applications by id and could
        // not pick it again.
        if (!id.isEmpty() && g_app_info_should_show(info))
            applications.append({id, fromUtf8(g_app_info_get_display_name(info))});
    }
    // Drops the list's reference on each entry, which is fine here because ids and names were
    // already copied.
    g_list_free_full(all, g_object_unref);
    return applications;
}

std::optional<QString> DesktopShareTargetPicker::launch(const QString& applicationId,
                                                        const QString& filePath) {
    const QByteArray type = contentType(filePath).toUtf8();
    GAppInfo* chosen = nullptr;
    GList* all = g_app_info_get_all_for_type(type.constData());
    for (GList* item = all; item != nullptr && chosen == nullptr; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        // Takes a reference of its own, since freeing the list below releases the one the list
        // holds.
        if (fromUtf8(g_app_info_get_id(info)) == applicationId)
            chosen = G_APP_INFO(g_object_ref(info));
    }
    g_list_free_full(all, g_object_unref);
    if (chosen == nullptr)
        return QStringLiteral("The application is no longer installed.");
    GFile* file = g_file_new_for_path(QFile::encodeName(filePath).constData());
    // A one-element list on the stack (data, next, prev), so it must not be passed to g_list_free;
    // only the GFile in it is released.
    GList files = {file, nullptr, nullptr};
    GError* error = nullptr;
    const bool started = g_app_info_launch(chosen, &files, nullptr, &error);
    std::optional<QString> why;
    if (!started)
        why = error != nullptr ? fromUtf8(error->message) : QStringLiteral("The application did not start.");
    if (error != nullptr)
        g_error_free(error);
    g_object_unref(file);
    g_object_unref(chosen);
    return why;
}

void DesktopShareTargetPicker::presentOptionsMenu(const QString& filePath, Handlers handlers) {
    // Rejecting an earlier dialog runs its dismissed handler before the new one is built, so the
    // two sets of handlers don't overlap.
    if (dialog_)
        dialog_->reject();
    QWidget* parent = GlobalFunctions::getMainApplicationWindow();
    dialog_ = new Dialog(filePath, applicationsForFile(filePath), std::move(handlers), parent);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the outcome reaches the caller through the handlers.
    dialog_->open();
}

DesktopShareTargetPicker::Dialog::Dialog(const QString& filePath, QList<Application> applications,
                                         Handlers handlers, QWidget* parent)
    : QDialog(parent), filePath_(filePath), applications_(std::move(applications)),
      handlers_(std::move(handlers)) {
    setWindowTitle(TITLE);
    setAccessibleName(TITLE);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Open “%1” with:").arg(QFileInfo(filePath).fileName()), this);
    // Plain text keeps a file name that contains markup from being rendered as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    list_ = new QListWidget(this);
    list_->setAccessibleName(QStringLiteral("Applications"));
    // Items are added in the order of applications_, so a list row is also an index into it;
    // sorting the list would break openRow().
    for (const Application& application : applications_)
        list_->addItem(application.name);
    layout->addWidget(list_);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    error_->setAccessibleName(QStringLiteral("Error"));
    error_->setVisible(applications_.isEmpty());
    if (applications_.isEmpty())
        error_->setText(NO_APPLICATIONS);
    layout->addWidget(error_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    open_ = buttons->addButton(QStringLiteral("Open"), QDialogButtonBox::AcceptRole);
    open_->setAccessibleName(QStringLiteral("Open"));
    open_->setDefault(true);
    open_->setEnabled(!applications_.isEmpty());
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The box's accepted signal is left unconnected, so Open closes the dialog only through
    // openRow(), after a successful start.
    connect(open_, &QPushButton::clicked, this, [this] { openRow(list_->currentRow()); });
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openRow(list_->row(item)); });
    if (!applications_.isEmpty())
        list_->setCurrentRow(0);
    list_->setFocus();
}

bool DesktopShareTargetPicker::Dialog::openRow(int row) {
    // currentRow() is -1 when nothing is selected, which ends here.
    if (row < 0 || row >= applications_.size())
        return false;
    const std::optional<QString> error = launch(applications_[row].id, filePath_);
    if (error) {
        fdWarn("sharing", QStringLiteral("%1 did not start: %2").arg(applications_[row].name, *error));
        error_->setText(QStringLiteral("%1 could not be opened: %2").arg(applications_[row].name, *error));
        error_->setVisible(true);
        return false;
    }
    // Must come before accept(), which leads to done() and the dismissed handler.
    if (handlers_.willBeginSending)
        handlers_.willBeginSending();
    accept();
    return true;
}

void DesktopShareTargetPicker::Dialog::done(int result) {
    QDialog::done(result);
    if (dismissed_)
        return;
    // Set before the handler runs, so a further done() from inside it does not report the
    // dismissal twice.
    dismissed_ = true;
    if (handlers_.dismissed)
        handlers_.dismissed();
}

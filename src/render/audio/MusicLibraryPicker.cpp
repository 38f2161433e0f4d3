/*
 * Lists the music library's songs and hands the chosen one to a callback. viewDidLoad builds the
 * widgets and ends with reload, which refills songs_ and the list in the same order, so a row
 * number in the list is also the index into songs_. Activating a row and pressing Done both end in
 * pick; the Cancel button and Escape both end in cancel. Neither closes the picker: they call the
 * owner's handlers, which may be unset.
 */
#include "render/audio/MusicLibraryPicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

MusicLibraryPicker::MusicLibraryPicker(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("MusicLibraryPicker"));
    setTitle(QStringLiteral("Music"));
    setModalPresentationStyle(ModalPresentationStyle::Sheet);
}

QString MusicLibraryPicker::rowText(const MusicLibrary::Song& song) {
    return song.artist.isEmpty() ? song.title : QStringLiteral("%1 - %2").arg(song.title, song.artist);
}

void MusicLibraryPicker::viewDidLoad() {
    setBackgroundColor(Qt::white);
    auto* layout = new QVBoxLayout(view());
    auto* heading = new QLabel(QStringLiteral("Choose a Song"), view());
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    list_ = new QListWidget(view());
    list_->setObjectName(QStringLiteral("musicLibraryList"));
    list_->setAccessibleName(QStringLiteral("Songs"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_, 1);
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { pick(list_->row(item)); });

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"), view());
    cancel_->setObjectName(QStringLiteral("musicLibraryCancel"));
    cancel_->setAccessibleName(QStringLiteral("Cancel"));
    done_ = new QPushButton(QStringLiteral("Done"), view());
    done_->setObjectName(QStringLiteral("musicLibraryDone"));
    done_->setAccessibleName(QStringLiteral("Done"));
    done_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    buttons->addWidget(done_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(done_, &QPushButton::clicked, this, [this] { pick(chosenRow()); });
    reload();
}

void MusicLibraryPicker::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The keyboard lands on the songs: arrows choose, Return takes.
    if (list_)
        list_->setFocus(Qt::OtherFocusReason);
}

// songs_ is refreshed even before the view exists; the widgets follow only once viewDidLoad has
// made them.
void MusicLibraryPicker::reload() {
    songs_ = MusicLibrary::shared().songs();
    if (!list_)
        return;
    list_->clear();
    for (const MusicLibrary::Song& song : std::as_const(songs_))
        list_->addItem(rowText(song));
    // Making the first row current gives Done a song to take at once; an empty library leaves no
    // row and disables Done.
    if (!songs_.isEmpty())
        list_->setCurrentRow(0);
    if (done_)
        done_->setEnabled(!songs_.isEmpty());
}

bool MusicLibraryPicker::pick(int row) {
    // Loading the view fills songs_ through reload, so a row can be picked before the picker was
    // ever shown.
    loadViewIfNeeded();
    if (row < 0 || row >= songs_.size())
        return false;
    if (onPicked_)
        onPicked_(songs_.at(row));
    return true;
}

int MusicLibraryPicker::chosenRow() const {
    // A screen reader's select action selects a row without making it the current one.
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    // With nothing selected and no current row this is -1, which pick turns down.
    return selected.isEmpty() ? list_->currentRow() : list_->row(selected.first());
}

void MusicLibraryPicker::cancel() {
    if (onCancelled_)
        onCancelled_();
}

bool MusicLibraryPicker::escapePressed() {
    cancel();
    return true;
}

#pragma once

#include "platform/services/MusicLibrary.h"
#include "platform/ui/ViewController.h"

#include <functional>

class QListWidget;
class QPushButton;

// The music-library picker: the library's songs listed as "title - artist" (the title alone
// when the song names no artist), one choice. Choosing a row (Return, a double click or "Done"
// on the row shown selected) hands the song over; "Cancel" or Escape cancels. The owner closes it.
class MusicLibraryPicker : public ViewController {
    Q_OBJECT
  public:
    explicit MusicLibraryPicker(QWidget* parent = nullptr);

    // "title - artist", or the title alone.
    static QString rowText(const MusicLibrary::Song& song);

    void setOnPicked(std::function<void(const MusicLibrary::Song&)> handler) {
        onPicked_ = std::move(handler);
    }
    void setOnCancelled(std::function<void()> handler) { onCancelled_ = std::move(handler); }

    // Reads the library again.
    void reload();
    QList<MusicLibrary::Song> songs() const { return songs_; }
    QListWidget* list() const { return list_; }
    // As if the user chose row `row` / tapped Cancel.
    bool pick(int row);
    void cancel();

    bool escapePressed() override;

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    // The row shown chosen (selected), else the current one.
    int chosenRow() const;

    QList<MusicLibrary::Song> songs_;
    QListWidget* list_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::function<void(const MusicLibrary::Song&)> onPicked_;
    std::function<void()> onCancelled_;
};

#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// Offers a file to the other programs of the desktop: the user picks one, which is started with
// the file, or closes the offer without a choice. One offer at a time. Main thread.
class ShareTargetPicker {
  public:
    struct Handlers {
        // A program was chosen and is about to be handed the file.
        std::function<void()> willBeginSending;
        // The offer closed (after a choice or without one).
        std::function<void()> dismissed;
    };

    virtual ~ShareTargetPicker() = default;
    virtual void presentOptionsMenu(const QString& filePath, Handlers handlers) = 0;

    // The picker in use; none until one is set (the app sets the desktop's at start).
    static std::shared_ptr<ShareTargetPicker> shared();
    static void setShared(std::shared_ptr<ShareTargetPicker> picker);
};

// Records the offers; the test chooses or closes.
class RecordingShareTargetPicker : public ShareTargetPicker {
  public:
    void presentOptionsMenu(const QString& filePath, Handlers handlers) override;
    QList<QString> offered() const { return offered_; }
    bool isOpen() const { return open_; }
    // A program is chosen (false when no offer is open).
    bool choose();
    // The offer closes without a choice.
    bool close();

  private:
    QList<QString> offered_;
    Handlers handlers_;
    bool open_ = false;
};

#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

// Opens links and asks whether something on the desktop handles them: the one opener of the app
// (store pages, the maker's pages, app addresses such as "instagram://app"). Any thread.
class AppLauncher {
  public:
    virtual ~AppLauncher() = default;

    // True when a program is registered for the address's scheme.
    virtual bool canOpenURL(const QUrl& url) = 0;
    // Hands the address to its program; false when it could not be handed over.
    virtual bool openURL(const QUrl& url) = 0;
    // Opens a web page in the desktop's browser; `opened` hears on the main thread, later, whether
    // a browser took it, however long the desktop takes to say so. By default openURL's answer.
    // Main thread.
    virtual void openWebPage(const QUrl& url, std::function<void(bool opened)> opened);

    // The launcher in use (an XdgAppLauncher unless one was set).
    static std::shared_ptr<AppLauncher> shared();
    // Tests put a double in place; nullptr goes back to the desktop's.
    static void setShared(std::shared_ptr<AppLauncher> launcher);

    // A scheme that may be named to xdg-mime: a letter, then letters, digits, "+", "-", ".".
    static bool isPlainScheme(const QString& scheme);
};

// The desktop's: `xdg-mime query default x-scheme-handler/<scheme>` names the handler; `xdg-open`
// opens web pages and files, `gio open` (where installed) the other addresses. All run without a
// shell, the address as one argument.
class XdgAppLauncher : public AppLauncher {
  public:
    bool canOpenURL(const QUrl& url) override;
    bool openURL(const QUrl& url) override;
    // xdg-open's own answer, its exit status, whenever it comes: a launcher that still runs has
    // not said that a browser took the page (one it runs in front of itself answers when that
    // browser quits). It is never stopped, so a browser it runs outlives the app.
    void openWebPage(const QUrl& url, std::function<void(bool opened)> opened) override;
    // The desktop file registered as default for a MIME type ("" when none or no xdg-mime).
    static QString defaultHandlerFor(const QString& mimeType);

  private:
    // An app's own address, through `gio open`: true when a handler took it.
    static bool openWithGio(const QString& program, const QUrl& url);
};

// Records what it is asked; schemes listed as installed can be opened.
class RecordingAppLauncher : public AppLauncher {
  public:
    explicit RecordingAppLauncher(QStringList installedSchemes = {})
        : installed_(std::move(installedSchemes)) {}
    bool canOpenURL(const QUrl& url) override;
    bool openURL(const QUrl& url) override;
    QList<QUrl> opened() const;
    QList<QUrl> asked() const;
    void setInstalledSchemes(QStringList schemes);

  private:
    mutable std::mutex mutex_;
    QStringList installed_;
    QList<QUrl> opened_;
    QList<QUrl> asked_;
};

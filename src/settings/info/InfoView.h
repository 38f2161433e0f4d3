#pragma once

#include "platform/ui/ViewController.h"

#include <QUrl>

class WebPanel;

// "Resources & Info": the app's information page (resources/Info/info.html). Its links are the
// app's actions: the store's review page, mails to the maker and the maker's pages, which open
// outside the app. The page is loaded again when the light or dark palette or the window's size
// class changes.
class InfoView : public ViewController {
    Q_OBJECT
  public:
    explicit InfoView(QWidget* parent = nullptr);

    WebPanel* webView() const { return webView_; }
    // The page's file (empty when the resource is missing).
    static QString pagePath();
    // The page as shown: the body tagged with the page's style class, the maker's site filled in.
    static QString pageHTML();

    // What a followed link does, by the last component of its address.
    void handleLink(const QUrl& url);
    void doInAppEmail(const QString& component);
    // Loads the page again.
    void updateHTML();
    int loadCount() const { return loadCount_; }

  protected:
    void viewWillAppear(bool animated) override;
    void traitCollectionDidChange(Screen::SizeClass previous) override;
    void changeEvent(QEvent* event) override;

  private:
    void setup();

    WebPanel* webView_ = nullptr;
    int loadCount_ = 0;
};

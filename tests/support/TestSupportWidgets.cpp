// The helpers of test programs that show widgets.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace testsupport {

QString saveScreenshot(QWidget* widget, const QString& name) {
    widget->ensurePolished();
    if (widget->layout() != nullptr)
        widget->layout()->activate();
    QCoreApplication::processEvents();
    const QString path = screenshotPath(name);
    widget->grab().save(path);
    return path;
}

int stalePixels(QWidget* window, const QString& name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const QImage onScreen =
        window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    onScreen.save(screenshotPath(name + QStringLiteral("-on-screen")));
    drawn.save(screenshotPath(name + QStringLiteral("-drawn")));
    if (onScreen.size() != drawn.size())
        return onScreen.width() * onScreen.height();
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differing += onScreen.pixel(x, y) != drawn.pixel(x, y);
    return differing;
}

} // namespace testsupport

// The helpers of test programs that show widgets.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace testsupport {

QString saveScreenshot(QWidget* widget, const QString& name) {
    // A widget that was never shown has no final style or geometry yet, so both are settled before
    // the grab.
    widget->ensurePolished();
    if (widget->layout() != nullptr)
        widget->layout()->activate();
    QCoreApplication::processEvents();
    const QString path = screenshotPath(name);
    widget->grab().save(path);
    return path;
}

QImage windowOnScreen(QWidget* window) {
    // Objects waiting on deleteLater() go first, as processEvents() alone may leave them alive and
    // still in the picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // Runs the repaints that the events just handled have asked for, so this has to come last
    // before the grab.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

int differingPixels(const QImage& a, const QImage& b) {
    const QImage one = a.convertToFormat(QImage::Format_RGB32);
    const QImage other = b.convertToFormat(QImage::Format_RGB32);
    if (one.size() != other.size())
        return std::max(one.width() * one.height(), other.width() * other.height());
    const auto rowBytes = size_t(one.width()) * sizeof(QRgb);
    int differing = 0;
    for (int y = 0; y < one.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(one.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(other.constScanLine(y));
        // Equal rows are passed over whole; pixels are compared one by one just in rows that
        // differ.
        if (std::memcmp(left, right, rowBytes) == 0)
            continue;
        // A comparison adds 0 or 1: rows 1 2 3 and 1 5 6 add 2.
        for (int x = 0; x < one.width(); ++x)
            differing += left[x] != right[x];
    }
    return differing;
}

int stalePixels(QWidget* window, const QString& name) {
    // The screen is read before grab() renders the window anew, so that drawing can't affect the
    // first picture.
    const QImage onScreen = windowOnScreen(window);
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    onScreen.save(screenshotPath(name + QStringLiteral("-on-screen")));
    drawn.save(screenshotPath(name + QStringLiteral("-drawn")));
    return differingPixels(onScreen, drawn);
}

} // namespace testsupport

/*
 * Renders a widget into an image once its polish, layout and pending deletions have been forced
 * through, and can save that image as PNG. grab builds on image and reports failure by a warning
 * and its return value.
 */
#include "platform/ui/Screenshot.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

QImage Screenshot::image(QWidget* widget) {
    if (!widget)
        return {};
    widget->ensurePolished();
    if (widget->layout())
        widget->layout()->activate();
    // Pending layout requests and deferred deletions settle before the picture is taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return widget->grab().toImage();
}

bool Screenshot::grab(QWidget* widget, const QString& path) {
    const QImage img = image(widget);
    if (img.isNull()) {
        fdWarn("ui", QStringLiteral("screenshot: nothing to grab for %1").arg(path));
        return false;
    }
    // A folder that cannot be made surfaces as a failed save just below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG")) {
        fdWarn("ui", QStringLiteral("screenshot: cannot write %1").arg(path));
        return false;
    }
    return true;
}

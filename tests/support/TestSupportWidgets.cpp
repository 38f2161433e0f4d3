// The helpers of test programs that show widgets.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLayout>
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

} // namespace testsupport

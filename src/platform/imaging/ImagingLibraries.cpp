/*
 * Sets up libheif and exiv2 once per process. The first call to ensureInitialized does the work,
 * concurrent callers wait for it, and later ones return at once. From then on exiv2's messages
 * reach the program's log through exivLog.
 */
#include "platform/imaging/ImagingLibraries.h"

#include "platform/foundation/Log.h"

#include <QString>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <mutex>

namespace imaginglibraries {

namespace {
void exivLog(int level, const char* message) {
    QString text = QString::fromUtf8(message).trimmed();
    if (level >= Exiv2::LogMsg::error)
        fdWarn("imaging", QStringLiteral("exiv2: ") + text);
    else
        fdLog("imaging", QStringLiteral("exiv2: ") + text);
}
} // namespace

void ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        heif_init(nullptr);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
        Exiv2::LogMsg::setHandler(exivLog);
        Exiv2::enableBMFF(true);
    });
}

} // namespace imaginglibraries

#pragma once

#include "core/analytics/BuildSettings.h"

#include <QString>

// The app's identity as the review prompt shows it.
class Const {
  public:
    static QString applicationNameForReviewPrompt() { return QStringLiteral("FrameDesk"); }
    // The app's numeric store id, a setting of the build ("0" when unset).
    static QString applicationAppleId() { return QString::number(BuildSettings::appStoreId()); }
};

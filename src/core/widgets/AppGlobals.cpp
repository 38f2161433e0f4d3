/*
 * Keeps one process-wide touch-display state, which starts at Debug and becomes Never on
 * deactivation, and passes on the universal-link base from the build settings.
 */
#include "core/widgets/AppGlobals.h"

#include "core/analytics/BuildSettings.h"

#include <atomic>

namespace {
std::atomic<TouchDisplayWrapper::Activation> touchDisplay{TouchDisplayWrapper::Activation::Debug};
}

QString AppGlobals::universalLinkBaseURL() {
    return BuildSettings::universalLinkBaseURL();
}

void TouchDisplayWrapper::deactivateTouchDisplay() {
    touchDisplay = Activation::Never;
}

TouchDisplayWrapper::Activation TouchDisplayWrapper::activation() {
    return touchDisplay;
}

#pragma once

// Helpers for tests that show screens and alerts (library framedesk_test_support_ui). Header-only
// so that programs which compile a shared fixture of another folder need no extra link.

#include "platform/ui/AlertController.h"

#include <QCoreApplication>

namespace testsupport {

// Takes every alert away, the ones still on their way to the main queue too: they come up first,
// then all go. Gives up after `rounds` turns of the queue.
inline void dismissAllAlerts(int rounds = 10) {
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::processEvents();
        if (!AlertController::topAlert() && AlertController::queuedAlertCount() == 0)
            break;
        while (AlertController* alert = AlertController::topAlert())
            alert->dismissAlert();
    }
}

} // namespace testsupport

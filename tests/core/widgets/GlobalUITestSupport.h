#pragma once

#include "../global/GlobalTestSupport.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "support/UiTestSupport.h"

// The half of GlobalFunctions with widgets: every test starts from a reset state with no alerts
// and leaves nothing on screen. Alerts of UserAlerts show through the alert controller here.
class GlobalUITest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetGlobalState();
        AlertLog::shared().clear();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        resetGlobalState();
    }
};

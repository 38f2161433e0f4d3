// The review card in the running app: activations count, the info button opens the information
// page, and a frame screen's request brings the card once the rule is due.
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include "app/AppComposition.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/app/LegacyHandler.h"
#include "core/data/Model.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/QuelpAppIconImage.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "projects/list/ProjectsList.h"
#include "settings/feedback/FeedbackManager.h"
#include "settings/info/InfoView.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The test runs the composed application on simulated time, so the week of waiting passes in no
// real time. The clock is put in place before the application and the composition are built, and
// taken out last, after both are gone.
TEST(FeedbackInTheApp, ActivationsCountTheInfoButtonOpensThePageAndTheCardComesWhenDue) {
    auto clock = std::make_shared<SimulatedClock>();
    Clock::setShared(clock);
    auto app = std::make_unique<Application>();
    auto composition = std::make_unique<AppComposition>();
    app->setDelegate(&composition->delegate());
    app->finishLaunching({});
    QCoreApplication::processEvents();
    FeedbackManager* manager = FeedbackManager::shared();
    // Each call opens the defaults file with a reader of its own, so the count compared is the one
    // written out.
    const auto storedCount = [&] {
        return UserDefaults(UserDefaults::standard().filePath())
            .integerForKey(FeedbackManager::userDefaultsKeyReviewWorthyActionCount());
    };
    // Only the difference is checked, so an activation already counted during launch does not
    // matter.
    const qint64 before = storedCount();
    for (int i = 0; i < 3; ++i) {
        app->resignActive();
        app->becomeActive();
    }
    EXPECT_EQ(storedCount(), before + 3);

    TopLevelView* root = composition->delegate().topLevelView();
    auto* list = dynamic_cast<ProjectsList*>(root->projectsList());
    ASSERT_NE(list, nullptr);
    list->infoButton()->trigger();
    ASSERT_TRUE(testsupport::waitUntil([&] { return dynamic_cast<InfoView*>(root->topViewController()); }));

    // The rule is due: nine actions and the waiting period started a week ago.
    for (qint64 i = storedCount(); i < 9; ++i)
        composition->delegate().applicationDidBecomeActive(*app);
    // Called for its effect, not its result: the first evaluation stores the date from which the
    // wait is counted. It has to come before the clock moves on by seven days.
    manager->firstOpenDate();
    clock->advance(7 * 86400);
    FrameScreenServices::tryPromptForAppStoreReview()();
    // The card comes one second after the request, so 1.01 seconds is just past it.
    clock->advance(1.01);
    ASSERT_NE(manager->presentedPrompt(), nullptr);
    EXPECT_EQ(manager->presentedPrompt()->parentWidget(), &composition->window());
    EXPECT_FALSE(QuelpAppIconImage::appIcon(75, 1).isNull()) << "the app has its icon";
    ASSERT_TRUE(testsupport::waitUntil([&] { return manager->presentedPrompt()->card()->isVisible(); }));
    testsupport::saveScreenshot(&composition->window(), QStringLiteral("review-card-over-info"));
    // The choice is set directly on the coordinator, without a click, and the card has to close by
    // itself.
    manager->reviewRequesCoordinator()->setButtonTapValue(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return manager->presentedPrompt() == nullptr; }));

    testsupport::dismissAllAlerts();
    app->terminate();
    QCoreApplication::processEvents();
    // The shared model and legacy handler go before the composition, and the composition before
    // the application it was built under.
    SharedInstance<Model>::destroyForTesting();
    SharedInstance<LegacyHandler>::destroyForTesting();
    composition.reset();
    app.reset();
    Clock::setShared(nullptr);
}

} // namespace

/*
 * Gives the screens built on it a black background at set-up and hides and tints their navigation
 * bar when they appear.
 */
#include "core/screens/AbstractViewForPics.h"

#include "core/widgets/GlobalFunctionsUI.h"
#include "core/widgets/ImageUtility.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"

AbstractViewForPics::AbstractViewForPics(QWidget* parent) : AbstractPrevGenerationAndExport(parent) {}

AbstractViewForPics::~AbstractViewForPics() = default;

void AbstractViewForPics::setup() {
    setBackgroundColor(Qt::black);
    AbstractPrevGenerationAndExport::setup();
}

void AbstractViewForPics::viewWillAppear(bool animated) {
    AbstractPrevGenerationAndExport::viewWillAppear(animated);
    // The base has run by now in either case; what a refusal skips is the bar styling below.
    if (!shouldProceedWithWillAndDidAppearRoutines())
        return;
    NavigationController* nav = navigationController();
    // Outside a navigation controller there is no bar to style.
    if (nav == nullptr)
        return;
    NavigationBar* bar = nav->navigationBar();
    GlobalFunctions::setStandardPropsForTranslucentUINavigationBar(bar);
    // Hidden, yet still tinted below, so the veil is ready when the bar is shown: an alpha of 102
    // out of 255 is 0.4.
    nav->setNavigationBarHidden(true, false);
    // Black at 0.4 whenever the bar is shown over the picture.
    bar->setBarTintColor(QColor(0, 0, 0, 102));
}

QImage AbstractViewForPics::getChevronForToolbarBackImage() {
    return ImageUtility::systemImageNamed(QStringLiteral("chevron.left"), 22, QFont::Normal);
}

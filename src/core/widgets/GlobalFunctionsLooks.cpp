// The app's look for navigation bars and toolbars.
#include "core/widgets/GlobalFunctionsUI.h"

#include "platform/ui/Bars.h"

// Makes the bar opaque whatever alpha usingColor carries: a colour with alpha 51 is applied with
// 255. A null bar is ignored.
void GlobalFunctions::setStandardPropsForUINavigationBar(NavigationBar* bar, const QColor& usingColor) {
    if (!bar)
        return;
    bar->setTranslucent(false);
    bar->setTintColor(Qt::white);
    bar->setTitleColor(Qt::white);
    QColor background = usingColor;
    background.setAlpha(255);
    bar->setBarTintColor(background);
    bar->setHairlineHidden(false);
}

void GlobalFunctions::setStandardPropsForUINavigationBar(NavigationBar* bar) {
    setStandardPropsForUINavigationBar(bar, standardBarColor());
}

void GlobalFunctions::setStandardPropsForTranslucentUINavigationBar(NavigationBar* bar) {
    if (!bar)
        return;
    // The standard look goes first for the white tint and title; the calls below then replace its
    // translucency, bar colour and hairline, so the order matters.
    setStandardPropsForUINavigationBar(bar);
    // Over the frame screens' black: a faint dark veil, no separating line.
    bar->setTranslucent(true);
    // Alpha 51 of 255 is 0.2, a black that lets four fifths of what lies behind show through.
    bar->setBarTintColor(QColor(0, 0, 0, 51));
    bar->setHairlineHidden(true);
}

void GlobalFunctions::handleStandardPropsForToolBar(Toolbar* bar, const QColor& usingColor) {
    if (!bar)
        return;
    bar->setTranslucent(false);
    bar->setTintColor(Qt::white);
    QColor background = usingColor;
    background.setAlpha(255);
    bar->setBarTintColor(background);
}

void GlobalFunctions::handleStandardPropsForToolBar(Toolbar* bar) {
    handleStandardPropsForToolBar(bar, standardBarColor());
}

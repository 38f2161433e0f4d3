// The wheel picker (components, titles, selection, user changes by keys and clicks, assistive
// technology), the date picker's two modes, the HTML panel, the light information button and the
// vertical size class of a screen.
#include "platform/ui/WheelPicker.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/InfoButton.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebPanel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <utility>

namespace {

// Two unequal wheels, 60 numbered rows beside four rows q0 to q3, so that a mix-up of components
// shows in counts, titles and widths alike.
class Wheels : public WheelPickerDelegate {
  public:
    // Reports in the order they came, as (row, component): {59, 0} is row 59 of the first wheel.
    QList<QPair<int, int>> selected;
    int pickerNumberOfComponents(WheelPicker*) override { return 2; }
    int pickerNumberOfRows(WheelPicker*, int component) override { return component == 0 ? 60 : 4; }
    QString pickerTitleForRow(WheelPicker*, int row, int component) override {
        return component == 0 ? QString::number(row) : QStringLiteral("q%1").arg(row);
    }
    int pickerWidthForComponent(WheelPicker*, int component) override { return component == 0 ? 50 : 180; }
    void pickerDidSelectRow(WheelPicker*, int row, int component) override {
        selected.append({row, component});
    }
};

TEST(WheelPickerTest, ComponentsRowsWidthsAndSelection) {
    Wheels wheels;
    WheelPicker picker;
    picker.resize(320, WheelPicker::STANDARD_HEIGHT);
    picker.setDelegate(&wheels);
    ASSERT_EQ(picker.numberOfComponents(), 2);
    EXPECT_EQ(picker.numberOfRowsInComponent(0), 60);
    EXPECT_EQ(picker.numberOfRowsInComponent(1), 4);
    EXPECT_EQ(picker.titleForRow(3, 1), QStringLiteral("q3"));
    EXPECT_EQ(picker.componentView(0)->width(), 50);
    EXPECT_EQ(picker.componentView(1)->width(), 180);
    // QRect::right() is left + width - 1, so one more is taken off to get the true gap between the
    // wheels.
    EXPECT_EQ(picker.componentView(1)->x() - picker.componentView(0)->geometry().right() - 1,
              WheelPicker::COMPONENT_SPACING);
    EXPECT_EQ(picker.selectedRowInComponent(0), 0);
    EXPECT_TRUE(picker.selectionIndicatorRect().contains(picker.rect().center()));

    // A program's choice, with or without animation, changes the row at once and tells nobody.
    picker.selectRow(42, 0, false);
    picker.selectRow(2, 1, true);
    picker.selectRow(99, 1, false); // clamped
    EXPECT_EQ(picker.selectedRowInComponent(0), 42);
    // Row 99 replaced the 2 chosen just before it and was held to the last of four rows, 3.
    EXPECT_EQ(picker.selectedRowInComponent(1), 3);
    EXPECT_TRUE(wheels.selected.isEmpty());
    // A component that does not exist answers -1, which cannot be mistaken for a row.
    EXPECT_EQ(picker.selectedRowInComponent(5), -1);
}

// Wheels of the given widths, each row titled by its number.
class SizedWheels : public WheelPickerDelegate {
  public:
    explicit SizedWheels(QList<int> widths) : widths_(std::move(widths)) {}
    int pickerNumberOfComponents(WheelPicker*) override { return int(widths_.size()); }
    int pickerNumberOfRows(WheelPicker*, int) override { return 10; }
    QString pickerTitleForRow(WheelPicker*, int row, int) override { return QString::number(row); }
    // QList::value() answers 0 for an index outside the list, where operator[] would assert or
    // read past the end.
    int pickerWidthForComponent(WheelPicker*, int component) override { return widths_.value(component); }

  private:
    QList<int> widths_;
};

// Wheels wider together than the picker narrow in proportion and stay inside its band, apart;
// wheels that fit keep their widths.
TEST(WheelPickerTest, WheelsTooWideForThePickerNarrowToFitItsBand) {
    struct Case {
        QList<int> widths;
        int pickerWidth;
    };
    // Before gaps are counted, the wheels ask for 220, 230, 330, 330, 160 and 330; only the last
    // set asks for less than its picker's width.
    const QList<Case> cases = {
        {{220}, 200},
        {{50, 180}, 200},
        {{150, 60, 60, 60}, 200},
        {{150, 60, 60, 60}, 320},
        {{40, 40, 40, 40}, 120},
        {{150, 60, 60, 60}, 390},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 wheels in %2").arg(c.widths.size()).arg(c.pickerWidth).toStdString());
        SizedWheels wheels(c.widths);
        WheelPicker picker;
        picker.resize(c.pickerWidth, WheelPicker::STANDARD_HEIGHT);
        picker.setDelegate(&wheels);
        int total = 0;
        for (int w : c.widths)
            total += w;
        // n wheels have n - 1 gaps between them, so a single wheel has none.
        const int spacing = WheelPicker::COMPONENT_SPACING * int(c.widths.size() - 1);
        const QRect band = picker.selectionIndicatorRect();
        // Whether a case fits is worked out from the picker's own band, so the table need not
        // state it and follows a change of the band's margins.
        const bool fits = total + spacing <= band.width();
        // Starts one spacing left of the band, so the gap check in the loop also covers the first
        // wheel: for it the check means that the wheel begins no further left than the band.
        int right = band.left() - WheelPicker::COMPONENT_SPACING;
        for (int i = 0; i < c.widths.size(); ++i) {
            const QRect wheel = picker.componentView(i)->geometry();
            EXPECT_GE(wheel.left() - right, WheelPicker::COMPONENT_SPACING) << i;
            EXPECT_LE(wheel.right(), band.right()) << i;
            // Wheels too wide share what the band leaves after the gaps. For widths 50 and 180 the
            // first should get 50/230 of that space; the tolerance of 1 allows for rounding to
            // whole pixels.
            if (fits)
                EXPECT_EQ(wheel.width(), c.widths[i]) << i;
            else
                EXPECT_NEAR(wheel.width(), double(c.widths[i]) * (band.width() - spacing) / total, 1.0) << i;
            right = wheel.right();
        }
    }
}

// A place reaching past its parent's edges (a short window) gives a shorter wheel, not a cut one.
TEST(WheelPickerTest, APickerPlacedInItsParentKeepsWithinIt) {
    QWidget parent;
    parent.resize(200, 170);
    WheelPicker picker(&parent);
    // Pairs of requested and resulting geometry in a parent 170 high. The first fits and is kept.
    // The second runs from -30 to 170 and loses the 30 above the top. The third would end at 275,
    // so its height drops from 180 to 170 - 95 = 75.
    const QList<QPair<QRect, QRect>> places = {
        {{0, 40, 200, 100}, {0, 40, 200, 100}},
        {{0, -30, 200, 200}, {0, 0, 200, 170}},
        {{0, 95, 200, 180}, {0, 95, 200, 75}},
    };
    for (const auto& [place, expected] : places) {
        picker.setGeometryInParent(place);
        EXPECT_EQ(picker.geometry(), expected) << place.y() << " " << place.height();
    }
}

TEST(WheelPickerTest, UserTurnsAWheelByKeysClicksAndAssistiveTechnology) {
    Wheels wheels;
    WheelPicker picker;
    picker.setAccessibleName(QStringLiteral("Seconds"));
    // Both names are given before the delegate is set; the quarter wheel must still carry them
    // when its accessible name is read below.
    picker.setComponentAccessibleName(1, QStringLiteral("Quarter"));
    picker.resize(320, WheelPicker::STANDARD_HEIGHT);
    picker.setDelegate(&wheels);
    picker.show();
    QSignalSpy spy(&picker, &WheelPicker::rowSelected);

    QWidget* seconds = picker.componentView(0);
    EXPECT_TRUE(seconds->focusPolicy() & Qt::TabFocus);
    QTest::keyClick(seconds, Qt::Key_Down);
    QTest::keyClick(seconds, Qt::Key_End);
    QTest::keyClick(seconds, Qt::Key_Down); // already at the end: no change
    QTest::keyClick(seconds, Qt::Key_Home);
    // A click one row below the band turns the quarter wheel to row 1.
    QWidget* quarter = picker.componentView(1);
    QTest::mouseClick(quarter, Qt::LeftButton, {},
                      QPoint(quarter->width() / 2, quarter->height() / 2 + WheelPicker::ROW_HEIGHT));
    // Down turns 0 to 1, End goes to 59, the second Down has nowhere to go and reports nothing,
    // Home returns to 0, and the click gives row 1 of component 1. Five inputs thus make four
    // reports, and the signal must count the same four as the delegate.
    const QList<QPair<int, int>> expected{{1, 0}, {59, 0}, {0, 0}, {1, 1}};
    EXPECT_EQ(wheels.selected, expected);
    EXPECT_EQ(spy.count(), 4);

    const Accessibility::Control* control = Accessibility::control(quarter);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->role, Accessibility::Role::Slider);
    // The name joins the picker's name, the component's name and the title of the current row, so
    // it changes as the wheel turns.
    EXPECT_EQ(control->name(), QStringLiteral("Seconds, Quarter: q1"));
    // The slider's value is a row index, so four rows end at 3.
    EXPECT_EQ(control->maximum(), 3.0);
    // A value set through assistive technology counts as the user's change: the delegate hears of
    // it, unlike after selectRow().
    control->setValue(2);
    EXPECT_EQ(picker.selectedRowInComponent(1), 2);
    EXPECT_EQ(wheels.selected.last(), (QPair<int, int>{2, 1}));
}

TEST(WheelPickerTest, DatePickerTimeAndDateModes) {
    // The default locale belongs to the whole process, so it is put back at the end for the tests
    // that follow. Each picker lives in its own block and is gone before the default changes
    // again.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); // a 24-hour clock
    {
        DatePicker picker;
        picker.resize(320, WheelPicker::STANDARD_HEIGHT);
        EXPECT_FALSE(picker.uses12HourClock());
        EXPECT_EQ(picker.numberOfComponents(), 2);
        // The two wheels show hour and minute only; the day and the 45 seconds have to come back
        // from date() unchanged.
        picker.setDate(QDateTime(QDate(2026, 3, 5), QTime(6, 30, 45)));
        EXPECT_EQ(picker.selectedRowInComponent(0), 6);
        EXPECT_EQ(picker.selectedRowInComponent(1), 30);
        EXPECT_EQ(picker.date(), QDateTime(QDate(2026, 3, 5), QTime(6, 30, 45)));
        QSignalSpy spy(&picker, &DatePicker::valueChanged);
        // One step on the hour wheel moves 6 to 7 and leaves the day, minutes and seconds as they
        // were.
        QTest::keyClick(picker.componentView(0), Qt::Key_Down);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(picker.date(), QDateTime(QDate(2026, 3, 5), QTime(7, 30, 45)));

        // This mode puts a day wheel in front, so component 0 now means the day and the hour wheel
        // moves to component 1.
        picker.setMode(DatePicker::Mode::DateAndTime);
        ASSERT_EQ(picker.numberOfComponents(), 3);
        EXPECT_EQ(picker.titleForRow(picker.selectedRowInComponent(0), 0), QStringLiteral("Thu Mar 5"));
        QTest::keyClick(picker.componentView(0), Qt::Key_Down);
        EXPECT_EQ(picker.date(), QDateTime(QDate(2026, 3, 6), QTime(7, 30, 45)));
        // Without a minimum set, a row of the day wheel is the number of days since minimumDate();
        // the row for the current day is titled by a word instead of its date.
        EXPECT_EQ(picker.titleForRow(int(DatePicker::minimumDate().daysTo(QDate::currentDate())), 0),
                  QStringLiteral("Today"));
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // AM/PM
    {
        DatePicker picker;
        EXPECT_TRUE(picker.uses12HourClock());
        EXPECT_EQ(picker.numberOfComponents(), 3);
        // 22:05 is shown as 10 on the hour wheel and PM on the third wheel.
        picker.setDate(QDateTime(QDate(2026, 3, 5), QTime(22, 5)));
        EXPECT_EQ(picker.titleForRow(picker.selectedRowInComponent(0), 0), QStringLiteral("10"));
        EXPECT_EQ(picker.titleForRow(picker.selectedRowInComponent(2), 2), QStringLiteral("PM"));
        picker.show();
        // Turning PM up to AM takes twelve hours off, 22:05 to 10:05, without touching the hour
        // wheel.
        QTest::keyClick(picker.componentView(2), Qt::Key_Up);
        EXPECT_EQ(picker.date().time(), QTime(10, 5));
    }
    QLocale::setDefault(QLocale::system());
}

TEST(WheelPickerTest, DatePickerOffersNothingBeforeItsMinimumDate) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    DatePicker picker;
    picker.setMode(DatePicker::Mode::DateAndTime);
    const QDateTime minimum(QDate(2030, 1, 1), QTime(10, 30, 40));
    // Set before the minimum exists, so a date that is already too early has to be corrected by
    // setMinimumDateTime() itself.
    picker.setDate(QDateTime(QDate(2029, 12, 24), QTime(9, 0)));
    picker.setMinimumDateTime(minimum);
    EXPECT_EQ(picker.minimumDateTime(), minimum);
    // The earlier date became the minimum, and the day wheel starts at its day.
    EXPECT_EQ(picker.date(), minimum);
    EXPECT_EQ(picker.selectedRowInComponent(0), 0);
    EXPECT_EQ(picker.titleForRow(0, 0), QStringLiteral("Tue Jan 1"));
    // Both end days have a row, hence the 1 added to the days between them.
    EXPECT_EQ(picker.numberOfRowsInComponent(0),
              int(QDate(2030, 1, 1).daysTo(DatePicker::maximumDate())) + 1);
    picker.show();
    // Turned to an earlier hour, the wheels come back to the minimum.
    QSignalSpy spy(&picker, &DatePicker::valueChanged);
    // Hour 10 turned to 9 would give 09:30:40, which is before 10:30:40, so the picker returns to
    // the minimum and the hour wheel to row 10. The user's turn is still reported once, although
    // the date ends where it began.
    QTest::keyClick(picker.componentView(1), Qt::Key_Up);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(picker.date(), minimum);
    EXPECT_EQ(picker.selectedRowInComponent(1), 10);
    // Later is fine, seconds kept.
    QTest::keyClick(picker.componentView(2), Qt::Key_Down);
    EXPECT_EQ(picker.date(), QDateTime(QDate(2030, 1, 1), QTime(10, 31, 40)));
    // The minimum also binds a date set by the program: 08:00 on the minimum's own day becomes
    // 10:30:40.
    picker.setDate(QDateTime(QDate(2030, 1, 1), QTime(8, 0)));
    EXPECT_EQ(picker.date(), minimum);
    // Without a minimum the wheel starts at its first day again.
    picker.setMinimumDateTime({});
    picker.setDate(QDateTime(QDate(2029, 12, 24), QTime(9, 0)));
    EXPECT_EQ(picker.date(), QDateTime(QDate(2029, 12, 24), QTime(9, 0)));
    EXPECT_EQ(picker.titleForRow(0, 0), QStringLiteral("Sat Jan 1"));
    QLocale::setDefault(QLocale::system());
}

TEST(WheelPickerTest, WebPanelFallsBackToTheSystemFontAndRoutesLinks) {
    WebPanel panel;
    panel.resize(300, 150);
    panel.loadHTMLString(
        QStringLiteral("<html><body style='font-family:-apple-system; font-size: 34px;'>Big<br />"
                       "<a href='framedesk://help'>help</a></body></html>"));
    // The line break of the HTML reads as a newline in the plain text.
    EXPECT_EQ(panel.text(), QStringLiteral("Big\nhelp"));
    // html() still holds the family the page asked for; the replacement shows only in the
    // character format of the document, read next.
    EXPECT_TRUE(panel.html().contains(QStringLiteral("-apple-system")));
    // The first fragment of the first block is the run "Big", whose format carries the body's
    // style after parsing.
    const QTextCharFormat first = panel.document()->begin().begin().fragment().charFormat();
    EXPECT_EQ(first.fontFamilies().toStringList().value(0), WebPanel::fallbackFamily());
    EXPECT_EQ(first.font().pixelSize(), 34);

    QList<QUrl> routed;
    panel.setLinkHandler([&](const QUrl& url) { routed.append(url); });
    QSignalSpy spy(&panel, &WebPanel::linkActivated);
    // Emitting the signal by hand stands in for a click on the link, so the test does not depend
    // on where the text is laid out.
    emit panel.anchorClicked(QUrl(QStringLiteral("framedesk://help")));
    EXPECT_EQ(routed, QList<QUrl>{QUrl(QStringLiteral("framedesk://help"))});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(panel.source(), QUrl()); // the panel did not follow it

    panel.setUserInteractionEnabled(false);
    // Switching interaction off has to close both ways in: the panel takes no keyboard focus, and
    // mouse events pass through to what lies beneath.
    EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));

    // The panel is named by its text, without the character a picture stands for in it.
    panel.loadHTMLString(
        QStringLiteral("<p><img src='icon.png' width='64' height='64' /></p><h1>Resources</h1>"));
    // Qt represents an inline image in a document's text by the character U+FFFC. Here it sits in
    // a paragraph of its own, so the name must lose that character and the line break after it.
    EXPECT_EQ(panel.accessibleName(), QStringLiteral("Resources"));
}

TEST(WheelPickerTest, InfoButtonIsNamedAndPressedByKeys) {
    InfoButton button;
    button.show();
    int presses = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++presses; });
    EXPECT_EQ(button.objectName(), QStringLiteral("infoButton"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("More Info"));
    EXPECT_TRUE(button.focusPolicy() & Qt::TabFocus);
    // keyClick sends press and release; a Qt button counts Space as clicked on the release. With
    // the mouse click that makes two presses.
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(presses, 2);
}

// Keeps the size class passed to the change hook, which is the one before the change, so the list
// also tells how often the hook ran.
class TraitScreen : public ViewController {
  public:
    QList<Screen::SizeClass> changes;

  protected:
    void traitCollectionDidChange(Screen::SizeClass previous) override { changes.append(previous); }
};

TEST(WheelPickerTest, ResizingAcrossFourHundredEightyPointsChangesTheVerticalSizeClass) {
    // The boundary belongs to the upper class: 480 is the first regular height.
    EXPECT_EQ(Screen::verticalSizeClassForHeight(479), Screen::SizeClass::Compact);
    EXPECT_EQ(Screen::verticalSizeClassForHeight(480), Screen::SizeClass::Regular);
    TraitScreen screen;
    screen.resize(390, 844);
    screen.show();
    // Pending events are run after showing and after each resize, so a change that arrives through
    // the event queue is in the list before it is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.verticalSizeClass(), Screen::SizeClass::Regular);
    screen.resize(390, 600); // still regular
    QCoreApplication::processEvents();
    // Showing the screen and going from 844 to 600 both stay at or above 480, so neither may call
    // the hook.
    EXPECT_TRUE(screen.changes.isEmpty());
    screen.resize(844, 390);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.verticalSizeClass(), Screen::SizeClass::Compact);
    // Height 390 is below 480. The list holds the class that was left, Regular, not the new one.
    EXPECT_EQ(screen.changes, QList<Screen::SizeClass>{Screen::SizeClass::Regular});
    screen.resize(390, 844);
    QCoreApplication::processEvents();
    // Turning back adds the Compact just left, after the earlier Regular.
    EXPECT_EQ(screen.changes,
              (QList<Screen::SizeClass>{Screen::SizeClass::Regular, Screen::SizeClass::Compact}));
}

} // namespace

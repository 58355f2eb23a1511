// The class library under the pages: templates in dialog units, controls by
// id, data exchange, file filters and calls from a worker thread.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "ui/DialogTemplates.h"
#include "ui/GuiThreadCall.h"
#include "ui/OutputWidgets.h"
#include "ui/PropertyPage.h"
#include "ui_fixtures.h"

namespace {

// One filter in the bar-separated form and the Qt filter string it must become.
struct FilterCase {
    const char* windows;
    const char* qt;
};

TEST(QtFileFilterTest, TurnsTheBarFormIntoQtFilters)
{
    // The cases are one filter; two filters joined by ";;", with "*.*" turning into "*"; patterns
    // joined by ";" becoming a space-separated list in parentheses after the name; empty input;
    // and a name with no pattern part, which gives an empty result.
    const FilterCase cases[] = {
        {"Firmware Files (*.img)|*.img||", "Firmware Files (*.img)"},
        {"Diagnostic Log Files (*.log)|*.log|All Files (*.*)|*.*||", "Diagnostic Log Files (*.log);;All Files (*)"},
        {"Images|*.bin;*.img||", "Images (*.bin *.img)"},
        {"", ""},
        {"Broken (*.x)", ""},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(QtFileFilter(c.windows), c.qt) << c.windows;
    }
}

TEST(DialogUnitsTest, ScaleByAQuarterOfTheWidthAndAnEighthOfTheHeight)
{
    // With a base of 6 by 13: X(4) = 4*6/4 = 6 and Y(8) = 8*13/8 = 13. X(347) = 520.5 is expected
    // as 521 and Y(266) = 432.25 as 432, so results round to nearest rather than truncate.
    const DialogUnits units(6, 13);
    EXPECT_EQ(units.X(4), 6);
    EXPECT_EQ(units.Y(8), 13);
    EXPECT_EQ(units.X(347), 521);
    EXPECT_EQ(units.Y(266), 432);
    // The application must exist before the dialog font can be read.
    TestApplication();
    const DialogUnits font = DialogUnits::ForFont(DialogFont());
    // Only lower bounds are checked because the font depends on the platform.
    EXPECT_GE(font.BaseWidth(), 4);
    EXPECT_GE(font.BaseHeight(), 9);
}

// A page with one control of each kind under test; its exchange binds edit 10 to text and check
// box 11 to flag.
class ExchangePage : public CPropertyPage {
public:
    ExchangePage() : CPropertyPage(Dialog()) {}
    static const DialogTemplate& Dialog()
    {
        // Control 12 is hidden by its style and control 13 is a vertical bar; both are checked
        // below.
        static const DialogTemplate dialog{1, 100, 60,
                                           {{10, ControlKind::Edit, "", 4, 8, 40, 12},
                                            {11, ControlKind::CheckBox, "Flag", 4, 24, 40, 10},
                                            {12, ControlKind::Static, "Hidden", 4, 40, 40, 8, Panel::Always,
                                             ControlStyle::kHidden},
                                            {13, ControlKind::ProgressBar, "", 50, 8, 9, 40, Panel::Always,
                                             ControlStyle::kVertical}}};
        return dialog;
    }
    // Initial values differ from an empty edit, so UpdateData(false) can be seen pushing them into
    // the controls.
    std::string text = "start";
    bool flag = true;

protected:
    void DoDataExchange(DataExchange& exchange) override
    {
        exchange.Text(10, text);
        exchange.Check(11, flag);
    }
};

TEST(PropertyPageTest, BuildsControlsFromTheTemplateAndExchangesBothWays)
{
    TestApplication();
    ExchangePage page;
    page.show();
    const DialogUnits units = DialogUnits::ForFont(DialogFont());
    QWidget* edit = page.Control(10);
    ASSERT_NE(edit, nullptr);
    // Pixel geometry is the template's dialog units converted with the same font the page uses.
    EXPECT_EQ(edit->geometry(), QRect(units.X(4), units.Y(8), units.X(40), units.Y(12)));
    // An id that is not in the template gives null.
    EXPECT_EQ(page.Control(99), nullptr);
    EXPECT_FALSE(page.Control(12)->isVisible());
    EXPECT_EQ(page.Progress(13)->orientation(), Qt::Vertical);

    // UpdateData(false) copies fields into controls, and UpdateData(true) copies controls back
    // into fields.
    page.UpdateData(false);
    EXPECT_EQ(page.Edit(10)->text().toStdString(), "start");
    EXPECT_TRUE(page.IsChecked(11));
    page.Edit(10)->setText("typed");
    page.SetCheck(11, false);
    page.UpdateData(true);
    EXPECT_EQ(page.text, "typed");
    EXPECT_FALSE(page.flag);
}

TEST(DialogTemplatesTest, EveryIdIsUniqueWithinItsDialog)
{
    for (const DialogTemplate* dialog :
         {&LtoDialog(), &TravanDialog(), &Dds4Dialog(), &Dds3Dialog(), &Travan40Dialog(), &LoaderDialog()}) {
        std::set<int> ids;
        for (const ControlEntry& entry : dialog->controls) {
            EXPECT_TRUE(ids.insert(entry.id).second) << "dialog " << dialog->id << " control " << entry.id;
            // Each control's right edge must also fit within its dialog's width.
            EXPECT_LE(entry.x + entry.width, dialog->width) << "dialog " << dialog->id << " control " << entry.id;
        }
    }
}

TEST(OutputWidgetsTest, LinesFromAWorkerArriveInOrderOnTheGuiThread)
{
    TestApplication();
    QListWidget widget;
    QProgressBar bar;
    bar.setRange(0, 50);
    bar.setEnabled(false);
    QtLogList list(&widget);
    QtProgress progress(&bar);
    bool done = false;
    // The worker only calls the wrappers. done is set through CallOnOwnerThread after every other
    // call, so once done is seen the checks assume the earlier calls have already landed, in
    // order.
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            list.AddLine(std::to_string(i).c_str());
        }
        progress.Enable();
        progress.Advance(1);
        list.SetHorizontalExtent(3000);
        list.SelectLine(list.LineCount() - 1);
        CallOnOwnerThread(&widget, [&] { done = true; });
    });
    // The GUI thread has to run events for the handed-over calls to take effect; after the default
    // 5 s the test fails.
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    worker.join();
    ASSERT_EQ(widget.count(), 100);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(widget.item(i)->text().toStdString(), std::to_string(i));
    }
    EXPECT_EQ(list.LineAt(99).CStr(), std::string("99"));
    // An index past the last line gives an empty string rather than failing.
    EXPECT_EQ(list.LineAt(100).CStr(), std::string());
    EXPECT_EQ(widget.currentRow(), 99);
    EXPECT_EQ(list.HorizontalExtent(), 3000);
    EXPECT_EQ(widget.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(bar.isEnabled());
    EXPECT_EQ(bar.value(), 1);
}

TEST(OutputWidgetsTest, AWorkerHandsLinesOverWithoutWaitingAndTheyArriveInOrderWithTheBarSteps)
{
    TestApplication();
    QListWidget widget;
    QProgressBar bar;
    bar.setRange(0, 50);
    QtLogList list(&widget);
    QtProgress progress(&bar);
    // The list's length at each step of the bar shows how steps and lines interleave.
    std::vector<int> linesAtStep;
    // Each bar step records how many lines are already in the list at that moment.
    QObject::connect(&bar, &QProgressBar::valueChanged, [&] { linesAtStep.push_back(widget.count()); });

    constexpr int kLines = 3000;
    std::promise<void> written;
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) {
            list.ShowLine(std::to_string(i).c_str(), true);
            if (i % 1000 == 999) {
                progress.Advance(1);
            }
        }
        list.ShowLine(" ", false);
        written.set_value();
    });
    // The GUI thread runs no events meanwhile: a worker that waited for it per line would never finish.
    const bool finished = written.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // If the worker stalled, events are run so that a worker waiting on the GUI thread can finish
    // and join does not hang; the test still fails below on finished.
    if (!finished) {
        ASSERT_TRUE(PumpUntil([&] { return widget.count() == kLines + 1; }, 60000));
    }
    worker.join();
    ASSERT_TRUE(finished) << "the worker waited for the GUI thread";

    // kLines + 1 counts the blank line shown last.
    EXPECT_EQ(list.LineCount(), kLines + 1);
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(widget.item(i)->text().toStdString(), std::to_string(i));
    }
    EXPECT_EQ(widget.currentRow(), kLines - 1) << "the blank line does not move the selection";
    // One step after every 1000 lines, with each step arriving after its lines: 1000, 2000, 3000.
    EXPECT_EQ(linesAtStep, (std::vector<int>{1000, 2000, 3000}));
    EXPECT_EQ(bar.value(), 3);
}

TEST(OutputWidgetsTest, WaitingUntilShownReturnsOnceEveryQueuedLineIsInTheList)
{
    TestApplication();
    QListWidget widget;
    QtLogList list(&widget);
    // Counted on the GUI thread as lines arrive, read by the worker.
    std::atomic<int> shown{0};
    // Each insertion on the GUI thread stores the current row count for the worker to read.
    QObject::connect(widget.model(), &QAbstractItemModel::rowsInserted, [&] { shown = widget.count(); });
    std::atomic<bool> returned{false};
    int shownWhenReturned = -1;
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) {
            list.ShowLine("line", true);
        }
        list.WaitUntilShown();
        shownWhenReturned = shown.load();
        returned = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }, 60000));
    worker.join();
    // All 500 lines were in the list by the time WaitUntilShown returned.
    EXPECT_EQ(shownWhenReturned, 500);
}

}  // namespace

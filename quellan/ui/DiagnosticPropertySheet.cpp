/*
 * Runs the window that holds one tape page per device and guards it while the command engine is
 * busy. The constructor wires a one-second timer to OnTimer, filters the tab bar and adds the hot
 * keys. OnInitDialog starts the timer and visits each page once. While the engine is busy, tab
 * input is swallowed, a page change is undone, and closing and the file choosers only beep. When
 * the busy state ends, the timer refreshes the active page. activeIndex_ is atomic because
 * ActivePageIndex may be read from the command's worker thread.
 */
#include "ui/DiagnosticPropertySheet.h"
#include "family/FamilyTraits.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>

#include "app/CommandEngine.h"
#include "devices/TapeDevice.h"
#include "ui/CreatePageForDevice.h"
#include "ui/GuiThreadCall.h"
#include "ui/PageEngine.h"
#include "ui/TapePropertyPage.h"
#include "ui/UiDialogs.h"

CDiagnosticPropertySheet::CDiagnosticPropertySheet(const char* caption, PageEngine& engine, UiDialogs& dialogs,
                                                   QWidget* parent, int firstPage)
    : CPropertySheet(QString::fromLocal8Bit(caption), parent, firstPage), engine_(engine), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("CDiagnosticPropertySheet"));
    setWindowIcon(DiagnosticsIcon());
    timer_.setInterval(kRefreshIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
    Tabs()->tabBar()->installEventFilter(this);
    InstallHotKeys();
}

CDiagnosticPropertySheet::~CDiagnosticPropertySheet() = default;

void CDiagnosticPropertySheet::InstallHotKeys()
{
    for (const OperatorHotKey& hotKey : CommandEngine::kHotKeys) {
        // A virtualKey of 0x70 becomes Qt's F1; any other value is used as a Qt key code as it
        // stands. Only the control bit of the modifiers shapes the key sequence, while all
        // modifier bits still reach HandleHotKey.
        QKeyCombination keys = QKeyCombination(Qt::Key(hotKey.virtualKey == 0x70 ? int(Qt::Key_F1) : hotKey.virtualKey));
        if ((hotKey.modifiers & CommandEngine::kModControl) != 0) {
            keys = QKeyCombination(Qt::ControlModifier, keys.key());
        }
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        // Application-wide context, so the keys fire whichever of the program's windows has focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        // F1 is taken so that it reaches nothing else, and does nothing.
        connect(shortcut, &QShortcut::activated, this,
                [this, hotKey] { engine_.HandleHotKey(hotKey.identifier, hotKey.modifiers); });
    }
}

void CDiagnosticPropertySheet::AddPageForDevice(TapeDevice& device)
{
    CTapePropertyPage* page = CreatePageForDevice(device, *this);
    if (page != nullptr) {
        AddPage(page, QString::fromLocal8Bit(page->Caption().c_str()));
    }
}

CTapePropertyPage* CDiagnosticPropertySheet::TapePage(int index) const
{
    return static_cast<CTapePropertyPage*>(Page(index));
}

std::string CDiagnosticPropertySheet::DeviceOption() const
{
    // A negative index, with no active page, falls back to 0; active page 2 gives "-getByIndex:2".
    return "-getByIndex:" + std::to_string(GetActiveIndex() < 0 ? 0 : GetActiveIndex());
}

bool CDiagnosticPropertySheet::BrowseOpenFile(const char* title, const char* filter, TextBuffer& path)
{
    if (engine_.IsBusy()) {
        engine_.BeepBusy();
        return false;
    }
    // Cleared before the dialog opens, so a cancelled choice leaves path empty. BrowseSaveFile
    // does not clear, so there a cancel keeps the old path.
    path.Clear();
    const auto chosen = dialogs_.OpenFile({title, filter});
    if (!chosen || chosen->empty()) {
        return false;
    }
    path.Assign(chosen->c_str());
    return true;
}

bool CDiagnosticPropertySheet::BrowseSaveFile(TextBuffer& path)
{
    if (engine_.IsBusy()) {
        engine_.BeepBusy();
        return false;
    }
    const auto chosen = dialogs_.SaveFile({"", "", "", true});
    if (!chosen || chosen->empty()) {
        return false;
    }
    path.Assign(chosen->c_str());
    return true;
}

void CDiagnosticPropertySheet::StopTimer() { timer_.stop(); }

void CDiagnosticPropertySheet::RestoreModeRadio(const std::vector<QAbstractButton*>& radios, int mode)
{
    // Stops at the first null entry. The radio at index mode is checked and every other one
    // unchecked, so a mode outside the list leaves all of them unchecked.
    for (std::size_t i = 0; i < radios.size() && radios[i] != nullptr; ++i) {
        // Exclusive radios refuse to be cleared one by one.
        const bool exclusive = radios[i]->autoExclusive();
        radios[i]->setAutoExclusive(false);
        radios[i]->setChecked(int(i) == mode);
        radios[i]->setAutoExclusive(exclusive);
    }
}

void CDiagnosticPropertySheet::OnFirmwareSuccess(TapeDevice& device)
{
    if (!IsKnownFamily(device.Family())) {
        return;
    }
    // The page is looked up when the wrapped call runs, so the header refreshed is that of the
    // page active then, not necessarily the device's.
    CallOnOwnerThread(this, [this] {
        if (CTapePropertyPage* page = TapePage(GetActiveIndex())) {
            page->RefreshHeader();
        }
    });
}

void CDiagnosticPropertySheet::OnTimer()
{
    // busySeen_ latches a busy tick so the refresh happens once, on the first idle tick after it.
    // For example, busy at one tick and idle at the next gives one UpdateData(false). A command
    // that starts and ends between two ticks is not seen.
    if (engine_.IsBusy()) {
        busySeen_ = true;
    }
    if (busySeen_ && !engine_.IsBusy()) {
        if (CTapePropertyPage* page = TapePage(GetActiveIndex())) {
            page->UpdateData(false);
        }
        busySeen_ = false;
    }
}

void CDiagnosticPropertySheet::OnInitDialog()
{
    setWindowIcon(DiagnosticsIcon());
    ExitButton()->setText(QStringLiteral("Exit"));
    // The refresh timer runs only from here on, and busySeen_ is reset so a stale latch cannot
    // trigger a refresh.
    timer_.start();
    busySeen_ = false;
    // Every page builds its controls and runs its start-up once, up front.
    for (int index = 0; index < PageCount(); ++index) {
        SetActivePage(index);
    }
    if (PageCount() > 0) {
        // Visiting every page left the last one active; this returns to the first.
        SetActivePage(0);
    }
}

void CDiagnosticPropertySheet::OnCancel()
{
    // Closing would leave the worker writing into a sheet that is gone, and
    // may cut a firmware download short.
    if (engine_.IsBusy()) {
        engine_.BeepBusy();
        return;
    }
    // The active page handles its own cancel; with no active page, the sheet stops its timer
    // itself.
    if (CTapePropertyPage* page = TapePage(GetActiveIndex())) {
        page->OnCancel();
    } else {
        StopTimer();
    }
    CPropertySheet::OnCancel();
}

void CDiagnosticPropertySheet::OnPageChanged(int index)
{
    if (engine_.IsBusy() && index != activeIndex_.load()) {
        // Snap back to the page whose command is running.
        const int running = activeIndex_.load();
        // Queued so the switch back runs after the current change finishes. It re-enters
        // OnPageChanged with the running index, which then passes the busy check.
        QMetaObject::invokeMethod(this, [this, running] { Tabs()->setCurrentIndex(running); }, Qt::QueuedConnection);
        return;
    }
    // The page left keeps what the operator typed in it.
    CTapePropertyPage* left = TapePage(activeIndex_.load());
    // Skipped for a page not yet initialized and when the same index is chosen again.
    if (left != nullptr && left->Initialized() && activeIndex_.load() != index) {
        left->UpdateData(true);
    }
    activeIndex_.store(index);
    if (CTapePropertyPage* page = TapePage(index)) {
        page->OnSetActive();
    }
}

bool CDiagnosticPropertySheet::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the event, so while busy no click, wheel or key moves the tab bar;
    // all other events go on to the base filter.
    if (watched == Tabs()->tabBar() && engine_.IsBusy()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress: return true;
        default: break;
        }
    }
    return CPropertySheet::eventFilter(watched, event);
}

QIcon DiagnosticsIcon()
{
    // A tape cartridge: a dark shell, two reels and a label strip.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(40, 40, 48));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(2, 6, 28, 20, 3, 3);
    painter.setBrush(QColor(230, 230, 220));
    painter.drawRect(6, 8, 20, 5);
    painter.setBrush(QColor(200, 200, 200));
    painter.drawEllipse(QPoint(10, 19), 4, 4);
    painter.drawEllipse(QPoint(22, 19), 4, 4);
    painter.setBrush(QColor(40, 40, 48));
    painter.drawEllipse(QPoint(10, 19), 1, 1);
    painter.drawEllipse(QPoint(22, 19), 1, 1);
    return QIcon(pixmap);
}

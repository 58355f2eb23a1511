/*
 * Runs one tape diagnostic page. The constructor wraps the log list and, where the traits give a
 * test size, the two progress bars. It also collects one radio per mode and wires each button to a
 * handler. Command handlers first ask Refused(), pull the dialog fields into members with
 * UpdateData(true), check them and build a semicolon-separated command that RunPageCommand hands
 * to the shared engine. SelectMode shows only the chosen mode's panel and applies its tests rule
 * before the AfterModeSelected hook. Apply sends the ApplyCommands list one command at a time,
 * with a timer holding each next one until the engine is idle and a pause has passed.
 */
#include "ui/TapePropertyPage.h"

#include <algorithm>
#include <charconv>

#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>

#include "devices/DeviceCaption.h"
#include "devices/TapeDevice.h"
#include "family/FamilyTraits.h"
#include "platform/clock.h"
#include "ui/DiagnosticPropertySheet.h"
#include "ui/DialogTemplates.h"
#include "ui/PageEngine.h"
#include "ui/UiDialogs.h"

namespace Id = ControlId;

namespace {

// The controls that the tests panel's modes enable and disable together.
constexpr int kTestControls[] = {1025, 1026, 1013, 1014, 1022, 1001, 1002, 1007, 1004, 1011, 1012};
// The panels SelectMode switches between; a control whose panel is not in this list keeps whatever
// visibility it had.
constexpr Panel kPanels[] = {Panel::Tests, Panel::Retrieve, Panel::Settings, Panel::Upgrade, Panel::Manual};
// Enabled only while a retrieve choice other than Log Pages is ticked on a page with several
// choices (see OnRetrieveCheck).
constexpr int kSaveToControls[] = {Id::kSaveToLabel, Id::kSaveToFile, Id::kBrowseSaveTo};
// How often ApplyTick checks whether the next apply command may go; the pause between commands is
// kApplyPauseMs, so a wait lasts about 50 ticks.
constexpr std::uint64_t kApplyPollMs = 20;

}  // namespace

// A null caption falls back to the device's tab caption; the temporary's text is copied into
// caption_ before the temporary ends.
CTapePropertyPage::CTapePropertyPage(const PageTraits& traits, TapeDevice& device, CDiagnosticPropertySheet& sheet,
                                     const char* caption)
    : CPropertyPage(traits.dialog), engine_(sheet.Engine()), sheet_(sheet), device_(device), traits_(traits),
      caption_(caption != nullptr ? caption : TabCaption(device).CStr())
{
    log_ = std::make_unique<QtLogList>(List(Id::kLogList));
    // The bars exist only where a test size is configured; otherwise writeBar_ and readBar_ stay
    // null, which ResetBars checks and showEvent passes on as they are.
    if (traits_.testSize != nullptr) {
        writeBar_ = std::make_unique<QtProgress>(Progress(Id::kWriteBar));
        readBar_ = std::make_unique<QtProgress>(Progress(Id::kReadBar));
    }
    for (const ModeEntry& mode : traits_.modes) {
        radios_.push_back(Button(mode.radioId));
    }
    // After one radio per mode in traits order, so radios_[i] is mode i's button, a null entry
    // closes the list handed to RestoreModeRadio.
    radios_.push_back(nullptr);
    applyTimer_.setInterval(int(kApplyPollMs));
    // The timer is started only by IssueNextApply, while commands are still waiting.
    connect(&applyTimer_, &QTimer::timeout, this, [this] { ApplyTick(); });
    ConnectHandlers();
}

CTapePropertyPage::~CTapePropertyPage() = default;

void CTapePropertyPage::ConnectHandlers()
{
    // The mode index is captured by value, so each radio reports its own position in
    // traits_.modes.
    for (std::size_t mode = 0; mode < traits_.modes.size(); ++mode) {
        connect(radios_[mode], &QAbstractButton::clicked, this, [this, mode] { OnModeRadio(int(mode)); });
    }
    for (int id : traits_.retrieveChecks) {
        connect(Button(id), &QAbstractButton::clicked, this, [this, id] { OnRetrieveCheck(id); });
    }
    // Button id to handler; a pair is skipped where Button(id) gives null, so one table serves
    // pages whose templates lack some of these buttons.
    const std::pair<int, void (CTapePropertyPage::*)()> buttons[] = {
        {Id::kReadWriteTest, &CTapePropertyPage::OnReadWriteTest},
        {Id::kCompressionTest, &CTapePropertyPage::OnCompressionTest},
        {Id::kUpgradeButton, &CTapePropertyPage::OnUpgrade},
        {Id::kRetrieveButton, &CTapePropertyPage::OnRetrieve},
        {Id::kApplyButton, &CTapePropertyPage::OnApply},
        {Id::kClearButton, &CTapePropertyPage::OnClear},
    };
    for (const auto& [id, handler] : buttons) {
        if (QAbstractButton* button = Button(id)) {
            connect(button, &QAbstractButton::clicked, this, handler);
        }
    }
    // Commands that need only a word: OnSimpleCommand appends D() and a semicolon, giving for
    // example "park;" followed by the device option and ";".
    const std::pair<int, const char*> simple[] = {
        {Id::kRetensionButton, "retension;"},
        {Id::kParkButton, "park;"},
        {Id::kUnparkButton, "unpark;"},
    };
    for (const auto& [id, word] : simple) {
        if (QAbstractButton* button = Button(id)) {
            connect(button, &QAbstractButton::clicked, this, [this, w = word] { OnSimpleCommand(w); });
        }
    }
    // The electronics, firmware-browse and save buttons are connected without a null check: the
    // traits guards above stand for their presence.
    if (traits_.electronicsButton != 0) {
        connect(Button(traits_.electronicsButton), &QAbstractButton::clicked, this,
                [this] { OnSimpleCommand("etest;"); });
    }
    if (traits_.firmwareFilter != nullptr) {
        connect(Button(Id::kBrowseFirmware), &QAbstractButton::clicked, this, &CTapePropertyPage::OnBrowseFirmware);
    }
    if (QAbstractButton* browse = Button(Id::kBrowseSaveTo)) {
        connect(browse, &QAbstractButton::clicked, this, &CTapePropertyPage::OnBrowseSaveTo);
    }
    connect(Button(traits_.saveButton), &QAbstractButton::clicked, this, &CTapePropertyPage::OnSave);
}

// Each field is exchanged only where its control exists: test size with a configured size,
// firmware file with a firmware filter, save-to file with its browse button, and retension with
// its check box.
void CTapePropertyPage::DoDataExchange(DataExchange& exchange)
{
    exchange.Text(Id::kHeader, header_);
    if (traits_.testSize != nullptr) {
        exchange.Text(Id::kTestSize, testSize_);
    }
    if (traits_.firmwareFilter != nullptr) {
        exchange.Text(Id::kFirmwareFile, firmwareFile_);
    }
    if (HasControl(Id::kBrowseSaveTo)) {
        exchange.Text(Id::kSaveToFile, saveToFile_);
    }
    if (HasControl(Id::kRetensionCheck)) {
        exchange.Check(Id::kRetensionCheck, retensionBeforeTest_);
    }
}

// The first radio is checked and Log Pages ticked before SelectMode(0), so controls and mode_
// agree. testSize_ gets the traits' default (for example "5") before UpdateData(false) pushes all
// members to the controls.
bool CTapePropertyPage::OnInitDialog()
{
    radios_.front()->setFocus();
    radios_.front()->setChecked(true);
    OnRetrieveCheck(Id::kLogPagesCheck);
    SelectMode(0);
    InitLists();
    if (traits_.testSize != nullptr) {
        testSize_ = traits_.testSize;
        Progress(Id::kWriteBar)->setRange(0, kProgressRange);
        Progress(Id::kReadBar)->setRange(0, kProgressRange);
    }
    RefreshHeader();
    UpdateData(false);
    return true;
}

void CTapePropertyPage::showEvent(QShowEvent* event)
{
    CPropertyPage::showEvent(event);
    // The output of the next command goes to the page shown last.
    engine_.SetOutputWindows(log_.get(), writeBar_.get(), readBar_.get());
}

void CTapePropertyPage::RefreshHeader()
{
    // The header shows two lines, connection and identity; the serial text is filled by Describe
    // but not shown.
    TextBuffer connection;
    TextBuffer identity;
    TextBuffer serial;
    device_.Describe(engine_.PlatformCode(), connection, identity, serial);
    header_ = std::string(connection.CStr()) + "\n" + identity.CStr();
}

void CTapePropertyPage::OnCancel() { sheet_.StopTimer(); }

// The first activation is skipped because OnInitDialog has just pushed the members to the
// controls.
void CTapePropertyPage::OnSetActive()
{
    if (activatedBefore_) {
        UpdateData(false);
    }
    activatedBefore_ = true;
}

// Only plain decimal digits pass: "5" is true, "4" is false, and "", "+5" and " 5" fail the digit
// check. A 30-digit text overflows from_chars and still counts as valid.
bool CTapePropertyPage::IsValidTestSize(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    if (!std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return false;
    }
    std::uint64_t value = 0;
    // After the digit check, from_chars either reads the whole text or reports overflow; no other
    // error can occur.
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too many digits for the counter is still a number greater than 4.
    return error == std::errc::result_out_of_range || value > 4;
}

// Returns the sheet's device option, which each command puts right after its word.
std::string CTapePropertyPage::D() const { return sheet_.DeviceOption(); }

// True means the caller must stop; the beep is the only feedback.
bool CTapePropertyPage::Refused()
{
    // Apply's pauses count as running: its next command must not meet another.
    if (engine_.IsBusy() || Applying()) {
        engine_.BeepBusy();
        return true;
    }
    return false;
}

void CTapePropertyPage::RunPageCommand(const std::string& command) { engine_.RunCommand(command.c_str()); }

// Both bars are created together, so checking writeBar_ covers readBar_ as well.
void CTapePropertyPage::ResetBars()
{
    if (writeBar_) {
        Progress(Id::kWriteBar)->setValue(0);
        Progress(Id::kReadBar)->setValue(0);
    }
}

void CTapePropertyPage::Message(const std::string& text) { sheet_.Dialogs().ShowMessage(text, MessageIcon::None); }

// For example "fw;1.dfi" shows "A file name cannot contain a semicolon: fw;1.dfi" and returns
// false.
bool CTapePropertyPage::FileNameUsable(const std::string& name)
{
    if (name.find(';') == std::string::npos) {
        return true;
    }
    Message(kSemicolonMessage + name);
    return false;
}

// Example: with a Travan 40 mode whose rule is ElectronicsOnly, every kTestControls entry is
// disabled and the electronics button enabled. AllButElectronics enables the test controls and
// disables the electronics button.
void CTapePropertyPage::SelectMode(int mode)
{
    mode_ = mode;
    const ModeEntry& modeEntry = traits_.modes[std::size_t(mode)];
    for (const ControlEntry& control : Template().controls) {
        for (Panel panel : kPanels) {
            if (control.panel == panel) {
                ShowControl(control.id, panel == modeEntry.panel);
            }
        }
    }
    // A None rule leaves the enable states as the previous mode left them.
    if (modeEntry.rule != TestsRule::None) {
        const bool tests = modeEntry.rule != TestsRule::ElectronicsOnly;
        for (int id : kTestControls) {
            EnableControl(id, tests);
        }
        if (traits_.electronicsButton != 0) {
            EnableControl(traits_.electronicsButton, modeEntry.rule != TestsRule::AllButElectronics);
        }
    }
    AfterModeSelected();
}

void CTapePropertyPage::OnModeRadio(int mode)
{
    // While a command runs, the radios are put back on mode_ and repainted, so the click changes
    // nothing.
    if (engine_.IsBusy()) {
        sheet_.RestoreModeRadio(radios_, mode_);
        repaint();
        return;
    }
    SelectMode(mode);
}

void CTapePropertyPage::OnRetrieveCheck(int id)
{
    // With a single choice, the one check box simply stays ticked.
    if (traits_.retrieveChecks.size() < 2) {
        SetCheck(id, true);
        UpdateData(false);
        return;
    }
    // With several choices they act as one radio group: only the clicked id stays ticked.
    for (int other : traits_.retrieveChecks) {
        SetCheck(other, other == id);
    }
    const bool logPages = id == Id::kLogPagesCheck;
    if (logPages) {
        saveToFile_.clear();
        UpdateData(false);
    }
    for (int control : kSaveToControls) {
        EnableControl(control, !logPages);
    }
}

// Example: test size "10", error report on, retension off gives "rwtest;" + D() + ";-ts:10;-e;". A
// size of "3" shows kTestSizeMessage and runs nothing.
void CTapePropertyPage::OnReadWriteTest()
{
    if (Refused()) {
        return;
    }
    ResetBars();
    // The test size and retension box are read from the controls only here, just before
    // validation.
    UpdateData(true);
    if (!IsValidTestSize(testSize_)) {
        Message(kTestSizeMessage);
        return;
    }
    RunPageCommand("rwtest;" + D() + ";" + "-ts:" + testSize_ + ";" + (engine_.ErrorReport() ? "-e;" : "") +
                   (retensionBeforeTest_ ? " -fr;" : ""));
}

// The same checks as the read/write test, giving "ctest;" + D() + "; -ts:" + size + ";" and the
// optional flags.
void CTapePropertyPage::OnCompressionTest()
{
    if (Refused()) {
        return;
    }
    ResetBars();
    UpdateData(true);
    if (!IsValidTestSize(testSize_)) {
        Message(kTestSizeMessage);
        return;
    }
    RunPageCommand("ctest;" + D() + ";" + " -ts:" + testSize_ + ";" + (engine_.ErrorReport() ? "-e;" : "") +
                   (retensionBeforeTest_ ? "-fr;" : ""));
}

void CTapePropertyPage::OnSimpleCommand(const char* word)
{
    if (Refused()) {
        return;
    }
    ResetBars();
    RunPageCommand(word + D() + ";");
}

// An empty name or one holding ';' shows a message and runs nothing. Otherwise it runs "upgrade;"
// + D() + ";-f:" + file + ";", with "-i;" added when the engine ignores versions.
void CTapePropertyPage::OnUpgrade()
{
    if (Refused()) {
        return;
    }
    ResetBars();
    UpdateData(true);
    if (firmwareFile_.empty()) {
        Message(kFirmwareNameMessage);
        return;
    }
    if (!FileNameUsable(firmwareFile_)) {
        return;
    }
    RunPageCommand("upgrade;" + D() + ";" + "-f:" + firmwareFile_ + ";" + (engine_.IgnoreVersion() ? "-i;" : ""));
}

// The base knows only Log Pages; it gives "logpages;" + D() + ";". Pages with more choices
// override this.
bool CTapePropertyPage::RetrieveCommand(std::string& command)
{
    if (IsChecked(Id::kLogPagesCheck)) {
        command = "logpages;" + D() + ";";
        return true;
    }
    return false;
}

void CTapePropertyPage::OnRetrieve()
{
    if (Refused()) {
        return;
    }
    ResetBars();
    UpdateData(true);
    std::string command;
    if (RetrieveCommand(command)) {
        RunPageCommand(command);
    }
}

// An empty ApplyCommands list goes straight to IssueNextApply, which stops the timer and clears
// the waiting flag.
void CTapePropertyPage::OnApply()
{
    if (Refused()) {
        return;
    }
    ResetBars();
    pendingApply_ = ApplyCommands();
    IssueNextApply();
}

// The front command is removed before it runs. applyWaiting_ stays true while more remain, so
// Applying() and Refused() block other buttons between commands. After the last command is issued,
// the timer's next tick lands here with an empty list and stops.
void CTapePropertyPage::IssueNextApply()
{
    if (pendingApply_.empty()) {
        applyWaiting_ = false;
        applyTimer_.stop();
        return;
    }
    const std::string command = pendingApply_.front();
    pendingApply_.erase(pendingApply_.begin());
    lastIssueMs_ = platform::clock().nowMs();
    applyWaiting_ = !pendingApply_.empty();
    RunPageCommand(command);
    if (applyWaiting_) {
        applyTimer_.start();
    }
}

// Example: a command issued at 5000 ms with the engine idle at 5600 ms waits, since 600 < 1000;
// the tick at 6000 ms or later issues the next one.
void CTapePropertyPage::ApplyTick()
{
    // The wait keeps the event loop running: the command's lines reach the
    // list box through it.
    if (engine_.IsBusy() || platform::clock().nowMs() - lastIssueMs_ < kApplyPauseMs) {
        return;
    }
    IssueNextApply();
}

void CTapePropertyPage::OnBrowseFirmware()
{
    if (Refused()) {
        return;
    }
    TextBuffer path;
    // Cancelling the dialog leaves the firmware field unchanged.
    if (!sheet_.BrowseOpenFile(kFirmwareSelectorTitle, traits_.firmwareFilter, path)) {
        return;
    }
    firmwareFile_ = path.CStr();
    UpdateData(false);
    SelectAllText(Id::kFirmwareFile);
}

void CTapePropertyPage::OnBrowseSaveTo()
{
    if (Refused()) {
        return;
    }
    TextBuffer path;
    if (!sheet_.BrowseSaveFile(path)) {
        return;
    }
    saveToFile_ = path.CStr();
    UpdateData(false);
    SelectAllText(Id::kSaveToFile);
    // The chosen path also becomes the engine's output file at once, not only when a command runs.
    engine_.SetOutputFile(path.CStr());
}

// Refused while a command runs, so the list is not cleared under the engine's output.
void CTapePropertyPage::OnClear()
{
    if (Refused()) {
        return;
    }
    log_->Clear();
    ResetBars();
}

void CTapePropertyPage::OnSave()
{
    if (Refused()) {
        return;
    }
    // The last saved name is offered again. Cancelling or choosing an empty name does nothing.
    const auto chosen = sheet_.Dialogs().SaveFile({kSaveLogFilter, "log", lastLogFile_, false});
    if (!chosen || chosen->empty()) {
        return;
    }
    // The name is remembered before saving, so it is offered again even after a failed save.
    lastLogFile_ = *chosen;
    if (engine_.SaveLog(chosen->c_str())) {
        sheet_.Dialogs().ShowMessage("The data has been saved to file: " + *chosen, MessageIcon::Information);
    } else {
        sheet_.Dialogs().ShowMessage("Unable to save log file: " + *chosen, MessageIcon::None);
    }
}

/*
 * Builds the diagnostic property pages for each tape family. A single CTapePropertyPage is driven
 * by a PageTraits record: the dialog, the mode radios with their panel and test rule, the default
 * test size, the electronics button, the firmware filter, the save button and the retrieve checks.
 * Small subclasses override InitLists, RetrieveCommand, ApplyCommands or AfterModeSelected. Button
 * handlers read the dialog fields, validate them and build semicolon-separated command strings for
 * the sheet's PageEngine; most handlers first ask Refused, which blocks them while the engine is
 * busy or Apply is pending. Apply sends a list of commands one at a time, paced by a polling
 * timer. CreatePageForDevice picks the subclass from the device family.
 */
#include "ui/FamilyPages.h"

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
// Only controls tagged with one of these panels are shown or hidden by SelectMode. A mode tagged
// Panel::Never matches none of them, so choosing it hides every panel control.
constexpr Panel kPanels[] = {Panel::Tests, Panel::Retrieve, Panel::Settings, Panel::Upgrade, Panel::Manual};
// Enabled only while a retrieve option other than log pages is checked; see OnRetrieveCheck.
constexpr int kSaveToControls[] = {Id::kSaveToLabel, Id::kSaveToFile, Id::kBrowseSaveTo};
// How often ApplyTick checks whether the next Apply command may go. The pause between commands is
// measured separately against kApplyPauseMs.
constexpr std::uint64_t kApplyPollMs = 20;

}  // namespace

// The caption falls back to TabCaption(device) when none is given.
CTapePropertyPage::CTapePropertyPage(const PageTraits& traits, TapeDevice& device, CDiagnosticPropertySheet& sheet,
                                     const char* caption)
    : CPropertyPage(traits.dialog), engine_(sheet.Engine()), sheet_(sheet), device_(device), traits_(traits),
      caption_(caption != nullptr ? caption : TabCaption(device).CStr())
{
    // Every page gets a log list. The two bars exist only when the traits carry a test size, so on
    // the loader page they stay null and ResetBars skips them.
    log_ = std::make_unique<QtLogList>(List(Id::kLogList));
    if (traits_.testSize != nullptr) {
        writeBar_ = std::make_unique<QtProgress>(Progress(Id::kWriteBar));
        readBar_ = std::make_unique<QtProgress>(Progress(Id::kReadBar));
    }
    // radios_[i] belongs to traits_.modes[i], and OnModeRadio and SelectMode rely on that index.
    for (const ModeEntry& mode : traits_.modes) {
        radios_.push_back(Button(mode.radioId));
    }
    // The closing null is never connected, because ConnectHandlers counts to modes.size().
    radios_.push_back(nullptr);
    applyTimer_.setInterval(int(kApplyPollMs));
    // Each tick calls ApplyTick, which decides whether the next Apply command may go.
    connect(&applyTimer_, &QTimer::timeout, this, [this] { ApplyTick(); });
    ConnectHandlers();
}

CTapePropertyPage::~CTapePropertyPage() = default;

// The controls in the tables below are connected only when Button finds them in this page's
// template, so one list serves every family. The electronics, firmware-browse and save buttons are
// connected according to the traits instead.
void CTapePropertyPage::ConnectHandlers()
{
    for (std::size_t mode = 0; mode < traits_.modes.size(); ++mode) {
        // The lambda captures the mode index, which is also the index of the radio and of its
        // traits entry.
        connect(radios_[mode], &QAbstractButton::clicked, this, [this, mode] { OnModeRadio(int(mode)); });
    }
    for (int id : traits_.retrieveChecks) {
        connect(Button(id), &QAbstractButton::clicked, this, [this, id] { OnRetrieveCheck(id); });
    }
    // Pointers to member handlers, paired with the id of the button that triggers each one.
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
    // Each word already ends in ';', and OnSimpleCommand appends the device option and a closing
    // ';'.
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
    // A zero id means the family has no electronics test, as on DDS3 and Travan.
    if (traits_.electronicsButton != 0) {
        connect(Button(traits_.electronicsButton), &QAbstractButton::clicked, this, [this] { OnSimpleCommand("etest;"); });
    }
    // Only families with a firmware filter have a firmware field and browse button; Travan and the
    // loader have neither.
    if (traits_.firmwareFilter != nullptr) {
        connect(Button(Id::kBrowseFirmware), &QAbstractButton::clicked, this, &CTapePropertyPage::OnBrowseFirmware);
    }
    if (QAbstractButton* browse = Button(Id::kBrowseSaveTo)) {
        connect(browse, &QAbstractButton::clicked, this, &CTapePropertyPage::OnBrowseSaveTo);
    }
    // The loader's save button has its own id, kLoaderSaveButton.
    connect(Button(traits_.saveButton), &QAbstractButton::clicked, this, &CTapePropertyPage::OnSave);
}

// The fields exchanged follow the same traits and control checks as OnInitDialog, so a page never
// exchanges a control it lacks.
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

// The order matters. The first radio is checked, log pages is ticked, mode 0 is laid out and the
// lists are set up. Only then are the test size and the header stored, and the final
// UpdateData(false) pushes those member values into the controls. radios_.front() needs at least
// one mode, and every traits record here has three or more.
bool CTapePropertyPage::OnInitDialog()
{
    radios_.front()->setFocus();
    radios_.front()->setChecked(true);
    // Where there are several retrieve checks, this also clears the save-to path and disables its
    // controls.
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

// Each page points the shared engine at its own log and bars when it becomes visible. On the
// loader page the bars passed are null.
void CTapePropertyPage::showEvent(QShowEvent* event)
{
    CPropertyPage::showEvent(event);
    // The output of the next command goes to the page shown last.
    engine_.SetOutputWindows(log_.get(), writeBar_.get(), readBar_.get());
}

// The serial text is fetched but not shown; the header is the connection, a newline, then the
// identity.
void CTapePropertyPage::RefreshHeader()
{
    TextBuffer connection;
    TextBuffer identity;
    TextBuffer serial;
    device_.Describe(engine_.PlatformCode(), connection, identity, serial);
    header_ = std::string(connection.CStr()) + "\n" + identity.CStr();
}

void CTapePropertyPage::OnCancel() { sheet_.StopTimer(); }

// The first activation skips the refresh because OnInitDialog has just pushed the data. Later ones
// refill the controls from the members.
void CTapePropertyPage::OnSetActive()
{
    if (activatedBefore_) {
        UpdateData(false);
    }
    activatedBefore_ = true;
}

// Accepts only non-empty strings of decimal digits whose value is above 4. For example, "" and "4"
// fail, "5" passes, "12a" fails on its letter and "-5" fails on its sign. A run of 25 digits
// overflows from_chars, which then leaves value at 0, so the range error itself is counted as a
// pass.
bool CTapePropertyPage::IsValidTestSize(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    if (!std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return false;
    }
    std::uint64_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too many digits for the counter is still a number greater than 4.
    return error == std::errc::result_out_of_range || value > 4;
}

// The device option is appended after the command word of every command this page issues.
std::string CTapePropertyPage::D() const { return sheet_.DeviceOption(); }

// Beeps and returns true when a new command must not start. Every button handler except the mode
// radios checks this first.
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

// The write bar's presence stands for both bars, because the constructor creates them together.
void CTapePropertyPage::ResetBars()
{
    if (writeBar_) {
        Progress(Id::kWriteBar)->setValue(0);
        Progress(Id::kReadBar)->setValue(0);
    }
}

void CTapePropertyPage::Message(const std::string& text) { sheet_.Dialogs().ShowMessage(text, MessageIcon::None); }

// Commands separate their fields with ';', so a file name containing one is refused with a message
// instead of being split.
bool CTapePropertyPage::FileNameUsable(const std::string& name)
{
    if (name.find(';') == std::string::npos) {
        return true;
    }
    Message(kSemicolonMessage + name);
    return false;
}

// Shows the controls of the chosen mode's panel and hides those of the other panels, then applies
// the test rule. None leaves the enabled states alone. All enables the test controls and the
// electronics button. AllButElectronics enables the tests and disables electronics.
// ElectronicsOnly does the reverse. AfterModeSelected runs last so a subclass can override these
// states.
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

// Checks only the engine's busy state. While it is busy, the sheet puts the radios back to the
// current mode_ and the page is repainted.
void CTapePropertyPage::OnModeRadio(int mode)
{
    if (engine_.IsBusy()) {
        sheet_.RestoreModeRadio(radios_, mode_);
        repaint();
        return;
    }
    SelectMode(mode);
}

// With fewer than two checks, the single check is simply ticked. Otherwise the checks act like
// radios. For example, clicking trace on the LTO page unticks log pages, cartridge memory and
// EEPROM, and enables the save-to controls. Ticking log pages clears the path and disables those
// controls.
void CTapePropertyPage::OnRetrieveCheck(int id)
{
    if (traits_.retrieveChecks.size() < 2) {
        SetCheck(id, true);
        UpdateData(false);
        return;
    }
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

// With test size 200, error reporting on and retension ticked, the command is
// rwtest;<D>;-ts:200;-e; -fr;.
void CTapePropertyPage::OnReadWriteTest()
{
    if (Refused()) {
        return;
    }
    ResetBars();
    // Pulls the test size and retension check from the controls before validating them.
    UpdateData(true);
    if (!IsValidTestSize(testSize_)) {
        Message(kTestSizeMessage);
        return;
    }
    RunPageCommand("rwtest;" + D() + ";" + "-ts:" + testSize_ + ";" + (engine_.ErrorReport() ? "-e;" : "") +
                   (retensionBeforeTest_ ? " -fr;" : ""));
}

// With the DDS default of 20 and no options set, the command is ctest;<D>; -ts:20;.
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

// For example, park; becomes park;<D>;.
void CTapePropertyPage::OnSimpleCommand(const char* word)
{
    if (Refused()) {
        return;
    }
    ResetBars();
    RunPageCommand(word + D() + ";");
}

// An empty firmware name and a name with ';' are each refused with a message. -i; is added when
// the engine is set to ignore the version.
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

// The base handles log pages only. A false result means OnRetrieve issues nothing.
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
    // Refreshes saveToFile_ from the field before RetrieveCommand reads it.
    UpdateData(true);
    std::string command;
    if (RetrieveCommand(command)) {
        RunPageCommand(command);
    }
}

// The command list is read from the drop-down lists now, and its first command goes out at once.
void CTapePropertyPage::OnApply()
{
    if (Refused()) {
        return;
    }
    ResetBars();
    pendingApply_ = ApplyCommands();
    IssueNextApply();
}

// Sends the front command and stamps its time. The timer is started only if more remain. With two
// commands, the first leaves applyWaiting_ true and starts the timer. A later tick sends the
// second, which sets applyWaiting_ false. The tick after that finds the queue empty and stops the
// timer.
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

// Waits while the engine is still busy, or while less than kApplyPauseMs has passed since the last
// command.
void CTapePropertyPage::ApplyTick()
{
    // The wait keeps the event loop running: the command's lines reach the
    // list box through it.
    if (engine_.IsBusy() || platform::clock().nowMs() - lastIssueMs_ < kApplyPauseMs) {
        return;
    }
    IssueNextApply();
}

// The dialog filter comes from the family's traits, and the chosen path is then selected in its
// field.
void CTapePropertyPage::OnBrowseFirmware()
{
    if (Refused()) {
        return;
    }
    TextBuffer path;
    if (!sheet_.BrowseOpenFile(kFirmwareSelectorTitle, traits_.firmwareFilter, path)) {
        return;
    }
    firmwareFile_ = path.CStr();
    UpdateData(false);
    SelectAllText(Id::kFirmwareFile);
}

// Besides filling the field, this hands the chosen path to the engine as its output file.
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
    engine_.SetOutputFile(path.CStr());
}

void CTapePropertyPage::OnClear()
{
    if (Refused()) {
        return;
    }
    log_->Clear();
    ResetBars();
}

// The last chosen name is offered again next time. A cancelled or empty choice does nothing.
void CTapePropertyPage::OnSave()
{
    if (Refused()) {
        return;
    }
    const auto chosen = sheet_.Dialogs().SaveFile({kSaveLogFilter, "log", lastLogFile_, false});
    if (!chosen || chosen->empty()) {
        return;
    }
    lastLogFile_ = *chosen;
    if (engine_.SaveLog(chosen->c_str())) {
        sheet_.Dialogs().ShowMessage("The data has been saved to file: " + *chosen, MessageIcon::Information);
    } else {
        sheet_.Dialogs().ShowMessage("Unable to save log file: " + *chosen, MessageIcon::None);
    }
}

// ---- LTO drives --------------------------------------------------------------

namespace {

// The fields are, in order: template, modes, default test size, electronics button, firmware
// filter, save button and retrieve checks. The mode order is the radio index, and mode 0 is the
// one selected at start.
const PageTraits& HeronTraits()
{
    static const PageTraits traits{
        LtoDialog(),
        {{1005, Panel::Tests, TestsRule::AllButElectronics},
         {1010, Panel::Tests, TestsRule::ElectronicsOnly},
         {1003, Panel::Retrieve, TestsRule::None},
         {1008, Panel::Settings, TestsRule::None},
         {1006, Panel::Upgrade, TestsRule::None},
         {1009, Panel::Manual, TestsRule::None}},
        "200",
        Id::kElectronicsTest,
        "Firmware Files (*.img)|*.img||",
        Id::kSaveButton,
        {Id::kLogPagesCheck, Id::kCartridgeMemoryCheck, Id::kEepromCheck, Id::kTraceCheck},
    };
    return traits;
}

// The option text of each list entry; entry 0 issues nothing.
struct ApplyList {
    int id;
    std::vector<const char*> entries;
};

// Drives measured in megabytes use the 8-entry table, and the others use the 9-entry table. The
// 9-entry table matches the items InitLists puts in the list for those drives.
const std::vector<const char*>& SpeedEntries(DriveFamily family)
{
    static const std::vector<const char*> lto1 = {nullptr,          "get;-speed;",    "set;-speed:0;",
                                                  "set;-speed:16;", "set;-speed:14;", "set;-speed:12;",
                                                  "set;-speed:10;", "set;-speed:8;"};
    static const std::vector<const char*> lto2 = {nullptr,         "get;-speed;",   "set;-speed:0;",
                                                  "set;-speed:7;", "set;-speed:6;", "set;-speed:5;",
                                                  "set;-speed:4;", "set;-speed:3;", "set;-speed:2;"};
    return FamilyTraitsOf(family).speedInMegabytes ? lto1 : lto2;
}

}  // namespace

CHeronPropertyPage::CHeronPropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CTapePropertyPage(HeronTraits(), device, sheet)
{
}

// For drives not measured in megabytes the speed list is refilled, so index 3 ("7") maps to
// set;-speed:7;. All four lists then start at index 1, so Apply issues the four query commands by
// default.
void CHeronPropertyPage::InitLists()
{
    QComboBox* speed = DropDown(Id::kSpeedList);
    if (!FamilyTraitsOf(device_.Family()).speedInMegabytes) {
        speed->clear();
        for (const char* item : {"", "View Current Speed", "default", "7", "6", "5", "4", "3", "2"}) {
            speed->addItem(QString::fromLatin1(item));
        }
    }
    for (int id : {Id::kSpeedList, Id::kCompressionControlList, Id::kCompressionList, Id::kAutoLoadList}) {
        DropDown(id)->setCurrentIndex(1);
    }
}

// Log pages wins. Otherwise the first checked file option needs a usable save-to name. When
// nothing is checked, the command is left empty and true is still returned.
bool CHeronPropertyPage::RetrieveCommand(std::string& command)
{
    if (IsChecked(Id::kLogPagesCheck)) {
        command = "logpages;" + D() + ";";
        return true;
    }
    const std::pair<int, const char*> fileChoices[] = {
        {Id::kTraceCheck, "trace;"},
        {Id::kCartridgeMemoryCheck, "cmemory;"},
        {Id::kEepromCheck, "eeprom;"},
    };
    for (const auto& [id, word] : fileChoices) {
        if (!IsChecked(id)) {
            continue;
        }
        if (saveToFile_.empty()) {
            Message(kFileNameMessage);
            return false;
        }
        if (!FileNameUsable(saveToFile_)) {
            return false;
        }
        // Only the trace option comes without the blank.
        command = word + D() + ";" + (id == Id::kTraceCheck ? "-f:" : " -f:") + saveToFile_ + ";";
        return true;
    }
    command.clear();
    return true;
}

// Commands go in list order: compression control, compression, speed, then auto-load. Index 0, no
// selection, or an index past the table issues nothing. For example, the compression list at index
// 2 gives enablecomp;<D>;.
std::vector<std::string> CHeronPropertyPage::ApplyCommands()
{
    const ApplyList lists[] = {
        {Id::kCompressionControlList,
         {nullptr, "get;-compdefault;", "set;-compdefault:scsi;", "set;-compdefault:on;", "set;-compdefault:off;"}},
        {Id::kCompressionList, {nullptr, "compstatus;", "enablecomp;", "disablecomp;"}},
        {Id::kSpeedList, SpeedEntries(device_.Family())},
        {Id::kAutoLoadList, {nullptr, "get;-load;", "set;-load:on;", "set;-load:hold;", "set;-load:off;"}},
    };
    std::vector<std::string> commands;
    for (const ApplyList& list : lists) {
        const int entry = DropDown(list.id)->currentIndex();
        if (entry > 0 && std::size_t(entry) < list.entries.size()) {
            commands.push_back(list.entries[std::size_t(entry)] + D() + ";");
        }
    }
    return commands;
}

// ---- DAT 72, DDS4 and DDS3 ---------------------------------------------------

namespace {

// Without the electronics radio, retrieve becomes mode 1, so radio indexes differ between DDS3 and
// DDS4.
std::vector<ModeEntry> DdsModes(bool electronic)
{
    std::vector<ModeEntry> modes{{1005, Panel::Tests, TestsRule::AllButElectronics}};
    if (electronic) {
        modes.push_back({1010, Panel::Tests, TestsRule::ElectronicsOnly});
    }
    modes.push_back({1003, Panel::Retrieve, TestsRule::None});
    modes.push_back({1008, Panel::Settings, TestsRule::None});
    modes.push_back({1006, Panel::Upgrade, TestsRule::None});
    return modes;
}

// Shared by the DDS4 and DAT 72 pages.
const PageTraits& Dds4Traits()
{
    static const PageTraits traits{
        Dds4Dialog(), DdsModes(true), "20", Id::kElectronicsTest, "Firmware Files (*.bin)|*.bin||",
        Id::kSaveButton, {Id::kLogPagesCheck, Id::kTraceCheck},
    };
    return traits;
}

// Zero means no electronics button. Log pages is the only retrieve check.
const PageTraits& Dds3Traits()
{
    static const PageTraits traits{
        Dds3Dialog(), DdsModes(false), "20", 0, "Firmware Files (*.bin)|*.bin||", Id::kSaveButton,
        {Id::kLogPagesCheck},
    };
    return traits;
}

}  // namespace

// Here index 0 is compstatus;, because this family's table has no empty first entry, so Apply
// queries the compression status by default.
void CDDSFamilyPropertyPage::InitLists() { DropDown(Id::kCompressionList)->setCurrentIndex(0); }

bool CDDSFamilyPropertyPage::RetrieveCommand(std::string& command)
{
    if (IsChecked(Id::kLogPagesCheck)) {
        command = "logpages;" + D() + ";";
        return true;
    }
    // Reached only on pages that have a trace check; the DDS3 page uses the base version.
    if (IsChecked(Id::kTraceCheck)) {
        if (saveToFile_.empty()) {
            Message("A valid trace \"File Name\" must be entered.");
            return false;
        }
        if (!FileNameUsable(saveToFile_)) {
            return false;
        }
        command = "trace;" + D() + ";" + "-f:" + saveToFile_ + ";";
        return true;
    }
    command.clear();
    return true;
}

// An index of -1, meaning no selection, or above 2 issues nothing.
std::vector<std::string> CDDSFamilyPropertyPage::ApplyCommands()
{
    static const char* const words[] = {"compstatus;", "enablecomp;", "disablecomp;"};
    const int entry = DropDown(Id::kCompressionList)->currentIndex();
    if (entry < 0 || entry > 2) {
        return {};
    }
    return {words[entry] + D() + ";"};
}

CDAT72PropertyPage::CDAT72PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CDDSFamilyPropertyPage(Dds4Traits(), device, sheet)
{
}

CDDS4PropertyPage::CDDS4PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CDDSFamilyPropertyPage(Dds4Traits(), device, sheet)
{
}

CDDS3PropertyPage::CDDS3PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CDDSFamilyPropertyPage(Dds3Traits(), device, sheet)
{
}

// The DDS3 page has only the log pages check, so only that command can result.
bool CDDS3PropertyPage::RetrieveCommand(std::string& command)
{
    return CTapePropertyPage::RetrieveCommand(command);
}

// ---- Travan drives -----------------------------------------------------------

namespace {

// Manual comes before Upgrade here, so radio index 3 is manual on this page.
const PageTraits& Travan40Traits()
{
    static const PageTraits traits{
        Travan40Dialog(),
        {{1005, Panel::Tests, TestsRule::AllButElectronics},
         {1010, Panel::Tests, TestsRule::ElectronicsOnly},
         {1003, Panel::Retrieve, TestsRule::None},
         {1009, Panel::Manual, TestsRule::None},
         {1006, Panel::Upgrade, TestsRule::None}},
        "5",
        Id::kTravan40Electronics,
        "Firmware Files (*.dfi)|*.dfi||",
        Id::kSaveButton,
        {Id::kLogPagesCheck},
    };
    return traits;
}

// The single tests mode uses rule All. With no electronics button, only the test controls are
// enabled.
const PageTraits& TravanTraits()
{
    static const PageTraits traits{
        TravanDialog(),
        {{1005, Panel::Tests, TestsRule::All},
         {1003, Panel::Retrieve, TestsRule::None},
         {1009, Panel::Manual, TestsRule::None}},
        "5",
        0,
        nullptr,
        Id::kSaveButton,
        {Id::kLogPagesCheck},
    };
    return traits;
}

}  // namespace

CTravan40PropertyPage::CTravan40PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CTapePropertyPage(Travan40Traits(), device, sheet)
{
}

CTravanPropertyPage::CTravanPropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CTapePropertyPage(TravanTraits(), device, sheet)
{
}

// Runs after each SelectMode, so it overrides the enabled state that the test rule just gave the
// compression test.
void CTravanPropertyPage::AfterModeSelected()
{
    if (!device_.HasCompression()) {
        EnableControl(Id::kCompressionTest, false);
    }
}

// ---- LTO loaders -------------------------------------------------------------

namespace {

// Having no test size means no bars and no test-size field. The upgrade radio is tagged Never, so
// choosing it hides every panel control.
const PageTraits& LoaderTraits()
{
    static const PageTraits traits{
        LoaderDialog(),
        {{1010, Panel::Tests, TestsRule::ElectronicsOnly},
         {1003, Panel::Retrieve, TestsRule::None},
         {1006, Panel::Never, TestsRule::None}},
        nullptr,
        Id::kElectronicsTest,
        nullptr,
        Id::kLoaderSaveButton,
        {Id::kLogPagesCheck},
    };
    return traits;
}

}  // namespace

CLoaderPropertyPage::CLoaderPropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CTapePropertyPage(LoaderTraits(), device, sheet)
{
}

// Shows exactly one of the two labels, depending on whether the loader reports a barcode scanner.
void CLoaderPropertyPage::InitLists()
{
    const bool scanner = device_.HasBarcodeScanner();
    ShowControl(Id::kScannerLabel, scanner);
    ShowControl(Id::kNoScannerLabel, !scanner);
}

// Always returns true; the command is empty unless log pages is checked.
bool CLoaderPropertyPage::RetrieveCommand(std::string& command)
{
    command = IsChecked(Id::kLogPagesCheck) ? "logpages;" + D() + ";" : std::string();
    return true;
}

// Returns a new page that the caller owns, or null for FamilyPage::None.
CTapePropertyPage* CreatePageForDevice(TapeDevice& device, CDiagnosticPropertySheet& sheet)
{
    switch (FamilyTraitsOf(device.Family()).page) {
    case FamilyPage::Travan: return new CTravanPropertyPage(device, sheet);
    case FamilyPage::Travan40: return new CTravan40PropertyPage(device, sheet);
    case FamilyPage::Dds3: return new CDDS3PropertyPage(device, sheet);
    case FamilyPage::Dds4: return new CDDS4PropertyPage(device, sheet);
    case FamilyPage::Dat72: return new CDAT72PropertyPage(device, sheet);
    case FamilyPage::Lto: return new CHeronPropertyPage(device, sheet);
    case FamilyPage::Loader: return new CLoaderPropertyPage(device, sheet);
    case FamilyPage::None: break;
    }
    return nullptr;
}

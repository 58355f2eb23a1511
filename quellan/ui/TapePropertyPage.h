// The diagnostic page every drive family's page is made from. A page shows
// one operation group at a time, builds the command string for the button
// pressed and hands it to the engine; the family pages say which modes,
// lists and choices they have and how those become commands.
#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/OutputWidgets.h"
#include "ui/PropertyPage.h"

class CDiagnosticPropertySheet;
class PageEngine;
class QAbstractButton;
class TapeDevice;

// Which controls of the tests panel a mode enables.
enum class TestsRule {
    None,               // not the tests panel
    All,                // every test control
    AllButElectronics,  // every test control but the electronics button
    ElectronicsOnly,    // only the electronics button
};

struct ModeEntry {
    int radioId;
    Panel panel;
    TestsRule rule;
};

struct PageTraits {
    const DialogTemplate& dialog;
    std::vector<ModeEntry> modes;
    const char* testSize;        // at start; null where the page has no test size
    int electronicsButton;       // 0 where there is none
    const char* firmwareFilter;  // null where the page offers no upgrade
    int saveButton;
    std::vector<int> retrieveChecks;  // the retrieve choices, Log Pages first
};

class CTapePropertyPage : public CPropertyPage {
    Q_OBJECT
public:
    static constexpr const char* kTestSizeMessage = "The \"Test Size\" must be an integer value greater than 4.";
    static constexpr const char* kFirmwareNameMessage = "A valid firmware \"File Name\" must be entered.";
    static constexpr const char* kFileNameMessage = "A valid \"File Name\" must be entered.";
    static constexpr const char* kSemicolonMessage = "A file name cannot contain a semicolon: ";
    static constexpr const char* kSaveLogFilter = "Diagnostic Log Files (*.log)|*.log|All Files (*.*)|*.*||";
    static constexpr const char* kFirmwareSelectorTitle = "Firmware File Selector";
    static constexpr int kProgressRange = 50;
    static constexpr std::uint64_t kApplyPauseMs = 1000;

    CTapePropertyPage(const PageTraits& traits, TapeDevice& device, CDiagnosticPropertySheet& sheet,
                      const char* caption = nullptr);
    ~CTapePropertyPage() override;

    const std::string& Caption() const { return caption_; }
    const std::string& Header() const { return header_; }
    int Mode() const { return mode_; }
    TapeDevice& Device() const { return device_; }
    bool Applying() const { return !pendingApply_.empty() || applyWaiting_; }

    virtual void RefreshHeader();
    virtual void OnCancel();
    virtual void OnOK() {}
    // Each activation after the first shows the members again.
    virtual void OnSetActive();

    // True for a text of decimal digits whose value is greater than 4.
    static bool IsValidTestSize(const std::string& text);

protected:
    void DoDataExchange(DataExchange& exchange) override;
    bool OnInitDialog() override;
    void showEvent(QShowEvent* event) override;

    // What differs between the page classes.
    virtual void InitLists() {}
    virtual void AfterModeSelected() {}
    // The retrieve command for the ticked choice; false when nothing is to run.
    virtual bool RetrieveCommand(std::string& command);
    virtual std::vector<std::string> ApplyCommands() { return {}; }

    std::string D() const;
    bool Refused();
    void RunPageCommand(const std::string& command);
    void ResetBars();
    void SelectMode(int mode);
    void Message(const std::string& text);
    // A file name goes into a command between separators, so it must not hold one.
    bool FileNameUsable(const std::string& name);

    PageEngine& engine_;
    CDiagnosticPropertySheet& sheet_;
    TapeDevice& device_;
    const PageTraits& traits_;
    std::string caption_;
    std::string header_;
    int mode_ = 0;
    std::vector<QAbstractButton*> radios_;
    std::string testSize_;
    std::string firmwareFile_;
    std::string saveToFile_;
    bool retensionBeforeTest_ = false;
    std::string lastLogFile_;

private:
    void ConnectHandlers();
    void OnModeRadio(int mode);
    void OnRetrieveCheck(int id);
    void OnReadWriteTest();
    void OnCompressionTest();
    void OnSimpleCommand(const char* word);
    void OnUpgrade();
    void OnRetrieve();
    void OnApply();
    void OnBrowseFirmware();
    void OnBrowseSaveTo();
    void OnClear();
    void OnSave();
    void ApplyTick();
    void IssueNextApply();

    std::unique_ptr<QtLogList> log_;
    std::unique_ptr<QtProgress> writeBar_;
    std::unique_ptr<QtProgress> readBar_;
    std::vector<std::string> pendingApply_;
    bool applyWaiting_ = false;
    bool activatedBefore_ = false;
    std::uint64_t lastIssueMs_ = 0;
    QTimer applyTimer_;
};

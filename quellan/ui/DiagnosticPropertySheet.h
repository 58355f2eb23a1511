// The program's one window: a property sheet with one page per discovered
// device. It keeps the operator on the running command's page, refreshes the
// page after a command, and gives the pages their device option, file
// choosers and the mode radio restore.
#pragma once

#include <QTimer>
#include <atomic>
#include <string>
#include <vector>

#include "app/OutputControls.h"
#include "ui/PropertySheet.h"
#include "util/TextBuffer.h"

class CTapePropertyPage;
class PageEngine;
class QAbstractButton;
class TapeDevice;
class UiDialogs;

class CDiagnosticPropertySheet : public CPropertySheet, public DeviceSheet {
    Q_OBJECT
public:
    static constexpr int REFRESH_TIMER_ID = 0x5000;
    static constexpr int kRefreshIntervalMs = 1000;

    CDiagnosticPropertySheet(const char* caption, PageEngine& engine, UiDialogs& dialogs, QWidget* parent = nullptr,
                             int firstPage = 0);
    ~CDiagnosticPropertySheet() override;

    // Adds the page of the device's family; a family outside 1-10 adds nothing.
    void AddPageForDevice(TapeDevice& device);
    CTapePropertyPage* TapePage(int index) const;

    // "-getByIndex:" and the active page's index.
    std::string DeviceOption() const;
    bool BrowseOpenFile(const char* title, const char* filter, TextBuffer& path);
    bool BrowseSaveFile(TextBuffer& path);
    void StopTimer();
    bool TimerActive() const { return timer_.isActive(); }
    void RestoreModeRadio(const std::vector<QAbstractButton*>& radios, int mode);

    // DeviceSheet: may be called from the command's worker thread.
    int ActivePageIndex() const override { return activeIndex_.load(); }
    void OnFirmwareSuccess(TapeDevice& device) override;

    // The refresh timer's tick: after a command has ended, the active page
    // shows its members again.
    void OnTimer();

    PageEngine& Engine() { return engine_; }
    UiDialogs& Dialogs() { return dialogs_; }

protected:
    void OnInitDialog() override;
    void OnCancel() override;
    void OnPageChanged(int index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InstallHotKeys();

    PageEngine& engine_;
    UiDialogs& dialogs_;
    QTimer timer_;
    bool busySeen_ = false;
    std::atomic<int> activeIndex_{0};
};

// The sheet's icon, drawn rather than loaded so that no image file is needed.
QIcon DiagnosticsIcon();

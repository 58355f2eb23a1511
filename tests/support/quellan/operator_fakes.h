// The operator's screen for tests, fuzz targets and benchmarks of the
// diagnostics: the log list, the two bars, the property sheet, the warning
// dialogs, the beeper and the start-up messages, each recording what it was
// asked. FakeOperator holds one of each that a started application needs.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandEngine.h"
#include "app/OutputControls.h"
#include "devices/TapeDevice.h"
#include "startup/DiagnosticsApplication.h"

class FakeList : public LogListControl {
public:
    int AddLine(const char* text) override
    {
        lines.emplace_back(text);
        calls.push_back("add:" + std::string(text));
        threads.push_back(std::this_thread::get_id());
        return static_cast<int>(lines.size()) - 1;
    }
    void SetHorizontalExtent(int pixels) override
    {
        extent = pixels;
        calls.push_back("extent:" + std::to_string(pixels));
    }
    void SelectLine(int index) override
    {
        selected = index;
        calls.push_back("select:" + std::to_string(index));
    }
    void Repaint() override { calls.emplace_back("repaint"); }
    int LineCount() const override { return static_cast<int>(lines.size()); }
    TextBuffer LineAt(int index) const override
    {
        if (index < 0 || index >= LineCount()) {
            return TextBuffer();
        }
        return TextBuffer(lines[static_cast<std::size_t>(index)].c_str());
    }
    void WaitUntilShown() override
    {
        calls.emplace_back("wait");
        if (onWaitUntilShown) {
            onWaitUntilShown();
        }
    }

    std::function<void()> onWaitUntilShown;
    std::vector<std::string> lines;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    int extent = 0;
    int selected = -1;
};

class FakeBar : public ProgressControl {
public:
    void Enable() override { enabled = true; }
    void Advance(int delta) override { position += delta; }
    void Repaint() override { ++repaints; }

    bool enabled = false;
    int position = 0;
    int repaints = 0;
};

class FakeSheet : public DeviceSheet {
public:
    int ActivePageIndex() const override { return activePage; }
    void OnFirmwareSuccess(TapeDevice& device) override { refreshed.push_back(&device); }

    int activePage = 0;
    std::vector<TapeDevice*> refreshed;
};

class FakeDialogs : public OperatorDialogs {
public:
    bool ConfirmWarning(const char* text) override
    {
        shown.emplace_back(text);
        if (answers.empty()) {
            return true;
        }
        const bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::vector<bool> answers;  // consumed in order; OK once they run out
    std::vector<std::string> shown;
};

class FakeBeeper : public Beeper {
public:
    void Beep(unsigned frequencyHz, unsigned durationMs) override
    {
        beeps.push_back(std::to_string(frequencyHz) + "Hz/" + std::to_string(durationMs) + "ms");
    }

    std::vector<std::string> beeps;
};

class FakeMessages : public StartupMessages {
public:
    void ShowMessage(const char* text) override { shown.emplace_back(text); }

    std::vector<std::string> shown;
};

// The services DiagnosticsApplication starts with, and the sheet its engine
// reports to: every warning agreed to (unless answers say otherwise).
struct FakeOperator {
    FakeDialogs dialogs;
    FakeBeeper beeper;
    FakeMessages messages;
    FakeSheet sheet;
};

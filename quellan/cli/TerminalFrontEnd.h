// The engine's operator interfaces for a terminal: output lines on standard
// output, the two progress bars drawn on one line of standard error when it is
// a terminal, warnings asked as y/N questions, start-up messages as lines.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/OutputControls.h"
#include "startup/DiagnosticsApplication.h"

// Draws both bars on one status line; the line is cleared before an output
// line is printed and drawn again after it. A bar shows at most its range:
// the tests send a few more steps than that when the block count does not
// divide evenly.
class ProgressLine {
public:
    static constexpr int kRange = 50;  // the pages' progress range
    static constexpr int kWidth = 25;

    explicit ProgressLine(std::FILE* terminal) : terminal_(terminal) {}

    void Advance(bool writeBar);
    void Hide();
    void Redraw();
    // Ends the status line so that what follows starts on a fresh line.
    void Finish();
    // The counts as drawn, never past kRange.
    int WriteShown() const;
    int ReadShown() const;

private:
    void Draw();

    std::FILE* terminal_;  // null: nothing is drawn
    int write_ = 0;
    int read_ = 0;
    bool shown_ = false;
    bool used_ = false;
};

class TerminalBar : public ProgressControl {
public:
    TerminalBar(ProgressLine& line, bool writeBar) : line_(line), writeBar_(writeBar) {}
    void Enable() override {}
    void Advance(int delta) override;
    void Repaint() override {}

private:
    ProgressLine& line_;
    bool writeBar_;
};

class TerminalList : public LogListControl {
public:
    // out: null keeps the lines without printing them.
    TerminalList(std::FILE* out, ProgressLine& progress) : out_(out), progress_(progress) {}

    // True once a line could not be written (a closed pipe): later lines are
    // only kept for --save, the command itself goes on.
    bool OutputLost() const { return outputLost_.load(); }

    int AddLine(const char* text) override;
    void SetHorizontalExtent(int /*pixels*/) override {}
    void SelectLine(int /*index*/) override {}
    void Repaint() override {}
    int LineCount() const override { return int(lines_.size()); }
    TextBuffer LineAt(int index) const override;

private:
    std::FILE* out_;
    ProgressLine& progress_;
    std::vector<std::string> lines_;
    std::atomic<bool> outputLost_{false};
};

// Questions go to standard error and answers come from standard input when it
// is a terminal; without one a question is declined unless answers are preset.
// A stop request while waiting for the answer declines the question.
class TerminalDialogs : public OperatorDialogs {
public:
    TerminalDialogs(bool alwaysYes, bool interactive, std::FILE* in, std::FILE* prompt,
                    const std::atomic<bool>* stop = nullptr)
        : alwaysYes_(alwaysYes), interactive_(interactive), in_(in), prompt_(prompt), stop_(stop)
    {
    }
    bool ConfirmWarning(const char* text) override;
    // The drive the questions are about, named in each of them and in the line --yes prints.
    void SetDrive(const std::string& description) { drive_ = description; }

private:
    // False when the input ended or a stop was requested before a line came.
    bool ReadAnswer(char* answer, int size);

    bool alwaysYes_;
    bool interactive_;
    std::FILE* in_;
    std::FILE* prompt_;
    const std::atomic<bool>* stop_;
    std::string drive_;
};

class TerminalMessages : public StartupMessages {
public:
    explicit TerminalMessages(std::FILE* out) : out_(out) {}
    void ShowMessage(const char* text) override;

private:
    std::FILE* out_;
};

// The current drive of a run is fixed by the command line.
class FixedSheet : public DeviceSheet {
public:
    explicit FixedSheet(int index) : index_(index) {}
    int ActivePageIndex() const override { return index_; }
    void OnFirmwareSuccess(TapeDevice& /*device*/) override {}

private:
    int index_;
};

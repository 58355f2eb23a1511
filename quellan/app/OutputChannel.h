// The one output path of every diagnostic operation: plain lines go to the
// active page's log list, three control tokens move the progress bars and
// announce a completed firmware upgrade.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "app/OutputControls.h"
#include "util/TextBuffer.h"

// A value an operation worked out (megabytes moved, errors and their limit,
// compression state, firmware revisions), kept beside its lines for a front
// end that reports results as data.
struct OperationFigure {
    std::string name;
    std::variant<std::int64_t, double, bool, std::string> value;
};

class OutputChannel {
public:
    static constexpr const char* kReadProgressToken = "MSG_MOVE_READ_PROGRESS_BAR";
    static constexpr const char* kWriteProgressToken = "MSG_MOVE_WRITE_PROGRESS_BAR";
    static constexpr const char* kFirmwareSuccessToken = "MSG_FIRMWARE_SUCCESS";
    static constexpr const char* kBlankLine = " ";
    // Lines longer than this widen the list's scroll range.
    static constexpr int kWideLineLength = 58;
    static constexpr int kWideExtentPixels = 3000;
    static constexpr unsigned kBusyToneHz = 1000;
    static constexpr unsigned kBusyToneMs = 250;

    // onFirmwareSuccess runs for the firmware token, on the writer's thread.
    OutputChannel(Beeper& beeper, std::function<void()> onFirmwareSuccess);

    // Windows of the page that has become active; bars may be null.
    void SetOutputWindows(LogListControl* list, ProgressControl* writeBar, ProgressControl* readBar);

    void WriteLine(const char* text);
    // Returns once everything written so far has reached the page.
    void WaitUntilShown();
    // The local time of day in the C library's ctime form, as one line.
    void PrintTimestamp();
    void BeepBusy();
    // Appends every line of the list, each with a line break, to the file.
    bool SaveLog(const char* fileName) const;
    TextBuffer GetLogLine(int index) const;

    // Figures of the running command; a name given again replaces its value.
    void RecordFigure(const char* name, std::variant<std::int64_t, double, bool, std::string> value);
    void ClearFigures();
    std::vector<OperationFigure> Figures() const;

private:
    static void Step(ProgressControl* bar);
    void AddPlainLine(const TextBuffer& line);

    Beeper& beeper_;
    std::function<void()> onFirmwareSuccess_;
    LogListControl* list_ = nullptr;
    ProgressControl* writeBar_ = nullptr;
    ProgressControl* readBar_ = nullptr;
    mutable std::mutex figuresMutex_;  // recorded on the worker, read by the front end
    std::vector<OperationFigure> figures_;
};

// Formats a time of day as ctime does ("Wed Dec 16 07:08:44 2026"), without
// the line break and independent of the process locale.
TextBuffer FormatCtime(std::time_t time);

/*
 * Turns the text an operation writes into screen actions and keeps its side data. WriteLine
 * compares each whole line with three tokens: the read and write tokens step a progress bar, the
 * firmware token runs the constructor's callback, and any other line goes to the log list.
 * SetOutputWindows must be called with the active page's controls before lines appear; with a null
 * list, plain lines are dropped and SaveLog writes nothing. Figures are guarded by their own mutex
 * because the worker records them while the front end reads them.
 */
#include "app/OutputChannel.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/clock.h"

namespace {

// Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January).
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Both calls fill the caller's tm instead of a shared static one; only the argument order and the
// failure value differ between the two platforms.
bool ToLocalTime(std::time_t time, std::tm& out)
{
#ifdef _WIN32
    return localtime_s(&out, &time) == 0;
#else
    return localtime_r(&time, &out) != nullptr;
#endif
}

}  // namespace

TextBuffer FormatCtime(std::time_t time)
{
    TextBuffer result;
    std::tm parts{};
    // The range checks keep the table lookups below in bounds; an empty buffer is returned when
    // conversion fails.
    if (!ToLocalTime(time, parts) || parts.tm_wday < 0 || parts.tm_wday > 6 || parts.tm_mon < 0 ||
        parts.tm_mon > 11) {
        return result;
    }
    char text[64];
    // %3d pads the day to ctime's width: day 5 gives "Wed Dec  5 07:08:44 2026", and tm_year
    // counts from 1900.
    std::snprintf(text, sizeof text, "%s %s%3d %02d:%02d:%02d %d", kWeekdays[parts.tm_wday], kMonths[parts.tm_mon],
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, parts.tm_year + 1900);
    result.Assign(text);
    return result;
}

OutputChannel::OutputChannel(Beeper& beeper, std::function<void()> onFirmwareSuccess)
    : beeper_(beeper), onFirmwareSuccess_(std::move(onFirmwareSuccess))
{
}

void OutputChannel::SetOutputWindows(LogListControl* list, ProgressControl* writeBar, ProgressControl* readBar)
{
    list_ = list;
    writeBar_ = writeBar;
    readBar_ = readBar;
}

void OutputChannel::WriteLine(const char* text)
{
    const TextBuffer line(text);
    // Token lines never reach the list, so SaveLog and GetLogLine do not see them.
    if (line.Equals(kReadProgressToken)) {
        Step(readBar_);
    } else if (line.Equals(kWriteProgressToken)) {
        Step(writeBar_);
    } else if (line.Equals(kFirmwareSuccessToken)) {
        if (onFirmwareSuccess_) {
            onFirmwareSuccess_();
        }
    } else {
        AddPlainLine(line);
    }
}

void OutputChannel::WaitUntilShown()
{
    // The list answers for the bars' steps too (OutputControls.h).
    if (list_ != nullptr) {
        list_->WaitUntilShown();
    }
}

void OutputChannel::Step(ProgressControl* bar)
{
    if (bar == nullptr) {
        return;
    }
    // The bar is enabled at every step, so a bar that starts disabled shows on its first token.
    bar->Enable();
    bar->Advance(1);
    bar->Repaint();
}

void OutputChannel::AddPlainLine(const TextBuffer& line)
{
    if (list_ == nullptr) {
        return;
    }
    // The extent is only ever widened: a 59-character line sets 3000 pixels and later short lines
    // leave it there.
    if (line.Length() > kWideLineLength) {
        list_->SetHorizontalExtent(kWideExtentPixels);
    }
    // The blank separator does not move the selection.
    list_->ShowLine(line.CStr(), !line.Equals(kBlankLine));
}

void OutputChannel::PrintTimestamp() { WriteLine(FormatCtime(platform::clock().wallTime()).CStr()); }

void OutputChannel::BeepBusy() { beeper_.Beep(kBusyToneHz, kBusyToneMs); }

bool OutputChannel::SaveLog(const char* fileName) const
{
    if (fileName == nullptr || fileName[0] == '\0') {
        return false;
    }
    // Opened for appending, so an existing log keeps its lines; with no list the file is still
    // opened and only its close decides the result.
    std::FILE* file = std::fopen(fileName, "a");
    if (file == nullptr) {
        return false;
    }
    const int count = list_ == nullptr ? 0 : list_->LineCount();
    bool written = true;
    // Writing stops at the first failed line, but the file is still closed below.
    for (int index = 0; index < count && written; ++index) {
        const TextBuffer line = list_->LineAt(index);
        written = std::fputs(line.CStr(), file) >= 0 && std::fputc('\n', file) != EOF;
    }
    // A full disk shows up only when the buffered lines are flushed.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

TextBuffer OutputChannel::GetLogLine(int index) const
{
    if (list_ == nullptr) {
        return TextBuffer();
    }
    return list_->LineAt(index);
}

void OutputChannel::RecordFigure(const char* name, std::variant<std::int64_t, double, bool, std::string> value)
{
    const std::lock_guard<std::mutex> lock(figuresMutex_);
    // Search by name, so a figure keeps the position of its first recording.
    for (OperationFigure& figure : figures_) {
        if (figure.name == name) {
            figure.value = std::move(value);
            return;
        }
    }
    figures_.push_back({name, std::move(value)});
}

void OutputChannel::ClearFigures()
{
    const std::lock_guard<std::mutex> lock(figuresMutex_);
    figures_.clear();
}

std::vector<OperationFigure> OutputChannel::Figures() const
{
    const std::lock_guard<std::mutex> lock(figuresMutex_);
    // Returns a copy so the caller can read it after the lock is released.
    return figures_;
}

/*
 * Terminal front end for the engine's output and questions. One ProgressLine is shared by both
 * TerminalBars and the TerminalList, which hides the status line before printing an output line
 * and redraws it afterwards. TerminalDialogs asks y/N questions and waits in short polls so that a
 * stop request is noticed.
 */
#include "cli/TerminalFrontEnd.h"

#include <algorithm>
#include <cstring>

#include "cli/TerminalInput.h"

namespace {

// Interval between checks of the stop flag while waiting for an answer.
constexpr int kStopPollMs = 200;

}  // namespace

void ProgressLine::Advance(bool writeBar)
{
    if (terminal_ == nullptr) {
        return;
    }
    (writeBar ? write_ : read_) += 1;
    // Before the first step nothing has been drawn, so Redraw after an output line does not bring
    // up an empty bar.
    used_ = true;
    Draw();
}

void ProgressLine::Hide()
{
    if (terminal_ != nullptr && shown_) {
        // A carriage return plus the ANSI erase-line sequence clears the status line in place.
        std::fputs("\r\033[K", terminal_);
        std::fflush(terminal_);
        shown_ = false;
    }
}

void ProgressLine::Redraw()
{
    if (terminal_ != nullptr && used_) {
        Draw();
    }
}

void ProgressLine::Finish()
{
    if (terminal_ != nullptr && shown_) {
        std::fputc('\n', terminal_);
        std::fflush(terminal_);
        shown_ = false;
    }
}

int ProgressLine::WriteShown() const { return std::min(write_, kRange); }

int ProgressLine::ReadShown() const { return std::min(read_, kRange); }

void ProgressLine::Draw()
{
    auto bar = [](int shown) {
        std::string text(std::size_t(kWidth), '.');
        // The filled length scales the count to kWidth, e.g. 37 gives 37*25/50 = 18 '#' followed
        // by 7 '.'.
        text.replace(0, std::size_t(shown * kWidth / kRange), std::size_t(shown * kWidth / kRange), '#');
        return text;
    };
    std::fprintf(terminal_, "\r\033[KWrite [%s] %2d/%d   Read [%s] %2d/%d", bar(WriteShown()).c_str(), WriteShown(),
                 kRange, bar(ReadShown()).c_str(), ReadShown(), kRange);
    std::fflush(terminal_);
    shown_ = true;
}

void TerminalBar::Advance(int delta)
{
    // Steps are applied one at a time, so each one passes through the clamp and the redraw.
    for (int step = 0; step < delta; ++step) {
        line_.Advance(writeBar_);
    }
}

int TerminalList::AddLine(const char* text)
{
    progress_.Hide();
    if (out_ != nullptr && !outputLost_.load()) {
        // Any failure to write, put or flush counts as lost output. After that no later line is
        // printed, but each line is still kept.
        const bool written = std::fputs(text, out_) >= 0 && std::fputc('\n', out_) != EOF && std::fflush(out_) == 0;
        if (!written) {
            outputLost_.store(true);
        }
    }
    progress_.Redraw();
    lines_.emplace_back(text);
    return int(lines_.size()) - 1;
}

TextBuffer TerminalList::LineAt(int index) const
{
    if (index < 0 || index >= LineCount()) {
        return TextBuffer();
    }
    return TextBuffer(lines_[std::size_t(index)].c_str());
}

bool TerminalDialogs::ConfirmWarning(const char* text)
{
    const std::string drive = drive_.empty() ? std::string() : "The drive: " + drive_ + "\n";
    if (alwaysYes_) {
        std::fprintf(prompt_, "quellan-cli: confirmed by --yes:\n%s\n%s", text, drive.c_str());
        std::fflush(prompt_);
        return true;
    }
    if (!interactive_) {
        std::fprintf(prompt_, "quellan-cli: not confirmed (no terminal to ask; --yes confirms):\n%s\n%s", text,
                     drive.c_str());
        return false;
    }
    std::fprintf(prompt_, "%s\n%sContinue? [y/N] ", text, drive.c_str());
    std::fflush(prompt_);
    char answer[64] = {};
    if (!ReadAnswer(answer, sizeof answer)) {
        std::fputc('\n', prompt_);
        return false;
    }
    // Only the first character matters, so "yes" confirms and an empty answer declines.
    return answer[0] == 'y' || answer[0] == 'Y';
}

bool TerminalDialogs::ReadAnswer(char* answer, int size)
{
    for (;;) {
        if (stop_ != nullptr && stop_->load()) {
            return false;
        }
        switch (WaitForInput(in_, kStopPollMs)) {
        // A timeout just loops back, so the stop flag is checked again every kStopPollMs.
        case InputWait::Ready: return std::fgets(answer, size, in_) != nullptr;
        case InputWait::Failed: return false;
        case InputWait::TimedOut: break;
        }
    }
}

void TerminalMessages::ShowMessage(const char* text)
{
    std::fputs(text, out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

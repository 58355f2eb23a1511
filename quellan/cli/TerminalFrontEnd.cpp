#include "cli/TerminalFrontEnd.h"

#include <cstring>

void ProgressLine::Advance(bool writeBar)
{
    if (terminal_ == nullptr) {
        return;
    }
    (writeBar ? write_ : read_) += 1;
    used_ = true;
    Draw();
}

void ProgressLine::Hide()
{
    if (terminal_ != nullptr && shown_) {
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

void ProgressLine::Draw()
{
    auto bar = [](int steps) {
        const int clamped = steps > kRange ? kRange : steps;
        std::string text(std::size_t(kWidth), '.');
        text.replace(0, std::size_t(clamped * kWidth / kRange), std::size_t(clamped * kWidth / kRange), '#');
        return text;
    };
    std::fprintf(terminal_, "\r\033[KWrite [%s] %2d/%d   Read [%s] %2d/%d", bar(write_).c_str(), write_, kRange,
                 bar(read_).c_str(), read_, kRange);
    std::fflush(terminal_);
    shown_ = true;
}

void TerminalBar::Advance(int delta)
{
    for (int step = 0; step < delta; ++step) {
        line_.Advance(writeBar_);
    }
}

int TerminalList::AddLine(const char* text)
{
    progress_.Hide();
    std::fputs(text, out_);
    std::fputc('\n', out_);
    std::fflush(out_);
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
    if (alwaysYes_) {
        return true;
    }
    if (!interactive_) {
        std::fprintf(prompt_, "quellan-cli: not confirmed (no terminal to ask; --yes confirms):\n%s\n", text);
        return false;
    }
    std::fprintf(prompt_, "%s\nContinue? [y/N] ", text);
    std::fflush(prompt_);
    char answer[64] = {};
    if (std::fgets(answer, sizeof answer, in_) == nullptr) {
        std::fputc('\n', prompt_);
        return false;
    }
    return answer[0] == 'y' || answer[0] == 'Y';
}

void TerminalMessages::ShowMessage(const char* text)
{
    std::fputs(text, out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

/*
 * Looks controls up in a template by id and derives dialog base units from a font. It also turns
 * Windows-style file filters into Qt name filters through three string helpers.
 */
#include "ui/DialogTemplate.h"

#include <QFont>
#include <QFontMetrics>

const ControlEntry* DialogTemplate::Find(int controlId) const
{
    // Linear scan: with duplicate ids the first entry wins, and an absent id gives null.
    for (const ControlEntry& entry : controls) {
        if (entry.id == controlId) {
            return &entry;
        }
    }
    return nullptr;
}

DialogUnits DialogUnits::ForFont(const QFont& font)
{
    // Windows averages the 52 letters and rounds up to whole pixels.
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Averages per letter, then halves with rounding up: 52 letters 312 pixels wide give 312 / 26
    // = 12, then (12 + 1) / 2 = 6.
    const int averageWidth = (letters / 26 + 1) / 2;
    // A zero width or height falls back to 6 by 13 pixels, so positions and sizes do not collapse
    // to zero.
    return DialogUnits(averageWidth > 0 ? averageWidth : 6, metrics.height() > 0 ? metrics.height() : 13);
}

QFont DialogFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(7);
    return font;
}

namespace {

std::vector<std::string> SplitAtBars(const std::string& text)
{
    std::vector<std::string> parts;
    std::string current;
    // Empty pieces are kept and the last piece is always added, so n bars give n + 1 parts: "a||"
    // gives "a", "", "".
    for (char ch : text) {
        if (ch == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    parts.push_back(current);
    return parts;
}

std::string QtPatterns(const std::string& patterns)
{
    std::string result;
    std::string current;
    auto flush = [&] {
        if (current.empty()) {
            return;
        }
        if (!result.empty()) {
            result += ' ';
        }
        // "*.*" means every file on Windows, with or without a dot.
        result += current == "*.*" ? "*" : current;
        current.clear();
    };
    // Spaces are dropped and empty pieces skipped: "*.bin; *.*" becomes "*.bin *".
    for (char ch : patterns) {
        if (ch == ';') {
            flush();
        } else if (ch != ' ') {
            current += ch;
        }
    }
    flush();
    return result;
}

std::string DescriptionWithoutPatterns(const std::string& description)
{
    // Cuts at the last parenthesis and trims trailing spaces: "Firmware Files (*.bin)" becomes
    // "Firmware Files".
    const std::size_t open = description.rfind('(');
    std::string text = open == std::string::npos ? description : description.substr(0, open);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string QtFileFilter(const char* filter)
{
    if (filter == nullptr) {
        return {};
    }
    // "Firmware Files (*.bin)|*.bin||" splits into four parts. The first pair gives "Firmware
    // Files (*.bin)", and the empty third part ends the list. A final description with no patterns
    // after it is dropped.
    const std::vector<std::string> parts = SplitAtBars(filter);
    std::string result;
    // Pairs of description and patterns; the list ends at the first empty description.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) {
            break;
        }
        if (!result.empty()) {
            result += ";;";
        }
        result += DescriptionWithoutPatterns(parts[i]) + " (" + QtPatterns(parts[i + 1]) + ")";
    }
    return result;
}

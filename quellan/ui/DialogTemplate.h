// Dialog templates as data: a page is a table of controls, each with its id,
// kind, text, position and size in dialog units, styles and the panel it
// belongs to. The page code builds Qt widgets from the table.
#pragma once

#include <string>
#include <vector>

class QFont;

enum class ControlKind {
    Static,
    GroupBox,
    RadioButton,
    CheckBox,
    PushButton,
    Edit,
    ProgressBar,
    DropDownList,
    ListBox,
};

// Which operation panel a control belongs to; Always shows in every mode and
// Never is kept in the template but not shown by any mode.
enum class Panel { Always, Tests, Retrieve, Settings, Upgrade, Manual, Never };

namespace ControlStyle {
constexpr unsigned kNone = 0;
constexpr unsigned kHidden = 0x1;          // not visible at creation
constexpr unsigned kVertical = 0x2;        // progress bar filling upwards
constexpr unsigned kAutoHScroll = 0x4;     // edit scrolls with the text
constexpr unsigned kNoSelection = 0x8;     // list box shows no highlight
constexpr unsigned kWordWrap = 0x10;       // static text over several lines
}  // namespace ControlStyle

struct ControlEntry {
    int id;
    ControlKind kind;
    const char* text;
    int x;
    int y;
    int width;
    int height;
    Panel panel = Panel::Always;
    unsigned style = ControlStyle::kNone;
    std::vector<const char*> items = {};  // drop-down list entries
};

struct DialogTemplate {
    int id;
    int width;   // dialog units
    int height;  // dialog units
    std::vector<ControlEntry> controls;

    const ControlEntry* Find(int controlId) const;
};

// Dialog units to pixels, from a font's average character width and height
// the way Windows derives a dialog's base units.
class DialogUnits {
public:
    DialogUnits(int baseWidth, int baseHeight) : baseWidth_(baseWidth), baseHeight_(baseHeight) {}
    static DialogUnits ForFont(const QFont& font);

    int X(int units) const { return (units * baseWidth_ + 2) / 4; }
    int Y(int units) const { return (units * baseHeight_ + 4) / 8; }
    int BaseWidth() const { return baseWidth_; }
    int BaseHeight() const { return baseHeight_; }

private:
    int baseWidth_;
    int baseHeight_;
};

// The pages' font. The original face has no Linux counterpart; DejaVu Sans at
// 7 points gives base units close to its 6 x 13 pixels, so texts keep their
// room in the controls.
QFont DialogFont();

// "Text (*.x)|*.x|All (*.*)|*.*||" to the Qt form "Text (*.x);;All (*)".
std::string QtFileFilter(const char* filter);

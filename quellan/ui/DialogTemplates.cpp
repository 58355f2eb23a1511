/*
 * Defines the dialog templates of the six tape page kinds as control tables. Shared helpers return
 * the header, log list, buttons, bars and the upgrade and manual panels. Each Make function lists
 * its own controls around them, and Build flattens the groups, in order, into one 347 by 266
 * template. The public accessors build each template once into a function-local static and hand
 * out a reference to it. Ids name a control only within one template: 1078 is a Browse button in
 * the upgrade panel but a static text on the loader page.
 */
#include "ui/DialogTemplates.h"

namespace {

using K = ControlKind;
using P = Panel;
namespace S = ControlStyle;

// Styles shared by all edits, list boxes and headers, so a change here reaches every template that
// uses them.
constexpr unsigned kEditStyle = S::kAutoHScroll;
constexpr unsigned kListStyle = S::kNoSelection;
constexpr unsigned kHeaderStyle = S::kWordWrap;

// Coordinates and sizes in every entry are dialog units; the header text wraps within its 20 units
// of height and shows in every mode.
ControlEntry Header() { return {1050, K::Static, "", 18, 8, 319, 20, P::Always, kHeaderStyle}; }
ControlEntry Operations() { return {1015, K::GroupBox, "Operations", 18, 31, 125, 118}; }
ControlEntry LogList() { return {1071, K::ListBox, "", 18, 156, 312, 86, P::Always, kListStyle}; }
ControlEntry Clear() { return {1040, K::PushButton, "Clear", 222, 246, 50, 14}; }
// The save button's id can be changed: the loader page passes 1076, and the others keep 1021.
ControlEntry Save(int id = 1021) { return {id, K::PushButton, "Save", 279, 246, 50, 14}; }

// The bars and their labels, the same on every page that has them.
std::vector<ControlEntry> Bars()
{
    // Both bars stand 106 units tall, fill upwards and belong to the tests panel.
    return {
        {1004, K::Static, "Write", 289, 31, 18, 8, P::Tests},
        {1013, K::ProgressBar, "", 294, 43, 9, 106, P::Tests, S::kVertical},
        {1007, K::Static, "Read", 312, 31, 18, 8, P::Tests},
        {1014, K::ProgressBar, "", 315, 43, 9, 106, P::Tests, S::kVertical},
    };
}

std::vector<ControlEntry> UpgradePanel()
{
    // The right-hand panels share the 146, 31 origin and overlap on screen; the Panel tag decides
    // which of them a mode shows.
    return {
        {1037, K::GroupBox, "Upgrade Firmware", 146, 31, 184, 118, P::Upgrade},
        {1079, K::GroupBox, "Firmware File Name", 151, 45, 173, 65, P::Upgrade},
        {1038, K::Edit, "", 157, 63, 161, 12, P::Upgrade, kEditStyle},
        {1078, K::PushButton, "Browse for Firmware File", 185, 84, 96, 14, P::Upgrade},
        {1034, K::PushButton, "Upgrade Firmware", 190, 121, 87, 14, P::Upgrade},
    };
}

std::vector<ControlEntry> ManualPanel(int buttonX, int buttonY)
{
    // Both controls start hidden. The caller places the Retension Tape button, at 192, 56 on the
    // LTO page and at 194, 65 on the Travan pages.
    return {
        {1019, K::GroupBox, "Perform Manual Operations", 146, 31, 184, 118, P::Manual, S::kHidden},
        {1020, K::PushButton, "Retension Tape", buttonX, buttonY, 87, 14, P::Manual, S::kHidden},
    };
}

DialogTemplate Build(int id, std::vector<std::vector<ControlEntry>> groups)
{
    // Every template gets the same 347 by 266 unit size. Groups are taken by value so their
    // entries can be moved, and controls keep the order in which groups and entries are listed.
    DialogTemplate dialog{id, 347, 266, {}};
    for (auto& group : groups) {
        for (auto& entry : group) {
            dialog.controls.push_back(std::move(entry));
        }
    }
    return dialog;
}

DialogTemplate MakeLto()
{
    // The LTO manual panel adds Park and Unpark Load Arm below Retension Tape, 28 units apart,
    // hidden like the rest of the panel.
    auto manual = ManualPanel(192, 56);
    manual.push_back({1023, K::PushButton, "Park Load Arm", 192, 84, 87, 14, P::Manual, S::kHidden});
    manual.push_back({1024, K::PushButton, "Unpark Load Arm", 192, 112, 87, 14, P::Manual, S::kHidden});
    // The two test radios are indented to x 37 under the Perform Tests label. Each LTO drop-down
    // list starts with an empty item, so each entry's index is one above the same entry in the DDS
    // compression lists, whose first item is View Current Status.
    return Build(107, {
        {Header(), Operations(),
         {1030, K::Static, "Perform Tests", 27, 43, 44, 8},
         {1005, K::RadioButton, "Tape Operation Tests", 37, 54, 85, 10},
         {1010, K::RadioButton, "Electronic Test", 37, 68, 63, 10},
         {1003, K::RadioButton, "Retrieve Information", 27, 84, 79, 10},
         {1008, K::RadioButton, "View/Change Device Settings", 27, 99, 105, 10},
         {1006, K::RadioButton, "Upgrade Firmware", 27, 114, 73, 10},
         {1009, K::RadioButton, "Perform Manual Operations", 27, 129, 101, 10},
         {1016, K::GroupBox, "Perform Tests", 146, 31, 136, 118, P::Tests},
         {1025, K::PushButton, "Read Write Test", 169, 45, 87, 14, P::Tests},
         {1026, K::PushButton, "Compression Test", 169, 64, 87, 14, P::Tests},
         {1027, K::PushButton, "Electronics Test", 169, 83, 87, 14, P::Tests},
         {1002, K::GroupBox, "Options", 146, 101, 136, 48, P::Tests},
         {1011, K::Static, "Test Size:", 161, 116, 32, 8, P::Tests},
         {1001, K::Edit, "", 196, 114, 51, 12, P::Tests, kEditStyle},
         {1012, K::Static, "MB", 251, 116, 12, 8, P::Tests},
         {1022, K::CheckBox, "Retension Tape Before Test", 161, 132, 105, 10, P::Tests}},
        Bars(),
        {{1045, K::GroupBox, "Retrieve Information", 146, 31, 184, 118, P::Retrieve},
         {1041, K::CheckBox, "Log Pages  (Displays to Screen)", 156, 43, 117, 10, P::Retrieve},
         {1042, K::CheckBox, "Cartridge Memory", 156, 54, 71, 10, P::Retrieve},
         {1043, K::CheckBox, "EEPROM Data", 156, 66, 64, 10, P::Retrieve},
         {1044, K::CheckBox, "Trace Buffer", 156, 78, 55, 10, P::Retrieve},
         {1047, K::Static, "Save to File:", 156, 93, 58, 8, P::Retrieve},
         {1039, K::Edit, "", 156, 104, 164, 12, P::Retrieve, kEditStyle},
         {1086, K::PushButton, "Browse", 168, 124, 63, 14, P::Retrieve},
         {1046, K::PushButton, "Retrieve", 245, 124, 63, 14, P::Retrieve},
         {1051, K::GroupBox, "View/Change Device Settings", 146, 31, 184, 118, P::Settings},
         {1053, K::DropDownList, "", 157, 48, 90, 61, P::Settings, S::kNone,
          {"", "View Current Mode", "Set Mode: SCSI", "Set Mode: On", "Set Mode: Off"}},
         {1059, K::Static, "Compression Control", 250, 50, 77, 8, P::Settings},
         {1052, K::DropDownList, "", 157, 67, 90, 61, P::Settings, S::kNone,
          {"", "View Current Status", "Enable Compression", "Disable Compression"}},
         {1058, K::Static, "Compression", 250, 69, 65, 8, P::Settings},
         {1054, K::DropDownList, "", 157, 86, 90, 61, P::Settings, S::kNone,
          {"", "View Current Speed"}},  // the family's speeds: filled by the page
         {1060, K::Static, "Tape Speed", 250, 88, 69, 8, P::Settings},
         {1056, K::DropDownList, "", 157, 105, 90, 61, P::Settings, S::kNone,
          {"", "View Current Mode", "Set Mode: On", "Set Mode: Hold", "Set Mode: Off"}},
         {1061, K::Static, "Auto Load", 250, 107, 71, 8, P::Settings},
         {1057, K::PushButton, "Apply", 213, 127, 50, 14, P::Settings}},
        UpgradePanel(),
        manual,
        {LogList(), Clear(), Save()},
    });
}

DialogTemplate MakeDds4()
{
    // Compared with the LTO dialog, this one has no manual radio or panel, retension box,
    // cartridge memory or EEPROM boxes, or mode, speed and auto load lists. The Options controls
    // sit lower, at y 119 to 121.
    return Build(133, {
        {Header(), Operations(),
         {1030, K::Static, "Perform Tests", 27, 43, 44, 8},
         {1005, K::RadioButton, "Tape Operation Tests", 37, 54, 85, 10},
         {1010, K::RadioButton, "Electronic Test", 37, 68, 63, 10},
         {1003, K::RadioButton, "Retrieve Information", 27, 84, 79, 10},
         {1008, K::RadioButton, "View/Change Device Settings", 27, 99, 105, 10},
         {1006, K::RadioButton, "Upgrade Firmware", 27, 114, 73, 10},
         {1016, K::GroupBox, "Perform Tests", 146, 31, 136, 118, P::Tests},
         {1025, K::PushButton, "Read Write Test", 169, 45, 87, 14, P::Tests},
         {1026, K::PushButton, "Compression Test", 169, 64, 87, 14, P::Tests},
         {1027, K::PushButton, "Electronics Test", 169, 83, 87, 14, P::Tests},
         {1002, K::GroupBox, "Options", 146, 101, 136, 48, P::Tests},
         {1011, K::Static, "Test Size:", 161, 121, 32, 8, P::Tests},
         {1001, K::Edit, "", 196, 119, 51, 12, P::Tests, kEditStyle},
         {1012, K::Static, "MB", 251, 121, 12, 8, P::Tests}},
        Bars(),
        {{1045, K::GroupBox, "Retrieve Information", 146, 31, 184, 118, P::Retrieve},
         {1041, K::CheckBox, "Log Pages  (Displays to Screen)", 156, 48, 117, 10, P::Retrieve},
         {1044, K::CheckBox, "Trace Buffer", 156, 64, 55, 10, P::Retrieve},
         {1047, K::Static, "Save to File:", 155, 78, 86, 8, P::Retrieve},
         {1039, K::Edit, "", 155, 87, 161, 12, P::Retrieve, kEditStyle},
         {1086, K::PushButton, "Browse", 204, 106, 63, 14, P::Retrieve},
         {1046, K::PushButton, "Retrieve", 204, 126, 63, 14, P::Retrieve},
         {1051, K::GroupBox, "View/Change Device Settings", 146, 31, 184, 118, P::Settings},
         {1052, K::DropDownList, "", 157, 62, 90, 61, P::Settings, S::kNone,
          {"View Current Status", "Enable Compression", "Disable Compression"}},
         {1058, K::Static, "Compression", 252, 64, 65, 8, P::Settings},
         {1057, K::PushButton, "Apply", 213, 117, 50, 14, P::Settings}},
        UpgradePanel(),
        {LogList(), Clear(), Save()},
    });
}

DialogTemplate MakeDds3()
{
    // Has no Electronic Test radio, Electronics Test button, trace box or file name controls,
    // matching the DDS modes built without the electronic entry. Its Retrieve and Apply buttons
    // share position 213, 117 but belong to different panels.
    return Build(134, {
        {Header(), Operations(),
         {1005, K::RadioButton, "Tape Operation Tests", 27, 50, 85, 10},
         {1003, K::RadioButton, "Retrieve Information", 27, 66, 79, 10},
         {1008, K::RadioButton, "View/Change Device Settings", 27, 82, 105, 10},
         {1006, K::RadioButton, "Upgrade Firmware", 27, 98, 73, 10},
         {1016, K::GroupBox, "Perform Tests", 146, 31, 136, 118, P::Tests},
         {1025, K::PushButton, "Read Write Test", 169, 49, 87, 14, P::Tests},
         {1026, K::PushButton, "Compression Test", 169, 68, 87, 14, P::Tests},
         {1002, K::GroupBox, "Options", 146, 101, 136, 48, P::Tests},
         {1011, K::Static, "Test Size:", 161, 121, 32, 8, P::Tests},
         {1001, K::Edit, "", 196, 119, 51, 12, P::Tests, kEditStyle},
         {1012, K::Static, "MB", 251, 121, 12, 8, P::Tests}},
        Bars(),
        {{1045, K::GroupBox, "Retrieve Information", 146, 31, 184, 118, P::Retrieve},
         {1041, K::CheckBox, "Log Pages  (Displays to Screen)", 156, 62, 117, 10, P::Retrieve},
         {1046, K::PushButton, "Retrieve", 213, 117, 50, 14, P::Retrieve},
         {1051, K::GroupBox, "View/Change Device Settings", 146, 31, 184, 118, P::Settings},
         {1052, K::DropDownList, "", 157, 62, 90, 61, P::Settings, S::kNone,
          {"View Current Status", "Enable Compression", "Disable Compression"}},
         {1058, K::Static, "Compression", 252, 64, 65, 8, P::Settings},
         {1057, K::PushButton, "Apply", 213, 117, 50, 14, P::Settings}},
        UpgradePanel(),
        {LogList(), Clear(), Save()},
    });
}

// The tests panel of the two Travan dialogs, with the second button given.
std::vector<ControlEntry> TravanTests(ControlEntry secondButton)
{
    // The second button comes from the caller: Travan 40 gives Electronics Test under id 1075, and
    // Travan gives Compression Test under 1026.
    return {
        {1016, K::GroupBox, "Perform Tests", 146, 31, 136, 118, P::Tests},
        {1025, K::PushButton, "Read Write Test", 169, 52, 87, 14, P::Tests},
        secondButton,
        {1002, K::GroupBox, "Options", 146, 101, 136, 48, P::Tests},
        {1011, K::Static, "Test Size:", 161, 116, 32, 8, P::Tests},
        {1001, K::Edit, "", 196, 114, 51, 12, P::Tests, kEditStyle},
        {1012, K::Static, "MB", 251, 116, 12, 8, P::Tests},
        {1022, K::CheckBox, "Retension Tape Before Test", 161, 132, 105, 10, P::Tests},
    };
}

std::vector<ControlEntry> TravanRetrieve()
{
    // Log pages is the only retrieval choice on the Travan pages.
    return {
        {1045, K::GroupBox, "Retrieve Information", 146, 31, 184, 118, P::Retrieve},
        {1041, K::CheckBox, "Log Pages  (Displays to Screen)", 156, 52, 117, 10, P::Retrieve},
        {1046, K::PushButton, "Retrieve", 214, 119, 50, 14, P::Retrieve},
    };
}

DialogTemplate MakeTravan40()
{
    // Test radios are indented under the Perform Tests label, followed by the retrieve, manual and
    // upgrade radios at x 27.
    return Build(138, {
        {Header(), Operations(),
         {1030, K::Static, "Perform Tests", 27, 45, 44, 8},
         {1005, K::RadioButton, "Tape Operation Test", 37, 57, 81, 10},
         {1010, K::RadioButton, "Electronic Test", 37, 71, 63, 10},
         {1003, K::RadioButton, "Retrieve Information", 27, 86, 79, 10},
         {1009, K::RadioButton, "Perform Manual Operations", 27, 101, 101, 10},
         {1006, K::RadioButton, "Upgrade Firmware", 27, 116, 73, 10}},
        TravanTests({1075, K::PushButton, "Electronics Test", 169, 76, 87, 14, P::Tests}),
        Bars(),
        TravanRetrieve(),
        ManualPanel(194, 65),
        UpgradePanel(),
        {LogList(), Clear(), Save()},
    });
}

DialogTemplate MakeTravan()
{
    // No upgrade radio or panel, and the three radios sit at x 27 with no Perform Tests label.
    return Build(132, {
        {Header(), Operations(),
         {1005, K::RadioButton, "Tape Operation Tests", 27, 50, 85, 10},
         {1003, K::RadioButton, "Retrieve Information", 27, 67, 79, 10},
         {1009, K::RadioButton, "Perform Manual Operations", 27, 84, 101, 10}},
        TravanTests({1026, K::PushButton, "Compression Test", 169, 74, 87, 14, P::Tests}),
        Bars(),
        TravanRetrieve(),
        ManualPanel(194, 65),
        {LogList(), Clear(), Save()},
    });
}

DialogTemplate MakeLoader()
{
    constexpr unsigned kHidden = S::kHidden;
    // One flat group using neither the bars nor Operations(); its own box, 1083, is 146 units
    // wide. The upgrade radio and both bar code texts start hidden, and the two texts share the
    // spot 19, 249. The Never entries stay in the table, hidden, and no mode shows them.
    return Build(139, {{
        Header(),
        {1083, K::GroupBox, "Operations", 18, 31, 146, 103},
        {1010, K::RadioButton, "Self Diagnostic", 27, 53, 80, 10},
        {1003, K::RadioButton, "Retrieve Information", 27, 71, 79, 10},
        {1006, K::RadioButton, "Upgrade Firmware", 27, 89, 73, 10, P::Always, kHidden},
        {1016, K::GroupBox, "Perform Test", 169, 31, 162, 103, P::Tests},
        {1027, K::PushButton, "Run Self Diagnostic", 206, 73, 87, 14, P::Tests},
        {1045, K::GroupBox, "Retrieve Information", 169, 31, 162, 103, P::Retrieve},
        {1041, K::CheckBox, "Log Pages  (Displays to Screen)", 195, 56, 117, 10, P::Retrieve},
        {1046, K::PushButton, "Retrieve Data", 206, 91, 87, 14, P::Retrieve},
        LogList(),
        Clear(),
        Save(1076),
        {1077, K::Static, "Bar Code Scanner:  Not Installed", 19, 249, 178, 8, P::Always, kHidden},
        {1078, K::Static, "Bar Code Scanner:  Installed", 19, 249, 178, 8, P::Always, kHidden},
        // The controller and robotics upgrade is reached through its own utility.
        {1084, K::GroupBox, "Operations", 18, 31, 98, 103, P::Never, kHidden},
        {1080, K::GroupBox, "Select the Controller Firmware File", 120, 31, 211, 36, P::Never, kHidden},
        {1038, K::Edit, "", 127, 44, 148, 14, P::Never, kHidden | kEditStyle},
        {1079, K::PushButton, "Browse", 279, 44, 46, 14, P::Never, kHidden},
        {1081, K::GroupBox, "Select the Robotics Firmware File", 120, 69, 211, 36, P::Never, kHidden},
        {1039, K::Edit, "", 127, 82, 148, 14, P::Never, kHidden | kEditStyle},
        {1082, K::PushButton, "Browse", 279, 82, 46, 14, P::Never, kHidden},
        {1034, K::PushButton, "Upgrade", 279, 115, 46, 14, P::Never, kHidden},
        {1085, K::Static,
         "The Controller and Robotics Firmware can be Upgraded individually or together. Simply select one or "
         "both files.",
         121, 109, 155, 30, P::Never, kHidden | S::kWordWrap},
    }});
}

}  // namespace

const DialogTemplate& LtoDialog()
{
    // Built on the first call only; later calls return the same object, so references held
    // elsewhere stay valid.
    static const DialogTemplate dialog = MakeLto();
    return dialog;
}
const DialogTemplate& TravanDialog()
{
    // Same build-once pattern as LtoDialog.
    static const DialogTemplate dialog = MakeTravan();
    return dialog;
}
const DialogTemplate& Dds4Dialog()
{
    static const DialogTemplate dialog = MakeDds4();
    return dialog;
}
const DialogTemplate& Dds3Dialog()
{
    static const DialogTemplate dialog = MakeDds3();
    return dialog;
}
const DialogTemplate& Travan40Dialog()
{
    static const DialogTemplate dialog = MakeTravan40();
    return dialog;
}
const DialogTemplate& LoaderDialog()
{
    // The loader template, built once on first use like the others.
    static const DialogTemplate dialog = MakeLoader();
    return dialog;
}

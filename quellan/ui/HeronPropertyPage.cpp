/*
 * The page for one tape drive family lays out its controls from a fixed trait table and turns the
 * operator's choices into text commands. InitLists fills the speed list from the device's family
 * and puts four lists on entry 1. RetrieveCommand picks one retrieval command from the check boxes
 * in a fixed priority. ApplyCommands reads the same four lists and issues one command for each
 * list whose entry is above 0. The speed labels and speed commands come from one ordered list of
 * values, so drop-down index n means the same speed in both.
 */
#include "ui/HeronPropertyPage.h"

#include <QComboBox>
#include <algorithm>
#include <string>

#include "devices/TapeDevice.h"
#include "family/FamilyTraits.h"
#include "ui/DialogTemplates.h"

namespace Id = ControlId;

namespace {

const PageTraits& HeronTraits()
{
    // Built on the first call only; every later call returns the same object, so the reference
    // handed to the base class stays valid.
    static const PageTraits traits{
        LtoDialog(),
        {{1005, Panel::Tests, TestsRule::AllButElectronics},
         {1010, Panel::Tests, TestsRule::ElectronicsOnly},
         {1003, Panel::Retrieve, TestsRule::None},
         {1008, Panel::Settings, TestsRule::None},
         {1006, Panel::Upgrade, TestsRule::None},
         {1009, Panel::Manual, TestsRule::None}},
        "200",
        Id::kElectronicsTest,
        "Firmware Files (*.img)|*.img||",
        Id::kSaveButton,
        {Id::kLogPagesCheck, Id::kCartridgeMemoryCheck, Id::kEepromCheck, Id::kTraceCheck},
    };
    return traits;
}

// The option text of each list entry; entry 0 issues nothing.
struct ApplyList {
    int id;
    std::vector<std::string> entries;
};

// The family's speeds as the list offers them: the drive's default, then the
// others from the fastest down.
std::vector<int> SpeedValuesOnTheList(DriveFamily family)
{
    std::vector<int> values;
    for (const SpeedChoice& choice : FamilyTraitsOf(family).speeds) {
        values.push_back(choice.value);
    }
    // Zero sorts ahead of everything, the rest go in descending order; speeds {8, 0, 16, 12} come
    // out as {0, 16, 12, 8}.
    std::sort(values.begin(), values.end(), [](int a, int b) {
        return (a == 0 || b == 0) ? (a == 0 && b != 0) : a > b;
    });
    return values;
}

std::vector<std::string> SpeedEntries(DriveFamily family)
{
    // Two fixed entries come first so that entry 2 onward lines up with SpeedLabels; for values
    // {0, 16}, entry 2 is "set;-speed:0;" and entry 3 is "set;-speed:16;".
    std::vector<std::string> entries = {"", "get;-speed;"};
    for (int value : SpeedValuesOnTheList(family)) {
        entries.push_back("set;-speed:" + std::to_string(value) + ";");
    }
    return entries;
}

// The list's texts: in megabytes per second as "Set Speed: 16", else the
// setting number as it stands.
std::vector<std::string> SpeedLabels(DriveFamily family)
{
    const bool megabytes = FamilyTraitsOf(family).speedInMegabytes;
    std::vector<std::string> labels = {"", "View Current Speed"};
    for (int value : SpeedValuesOnTheList(family)) {
        // A family in megabytes with 16 gives "Set Speed: 16"; the other kind with 3 gives just
        // "3".
        const std::string number = value == 0 ? (megabytes ? "Auto" : "default") : std::to_string(value);
        labels.push_back(megabytes ? "Set Speed: " + number : number);
    }
    return labels;
}

}  // namespace

CHeronPropertyPage::CHeronPropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CTapePropertyPage(HeronTraits(), device, sheet)
{
}

void CHeronPropertyPage::InitLists()
{
    // The template's own items are cleared so that the list's indexes match SpeedEntries exactly.
    QComboBox* speed = DropDown(Id::kSpeedList);
    speed->clear();
    for (const std::string& item : SpeedLabels(device_.Family())) {
        speed->addItem(QString::fromStdString(item));
    }
    // Entry 1 of each list is its query ("get", "compstatus", "View Current Speed"), so Apply on
    // untouched lists issues the four queries.
    for (int id : {Id::kSpeedList, Id::kCompressionControlList, Id::kCompressionList, Id::kAutoLoadList}) {
        DropDown(id)->setCurrentIndex(1);
    }
}

bool CHeronPropertyPage::RetrieveCommand(std::string& command)
{
    // Log pages wins over every file option; of the file options only the first checked one, in
    // the order below, is used.
    if (IsChecked(Id::kLogPagesCheck)) {
        command = "logpages;" + D() + ";";
        return true;
    }
    const std::pair<int, const char*> fileChoices[] = {
        {Id::kTraceCheck, "trace;"},
        {Id::kCartridgeMemoryCheck, "cmemory;"},
        {Id::kEepromCheck, "eeprom;"},
    };
    for (const auto& [id, word] : fileChoices) {
        if (!IsChecked(id)) {
            continue;
        }
        if (saveToFile_.empty()) {
            Message(kFileNameMessage);
            // False stops the retrieval; true with an empty command means nothing was checked.
            return false;
        }
        if (!FileNameUsable(saveToFile_)) {
            return false;
        }
        // Only the trace option comes without the blank.
        command = word + D() + ";" + (id == Id::kTraceCheck ? "-f:" : " -f:") + saveToFile_ + ";";
        return true;
    }
    command.clear();
    return true;
}

std::vector<std::string> CHeronPropertyPage::ApplyCommands()
{
    const ApplyList lists[] = {
        {Id::kCompressionControlList,
         {"", "get;-compdefault;", "set;-compdefault:scsi;", "set;-compdefault:on;", "set;-compdefault:off;"}},
        {Id::kCompressionList, {"", "compstatus;", "enablecomp;", "disablecomp;"}},
        {Id::kSpeedList, SpeedEntries(device_.Family())},
        {Id::kAutoLoadList, {"", "get;-load;", "set;-load:on;", "set;-load:hold;", "set;-load:off;"}},
    };
    std::vector<std::string> commands;
    for (const ApplyList& list : lists) {
        // An index of -1 (no selection) or 0 issues nothing, nor does an index past the table, so
        // commands come out in the table's order, at most one per list.
        const int entry = DropDown(list.id)->currentIndex();
        if (entry > 0 && std::size_t(entry) < list.entries.size()) {
            commands.push_back(list.entries[std::size_t(entry)] + D() + ";");
        }
    }
    return commands;
}

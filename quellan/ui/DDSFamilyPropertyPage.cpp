/*
 * Gives the DDS family pages their traits tables and their compression and retrieval commands. The
 * traits are built once as static locals, InitLists preselects the first compression entry, and
 * RetrieveCommand and ApplyCommands turn the checked boxes and the chosen list entry into
 * semicolon-ended command strings.
 */
#include "ui/DDSFamilyPropertyPage.h"

#include <QComboBox>

#include "ui/DialogTemplates.h"

namespace Id = ControlId;

namespace {

// Entries follow the radio order of the DDS dialogs: with electronic set the list is 1005, 1010,
// 1003, 1008, 1006. Without it, 1010 is left out, and the DDS3 dialog has no such radio.
std::vector<ModeEntry> DdsModes(bool electronic)
{
    std::vector<ModeEntry> modes{{1005, Panel::Tests, TestsRule::AllButElectronics}};
    if (electronic) {
        modes.push_back({1010, Panel::Tests, TestsRule::ElectronicsOnly});
    }
    modes.push_back({1003, Panel::Retrieve, TestsRule::None});
    modes.push_back({1008, Panel::Settings, TestsRule::None});
    modes.push_back({1006, Panel::Upgrade, TestsRule::None});
    return modes;
}

}  // namespace

const PageTraits& CDDSFamilyPropertyPage::Dds4Traits()
{
    static const PageTraits traits{
        Dds4Dialog(),
        DdsModes(true),
        "20",
        Id::kElectronicsTest,
        "Firmware Files (*.bin)|*.bin||",
        Id::kSaveButton,
        {Id::kLogPagesCheck, Id::kTraceCheck},
    };
    return traits;
}

const PageTraits& CDDSFamilyPropertyPage::Dds3Traits()
{
    static const PageTraits traits{
        Dds3Dialog(), DdsModes(false), "20", 0, "Firmware Files (*.bin)|*.bin||", Id::kSaveButton, {Id::kLogPagesCheck},
    };
    return traits;
}

void CDDSFamilyPropertyPage::InitLists() { DropDown(Id::kCompressionList)->setCurrentIndex(0); }

// Log pages win over trace when both boxes are checked. With neither checked, the command is
// emptied and true is still returned; false comes only from an empty or unusable trace file name.
bool CDDSFamilyPropertyPage::RetrieveCommand(std::string& command)
{
    if (IsChecked(Id::kLogPagesCheck)) {
        command = "logpages;" + D() + ";";
        return true;
    }
    if (IsChecked(Id::kTraceCheck)) {
        if (saveToFile_.empty()) {
            Message("A valid trace \"File Name\" must be entered.");
            return false;
        }
        if (!FileNameUsable(saveToFile_)) {
            return false;
        }
        command = "trace;" + D() + ";" + "-f:" + saveToFile_ + ";";
        return true;
    }
    command.clear();
    return true;
}

std::vector<std::string> CDDSFamilyPropertyPage::ApplyCommands()
{
    static const char* const words[] = {"compstatus;", "enablecomp;", "disablecomp;"};
    const int entry = DropDown(Id::kCompressionList)->currentIndex();
    // Index 0, 1 or 2 picks compstatus, enablecomp or disablecomp; anything else, such as -1 with
    // nothing chosen, gives an empty list.
    if (entry < 0 || entry > 2) {
        return {};
    }
    return {words[entry] + D() + ";"};
}

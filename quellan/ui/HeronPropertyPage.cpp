#include "ui/HeronPropertyPage.h"

#include <QComboBox>

#include "devices/TapeDevice.h"
#include "family/FamilyTraits.h"
#include "ui/DialogTemplates.h"

namespace Id = ControlId;

namespace {

const PageTraits& HeronTraits()
{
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
    std::vector<const char*> entries;
};

const std::vector<const char*>& SpeedEntries(DriveFamily family)
{
    static const std::vector<const char*> lto1 = {nullptr,          "get;-speed;",    "set;-speed:0;",
                                                  "set;-speed:16;", "set;-speed:14;", "set;-speed:12;",
                                                  "set;-speed:10;", "set;-speed:8;"};
    static const std::vector<const char*> lto2 = {nullptr,         "get;-speed;",   "set;-speed:0;",
                                                  "set;-speed:7;", "set;-speed:6;", "set;-speed:5;",
                                                  "set;-speed:4;", "set;-speed:3;", "set;-speed:2;"};
    return FamilyTraitsOf(family).speedInMegabytes ? lto1 : lto2;
}

}  // namespace

CHeronPropertyPage::CHeronPropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CTapePropertyPage(HeronTraits(), device, sheet)
{
}

void CHeronPropertyPage::InitLists()
{
    QComboBox* speed = DropDown(Id::kSpeedList);
    if (!FamilyTraitsOf(device_.Family()).speedInMegabytes) {
        speed->clear();
        for (const char* item : {"", "View Current Speed", "default", "7", "6", "5", "4", "3", "2"}) {
            speed->addItem(QString::fromLatin1(item));
        }
    }
    for (int id : {Id::kSpeedList, Id::kCompressionControlList, Id::kCompressionList, Id::kAutoLoadList}) {
        DropDown(id)->setCurrentIndex(1);
    }
}

bool CHeronPropertyPage::RetrieveCommand(std::string& command)
{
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
         {nullptr, "get;-compdefault;", "set;-compdefault:scsi;", "set;-compdefault:on;", "set;-compdefault:off;"}},
        {Id::kCompressionList, {nullptr, "compstatus;", "enablecomp;", "disablecomp;"}},
        {Id::kSpeedList, SpeedEntries(device_.Family())},
        {Id::kAutoLoadList, {nullptr, "get;-load;", "set;-load:on;", "set;-load:hold;", "set;-load:off;"}},
    };
    std::vector<std::string> commands;
    for (const ApplyList& list : lists) {
        const int entry = DropDown(list.id)->currentIndex();
        if (entry > 0 && std::size_t(entry) < list.entries.size()) {
            commands.push_back(list.entries[std::size_t(entry)] + D() + ";");
        }
    }
    return commands;
}

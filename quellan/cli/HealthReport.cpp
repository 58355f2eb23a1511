/*
 * Turns each DriveHealthReport into text lines and all of them into one exit status. HealthLines
 * writes a title line, the three yes/no/unknown states, the TapeAlert flags described through
 * FlagName, FlagSeverity and FlagAction, each counter page read, the pages not offered or not
 * readable, and a verdict from NeedsAttention. A drive that was not opened or not read gets a
 * single line. HealthExitStatus folds every report into 0, 1 or 3.
 */
#include "cli/HealthReport.h"

#include <cstdio>

#include "devices/DeviceCaption.h"
#include "devices/TapeDevice.h"
#include "drive/TapeAlertFlags.h"

namespace {

constexpr const char* kChangerAction = "A loader's own flag: see the loader's documentation for its meaning.";

std::string PageName(std::uint8_t code)
{
    char text[24];
    // Two upper-case hex digits, e.g. code 0x0C gives "log page 0Ch".
    std::snprintf(text, sizeof text, "log page %02Xh", code);
    return text;
}

void AddFlagLines(std::vector<std::string>& lines, const DriveHealth& health, bool changer)
{
    const std::string title = "   TapeAlert (" + PageName(health.tapeAlert.code) + "): ";
    // An unread TapeAlert page adds no line here; MissingPages reports it instead.
    if (!health.tapeAlert.read) {
        return;
    }
    if (health.flagsSet.empty()) {
        lines.push_back(title + "no flag set");
        return;
    }
    // Singular or plural: "1 flag set", "3 flags set".
    lines.push_back(title + std::to_string(health.flagsSet.size()) +
                    (health.flagsSet.size() == 1 ? " flag set" : " flags set"));
    for (int number : health.flagsSet) {
        lines.push_back("     Flag " + std::to_string(number) + ", " + FlagName(number, changer) + " (" +
                        FlagSeverity(number, changer) + "): " + FlagAction(number, changer));
    }
}

void AddCounterLines(std::vector<std::string>& lines, const HealthPage& page)
{
    if (!page.read) {
        return;
    }
    lines.push_back("   " + std::string(page.title) + " (" + PageName(page.code) + "):");
    for (const HealthCounter& counter : page.counters) {
        lines.push_back("     " + counter.name + ": " + std::to_string(counter.value));
    }
}

// The pages health looks for that the drive does not offer (offered: those
// it lists but did not answer).
std::string MissingPages(const DriveHealth& health, bool offered)
{
    std::string text;
    auto add = [&text, offered](const HealthPage& page) {
        // With offered false this collects pages the drive does not offer; with true, pages it
        // offers that were not read. Read pages appear in neither; names are joined with ", ".
        if (!page.read && page.offered == offered) {
            text += (text.empty() ? "" : ", ") + PageName(page.code) + " (" + page.title + ")";
        }
    };
    add(health.tapeAlert);
    for (const HealthPage& page : health.counterPages) {
        add(page);
    }
    return text;
}

}  // namespace

const char* YesNoUnknown(const std::optional<bool>& value)
{
    return !value.has_value() ? "unknown" : (*value ? "yes" : "no");
}

std::string FlagName(int number, bool changer)
{
    const TapeAlertFlag* flag = FindTapeAlertFlag(number);
    // A loader's flags are always named by number; for a drive, a number missing from the table or
    // with an empty name is reported as unassigned.
    if (changer) {
        return "Loader flag " + std::to_string(number);
    }
    if (flag == nullptr || flag->name[0] == '\0') {
        return "Unassigned flag " + std::to_string(number);
    }
    return flag->name;
}

const char* FlagSeverity(int number, bool changer)
{
    const TapeAlertFlag* flag = FindTapeAlertFlag(number);
    // Loader flags and numbers missing from the table both count as warnings.
    return changer || flag == nullptr ? SeverityName(AlertSeverity::Warning) : SeverityName(flag->severity);
}

const char* FlagAction(int number, bool changer)
{
    const TapeAlertFlag* flag = FindTapeAlertFlag(number);
    // Numbers missing from the table get the same loader text as a changer's flags.
    return changer || flag == nullptr ? kChangerAction : flag->action;
}

std::vector<std::string> HealthLines(const DriveHealthReport& report)
{
    const ListedDrive& drive = *report.drive;
    std::vector<std::string> lines;
    // One line for a drive with no device or with no health read; inUse decides which reason is
    // given.
    if (drive.device == nullptr || !report.health.has_value()) {
        lines.push_back(std::to_string(drive.number) + ": " + drive.className +
                        (drive.inUse ? " is in use by another program; not checked"
                                     : " cannot be opened (access denied); not checked"));
        return lines;
    }
    const DriveHealth& health = *report.health;
    lines.push_back(std::to_string(drive.number) + ": " + TabCaption(*drive.device).CStr());
    lines.push_back(std::string("   Medium loaded: ") + YesNoUnknown(health.mediumLoaded));
    lines.push_back(std::string("   Write protected: ") + YesNoUnknown(health.writeProtected));
    lines.push_back(std::string("   Cleaning requested: ") + YesNoUnknown(health.cleaningRequested));
    AddFlagLines(lines, health, health.changer);
    for (const HealthPage& page : health.counterPages) {
        AddCounterLines(lines, page);
    }
    if (const std::string missing = MissingPages(health, false); !missing.empty()) {
        lines.push_back("   Not offered by the drive: " + missing);
    }
    if (const std::string unread = MissingPages(health, true); !unread.empty()) {
        lines.push_back("   Offered but not readable: " + unread);
    }
    lines.push_back(std::string("   Health: ") + (health.NeedsAttention() ? "attention needed" : "good"));
    return lines;
}

int HealthExitStatus(const std::vector<DriveHealthReport>& reports)
{
    bool anyRead = false;
    bool attention = false;
    for (const DriveHealthReport& report : reports) {
        anyRead = anyRead || report.health.has_value();
        attention = attention || (report.health.has_value() && report.health->NeedsAttention());
    }
    // 3 when no report holds health, also for an empty list; else 1 if any read drive needs
    // attention; else 0. Example: one unread drive and one good drive give 0.
    return !anyRead ? 3 : (attention ? 1 : 0);
}

// quellan-cli's --json documents: each is valid against its schema in docs/,
// and says what the text output of the same command says, drive by drive.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

using namespace cli_test;
using Json = nlohmann::json;

// How many drives the demo set holds; the per-drive tests loop over device numbers 0 to 6 and the
// list test checks the count.
constexpr int kDemoDrives = 7;

// Splits on line breaks with getline, so a final line break adds no empty entry but an empty line
// inside is kept: "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A null field reads as the empty string; any other value must be a JSON string, or get throws.
std::string Text(const Json& value) { return value.is_null() ? std::string() : value.get<std::string>(); }

class CliJson : public CliProgram {
protected:
    // Copies the demo set named at build time into the test folder; overwrite_existing lets it be
    // called again while the copy is still there.
    fs::path Demo()
    {
        const fs::path set = folder / "demo.devices";
        fs::copy_file(QF_DEMO_DEVICE_SET, set, fs::copy_options::overwrite_existing);
        return set;
    }

    // The document on standard output, checked against its schema; stops the
    // test when it is not one valid document.
    Json Document(const Outcome& outcome, const char* schema)
    {
        // The validator reads the document from a file; its own complaints go to a separate file
        // so they can be shown when the check fails.
        const fs::path document = folder / "document.json";
        std::ofstream(document) << outcome.out;
        const std::string validate = std::string(QF_SCHEMA_PYTHON) + " " + Quote(QF_JSON_VALIDATOR) + " " +
                                     Quote(QF_SCHEMA_DIR) + " " + schema + " " + Quote(document.string()) + " 2>" +
                                     Quote((folder / "validation").string());
        const int raw = std::system(validate.c_str());
        // The validator must exit 0; a failure is reported but does not stop the test by itself.
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << schema << " document is not valid:\n"
                                                             << ReadFile(folder / "validation") << outcome.out;
        // Parsing without exceptions returns a discarded value for text that is not JSON, which is
        // why callers assert is_discarded before reading fields.
        return Json::parse(outcome.out, nullptr, false);
    }
};

// The text of list, made again from the document's fields.
std::string ListTextFrom(const Json& document)
{
    // Drives come first, in document order, then the units list leaves out, each in the text
    // layout list prints.
    std::string text;
    for (const Json& drive : document["devices"]) {
        const std::string number = std::to_string(drive["index"].get<int>()) + ": ";
        // A drive that cannot be opened gets one line: its class name and either the in-use reason
        // or the access-denied reason.
        if (!drive["available"].get<bool>()) {
            text += number + Text(drive["className"]) + " " +
                    (drive["inUse"].get<bool>() ? "is in use by another program" : "cannot be opened (access denied)") +
                    "\n";
        } else {
            text += number + Text(drive["caption"]) + "\n   " + Text(drive["connection"]) + "\n   " +
                    Text(drive["identity"]) + "\n";
            // A null serialLine means the text has no serial line for that drive.
            text += drive["serialLine"].is_null() ? "" : "   " + Text(drive["serialLine"]) + "\n";
        }
        // Nodes are joined by spaces and the address follows in brackets: nodes /dev/nst0 and
        // /dev/st0 with 3:0:2:0 give "   Linux: /dev/nst0 /dev/st0 [3:0:2:0]"; an address alone
        // gives "[3:0:1:0]", and neither gives no Linux line.
        std::string names;
        for (const Json& node : drive["linuxNodes"]) {
            names += (names.empty() ? "" : " ") + node.get<std::string>();
        }
        if (!drive["linuxAddress"].is_null()) {
            names += (names.empty() ? "[" : " [") + Text(drive["linuxAddress"]) + "]";
        }
        text += names.empty() ? "" : "   Linux: " + names + "\n";
    }
    // Each unsupported unit gives a "-:" line with its port, bus, target and lun, its Linux
    // address when known, its identity or "no identity", and the reason.
    for (const Json& unit : document["unsupported"]) {
        const Json& a = unit["address"];
        text += "-: Port " + std::to_string(a["port"].get<int>()) + ", Bus " + std::to_string(a["bus"].get<int>()) +
                ", Target " + std::to_string(a["target"].get<int>()) + ", Lun " + std::to_string(a["lun"].get<int>()) +
                (unit["linuxAddress"].is_null() ? "" : " [" + Text(unit["linuxAddress"]) + "]") + ", " +
                (unit["identity"].is_null() ? "no identity" : Text(unit["identity"])) +
                ": not supported: " + Text(unit["reason"]) + "\n";
    }
    return text;
}

TEST_F(CliJson, ListDocumentSaysWhatTheTextSaysForEveryDemoDrive)
{
    const fs::path set = Demo();
    const Outcome text = Run("list", set);
    const Outcome json = Run("list --json", set);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(json.status, 0) << json.err;
    const Json document = Document(json, "list");
    ASSERT_FALSE(document.is_discarded());
    ASSERT_EQ(document["devices"].size(), std::size_t(kDemoDrives));
    // Rebuilding the whole text from the document and comparing it byte for byte checks every
    // field the text shows, for all seven drives at once.
    EXPECT_EQ(ListTextFrom(document), text.out);
    // Device 1 of the demo is the DDS4 drive; its raw fields are checked beyond what the text
    // shows.
    const Json& dds4 = document["devices"][1];
    EXPECT_EQ(dds4["vendor"], "BELMARK");
    EXPECT_EQ(dds4["product"], "QDK53 DDS4 DAT");
    EXPECT_EQ(dds4["serial"], "DS41234");
    EXPECT_EQ(dds4["family"], "DDS4");
    EXPECT_EQ(dds4["address"]["target"], 4);
    EXPECT_TRUE(document["devices"][3]["address"].is_null()) << "the USB drive has no SCSI address";
}

// A blank line is one space; the first line of a transcript is the time of
// day, which may move on between the two runs.
TEST_F(CliJson, RunDocumentCarriesTheTranscriptVerdictAndStatusOfEveryDemoDrive)
{
    const fs::path set = Demo();
    for (int drive = 0; drive < kDemoDrives; ++drive) {
        SCOPED_TRACE("drive " + std::to_string(drive));
        // Three runs per drive: plain text, --json placed before the action, which must be refused
        // with status 2, and --json after it, whose document is compared with the text.
        const std::string args = "run --device " + std::to_string(drive) + " 'compstatus;'";
        const Outcome text = Run(args, set);
        const Outcome json = Run("--json " + args, set);
        const Json document = Document(Run(args + " --json", set), "run");
        ASSERT_FALSE(document.is_discarded());
        EXPECT_EQ(json.status, 2) << "--json belongs after the action";
        std::vector<std::string> lines = Lines(text.out);
        std::vector<std::string> jsonLines = document["lines"].get<std::vector<std::string>>();
        ASSERT_FALSE(lines.empty());
        // Line counts must agree, but the first line is left out of the content comparison.
        ASSERT_EQ(lines.size(), jsonLines.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
                  std::vector<std::string>(jsonLines.begin() + 1, jsonLines.end()));
        EXPECT_EQ(document["exitStatus"], text.status);
        EXPECT_EQ(document["verdict"], text.status == 0 ? "passed" : "failed");
        EXPECT_EQ(document["device"]["index"], drive);
        EXPECT_EQ(document["word"], "compstatus");
        // Only when the transcript states the compression setting must the document carry it, and
        // with the same value.
        const bool on = text.out.find("Compression currently enabled.") != std::string::npos;
        const bool off = text.out.find("Compression currently disabled.") != std::string::npos;
        if (on || off) {
            EXPECT_EQ(document["figures"]["compression"], on);
        }
        EXPECT_FALSE(document["interrupted"].get<bool>());
    }
}

// One run whose document must report exactly the given figures, against a one-drive set built by
// OneDrive.
struct FigureCase {
    const char* name;
    std::string set;
    std::string command;  // "@" stands for the test's folder
    // Compared by size and by each entry, so a document holding a figure not listed here fails.
    Json figures;         // every figure the document must hold, exactly
    int status;
};

// The Travan rate is 100 × 20 / 2068, about 0.967 percent, under its 1.25 limit, so that case
// passes. A write stopped by the drive must leave the figures object empty, and the upgrade case
// reads the image the test writes into its folder.
const FigureCase kFigureCases[] = {
    {"TapeTestMegabytesAndErrors",
     OneDrive("lto2", ""),
     "rwtest;-ts:5;-e;",
     {{"mbWritten", 5}, {"mbRead", 5}, {"errors", 0}, {"errorLimit", 0}},
     0},
    {"FailedVerdictKeepsItsFigures",
     OneDrive("lto2", "error-rate 03:0006 = 2\n"),
     "rwtest;-ts:5;-e;",
     {{"mbWritten", 5}, {"mbRead", 5}, {"errors", 10}, {"errorLimit", 0}},
     1},
    {"CompressionTest",
     OneDrive("dds4", "error-rate 03:8008 = 3\n"),
     "ctest;-ts:5;-e;",
     {{"compression", true}, {"mbWritten", 5}, {"mbRead", 5}, {"errors", 15}, {"errorLimit", 11740}},
     0},
    {"TravanRate",
     OneDrive("travan40", "error-rate 03:0000 = 20\n"),
     "rwtest;-ts:1;-e;",
     {{"mbWritten", 5}, {"mbRead", 5}, {"errorRatePercent", 100.0 * 20 / (20 + 2048)}, {"errorRateLimitPercent", 1.25}},
     0},
    {"WriteStoppedByTheDrive", OneDrive("lto2", "fault = write sense 03/0C/00 after 3\n"), "rwtest;-ts:5;", {}, 1},
    {"DisableCompression", OneDrive("lto2", ""), "disablecomp;", {{"compression", false}}, 0},
    {"FirmwareBeforeAndAfter",
     OneDrive("dat72", ""),
     "upgrade;-f:@/xa070000.bin;",
     {{"firmwareBefore", "A0600412"}, {"firmwareAfter", "A0700412"}},
     0},
};

// Lets GoogleTest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FigureCase& c, std::ostream* out) { *out << c.name; }

class RunFigures : public CliJson, public testing::WithParamInterface<FigureCase> {};

TEST_P(RunFigures, AreTheOnesTheTranscriptStates)
{
    const FigureCase& c = GetParam();
    // Written for every case so that the upgrade case's path exists when "@" is replaced.
    DownloadImage(folder / "xa070000.bin");
    std::string command = c.command;
    // Only the first "@" is replaced, which is all any case uses.
    if (const std::size_t at = command.find('@'); at != std::string::npos) {
        command.replace(at, 1, folder.string());
    }
    // --yes is needed because tape tests and upgrades are refused unconfirmed.
    const Outcome result = Run("run --yes --json " + Quote(command), WriteSet(c.set));
    const Json document = Document(result, "run");
    ASSERT_FALSE(document.is_discarded()) << result.out;
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(document["exitStatus"], c.status);
    const Json& figures = document["figures"];
    // With the sizes equal, every expected figure having a match means the document holds no other
    // figure.
    ASSERT_EQ(figures.size(), c.figures.size()) << figures.dump();
    for (const auto& [name, value] : c.figures.items()) {
        // Rates are compared within a tolerance; counts, booleans and strings must be equal
        // exactly.
        if (value.is_number_float()) {
            EXPECT_NEAR(figures[name].get<double>(), value.get<double>(), 1e-9) << name;
        } else {
            EXPECT_EQ(figures[name], value) << name;
        }
    }
    // With -e the transcript states the same figures in its verdict line.
    std::string verdict;
    // The text uses two spaces between the sentences; with a limit of 11740 and 15 errors the line
    // is "Max allowed errors: 11740.  Actual errors: 15.".
    if (figures.contains("errorLimit")) {
        verdict = "Max allowed errors: " + figures["errorLimit"].dump() +
                  ".  Actual errors: " + figures["errors"].dump() + ".";
    } else if (figures.contains("errorRatePercent")) {
        // Rates are printed to three places: the Travan case gives "Max allowed error rate:
        // 1.250%.  Actual error rate: 0.967%.".
        char line[128];
        std::snprintf(line, sizeof line, "Max allowed error rate: %0.3f%%.  Actual error rate: %0.3f%%.",
                      figures["errorRateLimitPercent"].get<double>(), figures["errorRatePercent"].get<double>());
        verdict = line;
    }
    // Cases with neither an error limit nor a rate, such as compression or firmware, have no
    // verdict line to look for.
    if (!verdict.empty()) {
        const auto lines = document["lines"].get<std::vector<std::string>>();
        EXPECT_NE(std::find(lines.begin(), lines.end(), verdict), lines.end()) << verdict;
    }
}

// Names each instance after its case so failures and filters read by name.
INSTANTIATE_TEST_SUITE_P(Operations, RunFigures, testing::ValuesIn(kFigureCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The text of health, made again from the document's fields.
std::vector<std::string> HealthTextFrom(const Json& entry)
{
    const Json& drive = entry["device"];
    const std::string number = std::to_string(drive["index"].get<int>()) + ": ";
    // A drive that could not be opened has no health object and gives one line saying it was not
    // checked and why.
    if (entry["health"].is_null()) {
        return {number + Text(drive["className"]) +
                (drive["inUse"].get<bool>() ? " is in use by another program; not checked"
                                            : " cannot be opened (access denied); not checked")};
    }
    const Json& health = entry["health"];
    // Each state reads yes, no, or unknown when the field is null.
    auto state = [](const Json& value) { return value.is_null() ? "unknown" : (value.get<bool>() ? "yes" : "no"); };
    std::vector<std::string> lines = {number + Text(drive["caption"]),
                                      std::string("   Medium loaded: ") + state(health["mediumLoaded"]),
                                      std::string("   Write protected: ") + state(health["writeProtected"]),
                                      std::string("   Cleaning requested: ") + state(health["cleaningRequested"])};
    const Json& flags = health["tapeAlert"]["flags"];
    // The TapeAlert summary appears only when the page was read, with "flag" for exactly one and
    // "flags" otherwise; flags found are then listed one per line.
    if (health["tapeAlert"]["read"].get<bool>()) {
        lines.push_back("   TapeAlert (log page 2Eh): " +
                        (flags.empty()
                             ? std::string("no flag set")
                             : std::to_string(flags.size()) + (flags.size() == 1 ? " flag set" : " flags set")));
    }
    for (const Json& flag : flags) {
        lines.push_back("     Flag " + std::to_string(flag["number"].get<int>()) + ", " + Text(flag["name"]) + " (" +
                        Text(flag["severity"]) + "): " + Text(flag["action"]));
    }
    std::string missing, unread;
    // A page that was read adds nothing here; an unread page goes to the offered-but-unreadable
    // list if the drive offered it, otherwise to the not-offered list, with a comma before every
    // entry after the first.
    auto note = [&](const std::string& page, const std::string& title, const Json& offered, const Json& read) {
        if (!read.get<bool>()) {
            (offered.get<bool>() ? unread : missing) +=
                std::string((offered.get<bool>() ? unread : missing).empty() ? "" : ", ") + "log page " + page + "h (" +
                title + ")";
        }
    };
    // TapeAlert is noted first, then the counter pages in document order, which fixes the order of
    // names in both lists.
    note("2E", "TapeAlert", health["tapeAlert"]["offered"], health["tapeAlert"]["read"]);
    for (const Json& page : health["counterPages"]) {
        note(Text(page["page"]), Text(page["title"]), page["offered"], page["read"]);
        // Unread pages have no counter section.
        if (!page["read"].get<bool>()) {
            continue;
        }
        lines.push_back("   " + Text(page["title"]) + " (log page " + Text(page["page"]) + "h):");
        for (const Json& counter : page["counters"]) {
            lines.push_back("     " + Text(counter["name"]) + ": " +
                            std::to_string(counter["value"].get<std::uint64_t>()));
        }
    }
    if (!missing.empty()) {
        lines.push_back("   Not offered by the drive: " + missing);
    }
    if (!unread.empty()) {
        lines.push_back("   Offered but not readable: " + unread);
    }
    // Any status other than "attention" prints as good.
    lines.push_back(std::string("   Health: ") + (health["status"] == "attention" ? "attention needed" : "good"));
    return lines;
}

TEST_F(CliJson, HealthDocumentSaysWhatTheTextSaysForEveryDemoDrive)
{
    const fs::path set = Demo();
    for (int drive = 0; drive < kDemoDrives; ++drive) {
        SCOPED_TRACE("drive " + std::to_string(drive));
        const std::string args = "health --device " + std::to_string(drive);
        const Outcome text = Run(args, set);
        const Outcome json = Run(args + " --json", set);
        const Json document = Document(json, "health");
        ASSERT_FALSE(document.is_discarded());
        ASSERT_EQ(document["drives"].size(), 1u);
        EXPECT_EQ(HealthTextFrom(document["drives"][0]), Lines(text.out));
        EXPECT_EQ(json.status, text.status);
        EXPECT_EQ(document["exitStatus"], text.status);
        // The demo's DDS4 drive asks for a cleaning; the others are well.
        EXPECT_EQ(text.status, drive == 1 ? 1 : 0) << text.out;
    }
    // Without --device every drive is checked; one needing attention makes the whole run exit 1.
    const Outcome all = Run("health --json", set);
    const Json document = Document(all, "health");
    EXPECT_EQ(all.status, 1) << "one drive of the set needs attention";
    EXPECT_EQ(document["drives"].size(), std::size_t(kDemoDrives));
}

// A set of one drive, the health exit status, and lines that must each appear somewhere in the
// text output, in any order.
struct HealthCase {
    const char* name;
    std::string set;
    int status;
    std::vector<std::string> lines;  // each a whole line of the text output
};

// The lines cover each way a drive reports: flags of each severity, a loader's flags, a missing
// tape, named counters, pages the drive does not offer, and pages it lists but fails to answer.
const HealthCase kHealthCases[] = {
    {"WarningAndCriticalFlags",
     OneDrive("lto2", "tapealert = 3, 20\n"),
     1,
     {"   Cleaning requested: yes", "   TapeAlert (log page 2Eh): 2 flags set",
      "     Flag 3, Hard error (warning): An error stopped the read or write operation. Retry it; if it fails again, "
      "see the other flags.",
      "     Flag 20, Clean now (critical): The drive needs cleaning: clean it with a cleaning cartridge now.",
      "   Health: attention needed"}},
    {"InformationOnlyIsHealthy",
     OneDrive("lto2", "tapealert = 19\n"),
     0,
     {"   Cleaning requested: no",
      "     Flag 19, Nearing media life (information): The tape is nearing the end of its "
      "life. Plan to replace it.",
      "   Health: good"}},
    {"PeriodicCleaning", OneDrive("dat72", "tapealert = 21\n"), 1, {"   Cleaning requested: yes"}},
    {"UnassignedFlagCountsAsWarning",
     OneDrive("lto2", "tapealert = 45\n"),
     1,
     {"     Flag 45, Unassigned flag 45 (warning): The drive set a flag without a standard meaning; see the drive's "
      "documentation."}},
    {"NoTape", OneDrive("lto2", "medium = absent\n"), 0, {"   Medium loaded: no", "   Write protected: unknown"}},
    {"WriteProtectedTape",
     OneDrive("lto1", "write-protect = yes\n"),
     0,
     {"   Medium loaded: yes", "   Write protected: yes"}},
    {"CountersByName",
     OneDrive("lto2", "counter 03:0006 = 7\ncounter 02:0003 = 2\n"),
     0,
     {"   Read error counters (log page 03h):", "     Total uncorrected errors: 7", "     Total errors corrected: 2"}},
    {"DriveWithoutTapeAlert",
     OneDrive("travan40", ""),
     0,
     {"   Cleaning requested: unknown",
      "   Not offered by the drive: log page 2Eh (TapeAlert), log page 0Ch (Sequential-access device counters), log "
      "page 14h (Device statistics)"}},
    {"LoaderFlagsAreTheLibrarys",
     OneDrive("ltoloader", "tapealert = 2\n"),
     1,
     {"   Medium loaded: unknown",
      "     Flag 2, Loader flag 2 (warning): A loader's own flag: see the loader's documentation for its meaning."}},
    {"ListedPagesThatDoNotAnswer",
     OneDrive("lto2", "fault = log-sense status 08 times always after 1\n"),
     0,
     {"   Cleaning requested: unknown", "   Not offered by the drive: log page 14h (Device statistics)",
      "   Offered but not readable: log page 2Eh (TapeAlert), log page 02h (Write error counters), log page 03h (Read "
      "error counters), log page 0Ch (Sequential-access device counters)"}},
    {"NoDirectoryEveryPageAsked",
     OneDrive("lto2", "fault = log-sense sense 05/24/00 times 1\ntapealert = 20\n"),
     1,
     {"     Flag 20, Clean now (critical): The drive needs cleaning: clean it with a cleaning cartridge now.",
      "   Not offered by the drive: log page 14h (Device statistics)"}},
};

void PrintTo(const HealthCase& c, std::ostream* out) { *out << c.name; }

class HealthReport : public CliJson, public testing::WithParamInterface<HealthCase> {};

TEST_P(HealthReport, NamesWhatTheDriveSays)
{
    // The text must contain each expected line, and the JSON document must then rebuild that same
    // text exactly.
    const HealthCase& c = GetParam();
    const fs::path set = WriteSet(c.set);
    const Outcome result = Run("health", set);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    for (const std::string& line : c.lines) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\nin:\n" << result.out;
    }
    const Outcome json = Run("health --json", set);
    const Json document = Document(json, "health");
    ASSERT_FALSE(document.is_discarded());
    EXPECT_EQ(HealthTextFrom(document["drives"][0]), lines);
}

INSTANTIATE_TEST_SUITE_P(Drives, HealthReport, testing::ValuesIn(kHealthCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CliJson, HealthReadsNothingThatChangesTheDrive)
{
    // One critical flag and one counter, so health exits 1 and prints the counter.
    const fs::path set = WriteSet(OneDrive("lto2", "tapealert = 20\ncounter 03:0006 = 7\n"));
    ASSERT_EQ(Run("health", set).status, 1);
    const Outcome again = Run("health", set);
    // A second run must find the same flag and counter, so the first run changed nothing the drive
    // reports.
    EXPECT_EQ(again.status, 1) << "the flag is still set: health sent no LOG SELECT";
    EXPECT_NE(again.out.find("     Total uncorrected errors: 7\n"), std::string::npos) << again.out;
}

// One refused or driveless invocation, the set it runs on, its exit status, and how standard error
// must begin.
struct RefusalCase {
    const char* args;
    const char* set;  // "demo" or a set without a supported drive
    int status;
    const char* err;  // the start of standard error's line, or "" when only the status counts
};

// The first four are usage errors on the demo set, with status 2; the last three run on a set
// whose only unit is unsupported and exit 3.
const RefusalCase kRefusalCases[] = {
    {"health --device 9", "demo", 2, "quellan-cli: "},
    {"health --device", "demo", 2, "quellan-cli: --device needs a drive"},
    {"health --verbose", "demo", 2, "quellan-cli: health does not take --verbose"},
    {"list --device 0", "demo", 2, "quellan-cli: list does not take --device"},
    {"health", "none", 3, ""},
    {"health --json", "none", 3, ""},
    {"list --json", "none", 3, ""},
};

TEST_F(CliJson, RefusalsAndNoDeviceKeepTheirStatusAndStandardOutputClean)
{
    const fs::path demo = Demo();
    // Its only unit is unsupported, so no drive is found.
    const fs::path none = WriteSet("[port 0]\ndriver = aic78xx\n\n[unit 0:0:1:0]\npersonality = other-maker\n");
    for (const RefusalCase& c : kRefusalCases) {
        SCOPED_TRACE(c.args);
        const Outcome result = Run(c.args, std::string(c.set) == "demo" ? demo : none);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        // An empty err matches any standard error, leaving only the status to be checked.
        EXPECT_EQ(result.err.substr(0, std::string(c.err).size()), c.err);
        const bool json = std::string(c.args).find("--json") != std::string::npos;
        if (json) {
            // The no-devices text goes to standard error; standard output holds the empty document.
            const Json document = Document(result, std::string(c.args).substr(0, 4) == "list" ? "list" : "health");
            EXPECT_FALSE(document.is_discarded());
            EXPECT_NE(result.err.find("No supported tape devices were found"), std::string::npos) << result.err;
        } else if (c.status == 2) {
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST_F(CliJson, ValidatorRejectsADocumentThatBreaksItsSchema)
{
    const fs::path set = Demo();
    const Outcome list = Run("list --json", set);
    ASSERT_EQ(list.status, 0);
    Json document = Json::parse(list.out);
    // Device 0 of the demo opens, so removing its serial must make the document break the list
    // schema.
    document["devices"][0].erase("serial");
    const fs::path path = folder / "broken.json";
    std::ofstream(path) << document.dump();
    const std::string validate = std::string(QF_SCHEMA_PYTHON) + " " + Quote(QF_JSON_VALIDATOR) + " " +
                                 Quote(QF_SCHEMA_DIR) + " list " + Quote(path.string()) + " 2>/dev/null";
    const int raw = std::system(validate.c_str());
    // The validator must exit 1 here, showing it does reject documents, so its exit 0 in the other
    // tests carries weight.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << "an opened drive without its serial field is invalid";
}

}  // namespace

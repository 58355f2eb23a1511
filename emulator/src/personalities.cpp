// The emulated models. Each is data: identity, pages, buffers and timings.
#include "emulator/personality.h"

#include <algorithm>

namespace emu {
namespace {

// Used as a counter rate per MiB, this makes a counter go up by one for each byte moved, because
// recordTransfer multiplies the rate by bytes / 1048576.
constexpr double kBytesPerMb = 1048576.0;

// Pads the changeable mask with zeros to the page's length. MODE SELECT can then index both alike,
// and every byte the mask does not name stays fixed.
ModePage page(std::vector<std::uint8_t> current, std::vector<std::uint8_t> changeable)
{
    changeable.resize(current.size(), 0);
    return {std::move(current), std::move(changeable)};
}

// Data compression: DCE (byte 2 bit 7) is the switch, DCC says the drive can compress.
ModePage compressionPage(bool on)
{
    // Byte 0 gives page code 0Fh under the 3Fh mask findPage applies. Byte 1 (0Eh) makes a 16-byte
    // page, the size MODE SELECT requires. Only bit 7 of bytes 2 and 3 may change, and the
    // constructor and compression() use bit 7 of byte 2.
    return page({0x8F, 0x0E, std::uint8_t(on ? 0xC0 : 0x40), 0x80, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0},
                {0, 0, 0x80, 0x80});
}

ModePage deviceConfigurationPage()
{
    // Page 10h, 16 bytes long; only byte 14 is changeable, in all eight bits.
    return page({0x90, 0x0E, 0, 0, 0, 0, 0, 0, 0x40, 0x18, 0, 0, 0, 0, 0x01, 0},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF});
}

// Page 01h of 12 bytes; its mask lets bits 2 and 5 of byte 2 change.
ModePage errorRecoveryPage() { return page({0x81, 0x0A, 0x20, 0x03, 0, 0, 0, 0, 0x03, 0, 0, 0}, {0, 0, 0x24}); }

// Load behaviour: byte 5, bits 0-2 (0 load, 1 hold, 2 do not load).
ModePage loadPage() { return page({0x8A, 0x0A, 0x02, 0, 0, 0x00, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0x07}); }

// Vendor drive settings: byte 7 is the compression-control default.
ModePage driveSettingsPage()
{
    // Page 21h; bits 0-1 of byte 7 are changeable, and that byte is what saved() reports as
    // compression-control.
    return page({0xA1, 0x0E, 0, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0x03});
}

// Medium types: byte 4 bit 0 is set for a tape the drive can read but not write.
ModePage mediumTypesPage() { return page({0x2A, 0x0E, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}); }

// Counters default to 4 bytes, and appendBigEndian cuts larger values down to that width.
LogParameter counter(std::uint16_t code, std::uint8_t length = 4) { return {code, length, LogValue::Counter}; }

// Full 8-byte counters, going up by one per byte written or read.
LogParameter bytesWritten(std::uint16_t code) { return {code, 8, LogValue::Counter, kBytesPerMb, 0}; }
LogParameter bytesRead(std::uint16_t code) { return {code, 8, LogValue::Counter, 0, kBytesPerMb}; }

// Standard error-counter page (02h write, 03h read): parameters 0-6, 5 = bytes processed.
LogPage errorCounterPage(std::uint8_t code, std::vector<LogParameter> extra = {})
{
    // Parameter 5 follows the direction of the page: on 02h it grows with writes, on any other
    // code with reads. Extra parameters go after parameter 6.
    LogPage p{code, {counter(0), counter(1), counter(2), counter(3), counter(4),
                     code == 0x02 ? bytesWritten(5) : bytesRead(5), counter(6)}};
    p.parameters.insert(p.parameters.end(), extra.begin(), extra.end());
    return p;
}

LogPage sequentialAccessPage()
{
    // Parameters 0 and 1 both grow with writes, and 2 and 3 with reads.
    return {0x0C, {bytesWritten(0), bytesWritten(1), bytesRead(2), bytesRead(3)}};
}

// TapeAlert: one 1-byte flag per parameter, 0001h to 0040h, as the standard page holds them.
LogPage tapeAlertPage()
{
    // Sixty-four one-byte counters, codes 1 to 64. They have no rates, so only LOG SELECT or the
    // configuration moves them.
    LogPage p{0x2E, {}};
    for (std::uint16_t flag = 1; flag <= 64; ++flag)
        p.parameters.push_back(counter(flag, 1));
    return p;
}

// Firmware revision details: bytes 5-8 the revision, then a build text.
VpdPage datFirmwarePage(std::uint16_t buildOffset, std::string build, std::string oem)
{
    // A 92-byte page C0h whose fields are texts at byte offsets. "{revision}" sits at 5, the build
    // text at buildOffset (19 for most DAT models, 17 for dds3), and the OEM text at 36.
    return {0xC0, 92, {{5, "{revision}"}, {buildOffset, std::move(build)}, {36, std::move(oem)}}};
}

// Both LTO pages are 60 bytes long. C0h holds the OEM text at 20 and "{revision}" at 30; C1h holds
// the build text at 30.
VpdPage ltoFirmwarePage(std::string oem) { return {0xC0, 60, {{20, std::move(oem)}, {30, "{revision}"}}}; }
VpdPage ltoBuildPage(std::string build) { return {0xC1, 60, {{30, std::move(build)}}}; }

// What the models of one kind share; the model's row adds the rest.
Personality travanKind(bool compression)
{
    // When present, the compression page goes ahead of the medium types page and starts switched
    // off.
    Personality p;
    p.densityCode = 0x46;
    p.blockLength = 512;
    p.maxRecordLength = 0xFFFF;
    p.hasCompression = compression;
    p.modePages = {mediumTypesPage()};
    if (compression)
        p.modePages.insert(p.modePages.begin(), compressionPage(false));
    p.logPages = {errorCounterPage(0x02), errorCounterPage(0x03)};
    p.eepromSize = 8192;
    p.loadMs = 2000;
    p.retensionMs = 8000;
    p.selfTestMs = 2000;
    return p;
}

Personality datKind()
{
    // Every DAT model compresses and starts with compression switched on. Its read error page
    // gains counter 8008h after the standard seven.
    Personality p;
    p.densityCode = 0x26;
    p.vpdPages = {datFirmwarePage(19, "0412", "01")};
    p.modePages = {compressionPage(true), deviceConfigurationPage()};
    p.hasCompression = true;
    p.logPages = {errorCounterPage(0x02), errorCounterPage(0x03, {counter(0x8008)}), sequentialAccessPage(),
                  tapeAlertPage()};
    p.eepromSize = 8192;
    p.traceSize = 40000;
    p.loadMs = 3000;
    p.selfTestMs = 3000;
    return p;
}

Personality ltoKind(std::string build, std::string oem, std::vector<std::uint8_t> speeds)
{
    // The page order is load, compression, device configuration, then drive settings. The speeds
    // list lets MODE SELECT change speed and adds the speed entry to saved().
    Personality p;
    p.densityCode = 0x40;
    p.vpdPages = {ltoFirmwarePage(std::move(oem)), ltoBuildPage(std::move(build))};
    p.modePages = {loadPage(), compressionPage(true), deviceConfigurationPage(), driveSettingsPage()};
    p.hasCompression = true;
    p.speeds = std::move(speeds);
    p.logPages = {errorCounterPage(0x02), errorCounterPage(0x03), sequentialAccessPage(), tapeAlertPage()};
    p.canPark = true;
    p.eepromSize = 8192;
    p.cartridgeMemorySize = 4096;
    p.traceSize = 50000;
    p.loadMs = 4000;
    p.selfTestMs = 5000;
    return p;
}

Personality loaderKind()
{
    // Peripheral device type 08h is a medium changer in the SCSI standard. Loaders have no mode
    // pages, and TapeAlert is their only log page.
    Personality p;
    p.deviceType = 0x08;
    // Bytes 36-43: robotics and controller revisions; byte 55 bit 0: bar-code scanner.
    p.inquiryFields = {{36, "0102"}, {40, "0007"}, {55, std::string(1, '\x01')}};
    p.logPages = {tapeAlertPage()};
    p.selfTestMs = 8000;
    return p;
}

enum class Kind { Travan, Dat, Lto, Loader };

// One emulated model: its kind, identity, size and firmware layout, and what
// sets it apart from the other models of its kind.
struct Model {
    Kind kind;
    const char* key;
    const char* summary;
    const char* vendor;
    const char* product;
    const char* revision;
    const char* serial;
    std::uint32_t capacityMb = 0;
    FirmwareLayout firmware;
    bool compression = true;  // read for Travan drives; the other tape kinds always compress
    // LTO drives: the build and OEM texts of the firmware pages, and the valid speeds.
    const char* build = "";
    const char* oem = "";
    std::vector<std::uint8_t> speeds = {};
    void (*particular)(Personality&) = nullptr;  // what no column says
};

// The kind sets the defaults, and the row then fills in identity, capacity and firmware.
// particular runs last, so it can overwrite anything either set, as travan40 does with its pages.
Personality fromModel(const Model& m)
{
    Personality p;
    switch (m.kind) {
    case Kind::Travan: p = travanKind(m.compression); break;
    case Kind::Dat: p = datKind(); break;
    case Kind::Lto: p = ltoKind(m.build, m.oem, m.speeds); break;
    case Kind::Loader: p = loaderKind(); break;
    }
    p.key = m.key;
    p.summary = m.summary;
    p.vendor = m.vendor;
    p.product = m.product;
    p.revision = m.revision;
    p.serial = m.serial;
    p.capacityMb = m.capacityMb;
    p.firmware = m.firmware;
    if (m.particular)
        m.particular(p);
    return p;
}

// GCC 12 at -O3 (the Windows build) takes the strings of the table for possibly
// uninitialised on the path that would unwind a half-built table, and says so
// inside <string>; every element is initialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
std::vector<Personality> buildAll()
{
    // Each row names its fields, so any left out keep the Model defaults: compression on, no
    // build, OEM text or speeds, and no particular. findPersonality returns the first row with a
    // key, so a row repeating an earlier key could not be reached.
    const Model models[] = {
        {.kind = Kind::Travan,
         .key = "travan8g",
         .summary = "Travan 8 GB SCSI drive",
         .vendor = "BELMARK",
         .product = "HLK5000N",
         .revision = "4.10",
         .serial = "HT4A0012",
         .capacityMb = 4096,
         .firmware = {.imageKey = "TR8", .capacity = 1u << 20, .restartMs = 12000}},
        {.kind = Kind::Travan,
         .key = "travan8g-atapi",
         .summary = "Travan 8 GB IDE/ATAPI drive without vital product data",
         .vendor = "BELMARK",
         .product = "HLK5000A",
         .revision = "5.00",
         .serial = "HT5A0040",
         .capacityMb = 4096,
         .firmware = {.imageKey = "TR8A", .capacity = 1u << 20, .restartMs = 12000},
         .compression = false,
         .particular = [](Personality& p) { p.hasVpd = false; }},
        {.kind = Kind::Travan,
         .key = "travan20g",
         .summary = "Travan 20 GB SCSI drive",
         .vendor = "BELMARK",
         .product = "HLK30000N",
         .revision = "7.02",
         .serial = "HT7B0107",
         .capacityMb = 10240,
         .firmware = {.imageKey = "TR20", .capacity = 1u << 20, .restartMs = 12000}},
        {.kind = Kind::Travan,
         .key = "travan40",
         .summary = "Travan 40 IDE/ATAPI drive",
         .vendor = "BELMARK",
         .product = "HLK7702A",
         .revision = "3B12",
         .serial = "TA0412345678",
         .capacityMb = 20480,
         .firmware = {.imageKey = "TR40", .capacity = 1u << 20, .restartMs = 18000},
         .compression = false,
         .particular =
             [](Personality& p) {
                 // Write protection is read from page 01h; the medium type (95h: writable) from the header.
                 p.modePages = {errorRecoveryPage(), mediumTypesPage()};
                 // handleModeSense reports 95h with a writable cartridge in the drive and 93h with
                 // a read-only one.
                 p.mediumType = 0x95;
                 p.mediumTypeReadOnly = 0x93;
                 // The build text sits at offset 19, as it does for the DAT models.
                 p.vpdPages = {datFirmwarePage(19, "0305", "03")};
                 // Page 03h: parameter 0 counts errors, parameter 1 the blocks read (512 bytes).
                 p.logPages = {errorCounterPage(0x02),
                               {0x03, {counter(0), {1, 4, LogValue::Counter, 0, kBytesPerMb / 512}}},
                               {0x33, {{0, 12, LogValue::Serial}, counter(1), counter(2)}}};
                 // Extended identity: inquiry byte 41 and page DCh.
                 p.inquiryFields = {{41, std::string(1, '\x17')}};
                 // Page DCh is added after C0h, with one text field at byte 8 of a 40-byte page.
                 // On page 33h, the serial parameter is 12 bytes, the length of this model's
                 // serial. The blocks-read rate above comes to 2048 per MiB, so a 4096-byte read
                 // adds 8.
                 p.vpdPages.push_back({0xDC, 40, {{8, "BELMARK TRAVAN 40 ATAPI "}}});
             }},
        {.kind = Kind::Dat,
         .key = "dds3",
         .summary = "DDS3 DAT drive",
         .vendor = "BELMARK",
         .product = "QDK52 DDS3 DAT",
         .revision = "7130",
         .serial = "DS31234",
         .capacityMb = 12288,
         .firmware = {.imageKey = "DDS3", .base = 0x100000, .capacity = 2u << 20, .restartMs = 12000},
         .particular =
             [](Personality& p) {
                 // For dds3 the build text sits at offset 17 instead of 19.
                 p.vpdPages = {datFirmwarePage(17, "0211", "01")};
                 // Sets the trace size to 0 for this model, overriding the 40000 the DAT kind
                 // gives.
                 p.traceSize = 0;
             }},
        {.kind = Kind::Dat,
         .key = "dds4",
         .summary = "DDS4 DAT drive",
         .vendor = "BELMARK",
         .product = "QDK53 DDS4 DAT",
         .revision = "9028",
         .serial = "DS41234",
         .capacityMb = 20480,
         .firmware = {.imageKey = "DDS4", .capacity = 2u << 20, .restartMs = 12000},
         .particular =
             [](Personality& p) {
                 // MODE SELECT accepts these densities besides the model's own 26h, and a density
                 // of 0 keeps the current one.
                 p.otherDensities = {0x24, 0x25};
             }},  // DDS2, DDS3
        {.kind = Kind::Dat,
         .key = "dat72",
         .summary = "DAT 72 drive",
         .vendor = "BELMARK",
         .product = "DAT72 QDK73",
         .revision = "A060",
         .serial = "DT71234",
         .capacityMb = 36864,
         .firmware = {.imageKey = "DAT72", .capacity = 2u << 20, .restartMs = 12000}},
        {.kind = Kind::Lto,
         .key = "lto1",
         .summary = "first-generation LTO drive",
         .vendor = "BELMARK",
         .product = "ULTRIUM 31857",
         .revision = "1250",
         .serial = "HU1A2B3C4D5E",
         .capacityMb = 102400,
         .firmware = {.imageKey = "LTO1", .capacity = 4u << 20, .restartMs = 12000},
         .build = "2650-000",
         .oem = "00",
         .speeds = {0, 3, 4, 5, 6, 7}},
        {.kind = Kind::Lto,
         .key = "lto2",
         .summary = "second-generation LTO drive",
         .vendor = "ORVANDEL",
         .product = "ULTRIUM 2-SCSI",
         .revision = "1380",
         .serial = "HU2B3C4D5E6F",
         .capacityMb = 204800,
         .firmware = {.imageKey = "LTO2", .capacity = 4u << 20, .restartMs = 90000},
         .build = "3120-079",
         .oem = "79",
         .speeds = {0, 2, 3, 4, 5, 6, 7},
         .particular =
             [](Personality& p) {
                 // Sets inquiry byte 41 as travan40 does, and adds a 40-byte page DCh holding an
                 // identity text at byte 8.
                 p.inquiryFields = {{41, std::string(1, '\x17')}};
                 p.vpdPages.push_back({0xDC, 40, {{8, "ORVANDELULTRIUM 2 FH    "}}});
             }},
        {.kind = Kind::Loader,
         .key = "ltoloader",
         .summary = "first-generation LTO autoloader",
         .vendor = "BELMARK",
         .product = "LTO VD573",
         .revision = "0051",
         .serial = "LL10012345",
         .firmware = {.imageKey = "LDR1", .capacity = 2u << 20, .restartMs = 20000}},
        {.kind = Kind::Loader,
         .key = "lto2loader",
         .summary = "LTO2 autoloader",
         .vendor = "ORVANDEL",
         .product = "LTO2 RMV4700",
         .revision = "0051",
         .serial = "LL20012345",
         .firmware = {.imageKey = "LDR2", .capacity = 2u << 20, .restartMs = 20000}},

        // Near misses that the diagnostics must turn away.
        {.kind = Kind::Dat,
         .key = "dds-unsupported",
         .summary = "DAT drive with a firmware generation the diagnostics do not support",
         .vendor = "BELMARK",
         .product = "QDK53 DDS4 DAT",
         .revision = "B100",
         .serial = "DS49999",
         .capacityMb = 20480,
         .firmware = {.imageKey = "DDS4", .capacity = 2u << 20, .restartMs = 12000}},
        {.kind = Kind::Loader,
         .key = "dat-autoloader",
         .summary = "DAT autoloader (changer of DAT drives)",
         .vendor = "BELMARK",
         .product = "DAT AUTOLOADER",
         .revision = "0051",
         .serial = "DA10012345",
         .firmware = {.imageKey = "DATL", .capacity = 2u << 20, .restartMs = 20000}},
        {.kind = Kind::Dat,
         .key = "other-maker",
         .summary = "another maker's tape drive",
         .vendor = "QUANTUM",
         .product = "DLT8000",
         .revision = "V105",
         .serial = "PXB12345",
         .capacityMb = 40960,
         .firmware = {.imageKey = "DLT8", .capacity = 2u << 20, .restartMs = 12000}},

        // Other makers' drives and libraries that the update tool serves.
        {.kind = Kind::Lto,
         .key = "hp-ultrium",
         .summary = "another maker's LTO2 drive (firmware buffer 01h)",
         .vendor = "HP",
         .product = "Ultrium 2-SCSI",
         .revision = "F48D",
         .serial = "HPM0012345",
         .capacityMb = 204800,
         .firmware = {.imageKey = "HPU2", .capacity = 4u << 20, .restartMs = 30000, .bufferId = 0x01},
         .build = "F48D",
         .particular = [](Personality& p) { p.canPark = false; }},
        {.kind = Kind::Dat,
         .key = "exabyte-mammoth",
         .summary = "another maker's drive that saves firmware as it arrives (mode 07h)",
         .vendor = "EXABYTE",
         .product = "Mammoth2",
         .revision = "v07e",
         .serial = "EXB0012345",
         .capacityMb = 61440,
         .firmware = {.imageKey = "MAM2", .capacity = 2u << 20, .restartMs = 12000},
         .particular = [](Personality& p) { p.vpdPages.clear(); }},
        {.kind = Kind::Loader,
         .key = "hp-library",
         .summary = "another maker's tape library that takes firmware at one fixed offset",
         .vendor = "HP",
         .product = "MSL6000 Series",
         .revision = "0520",
         .serial = "HPL0012345",
         .firmware = {.imageKey = "HPLB",
                      .addressing = Addressing::Append,
                      .capacity = 4u << 20,
                      .restartMs = 60000,
                      .bufferId = 0x01}},
        {.kind = Kind::Loader,
         .key = "adic-faststor",
         .summary = "another maker's autoloader that takes its firmware in one transfer",
         .vendor = "ADIC",
         .product = "FastStor DLT",
         .revision = "0310",
         .serial = "ADC0012345",
         .firmware = {.imageKey = "FSTR", .capacity = 2u << 20, .restartMs = 20000}},

        // Drives whose firmware goes to a segment:offset address in buffer 20h, or
        // in data mode (02h) to a high offset.
        {.kind = Kind::Dat,
         .key = "lombard-dat",
         .summary = "another maker's DAT drive, firmware at segment:offset addresses",
         .vendor = "LOMBARD",
         .product = "61500 DDS2 DAT",
         .revision = "0100",
         .serial = "LMB0012345",
         .capacityMb = 8192,
         .firmware = {.imageKey = "LDAT",
                      .base = 0x20000000,
                      .addressing = Addressing::SegmentOffset,
                      .capacity = 1u << 20,
                      .restartMs = 15000},
         .particular =
             [](Personality& p) {
                 // This model has no VPD pages and a trace size of 0.
                 p.vpdPages.clear();
                 p.traceSize = 0;
             }},
        {.kind = Kind::Dat,
         .key = "ait2",
         .summary = "AIT-2 drive, firmware sent in data mode from offset 380000h",
         .vendor = "BELMARK",
         .product = "AIT-2",
         .revision = "0300",
         .serial = "AIT0012345",
         .capacityMb = 51200,
         .firmware = {.imageKey = "AIT2", .base = 0x380000, .capacity = 1u << 20, .restartMs = 15000},
         .particular = [](Personality& p) { p.densityCode = 0x31; }},
        {.kind = Kind::Loader,
         .key = "ibm-library",
         .summary = "another maker's library that takes every transfer with download and save",
         .vendor = "IBM",
         .product = "ULT3582-TL",
         .revision = "0450",
         .serial = "IBL0012345",
         .firmware = {.imageKey = "IBML", .capacity = 2u << 20, .restartMs = 20000, .saveWhenTransfersEnd = true}},
    };
    // Personalities are built in table order, which is the order personalities() hands them out.
    std::vector<Personality> all;
    for (const Model& model : models)
        all.push_back(fromModel(model));
    return all;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

std::span<const Personality> personalities()
{
    // The list is built once, on the first call, and kept for the program's life, so the spans and
    // pointers handed out stay valid.
    static const std::vector<Personality> all = buildAll();
    return all;
}

const Personality* findPersonality(std::string_view key)
{
    // Matches the key exactly, with case counting, and returns nullptr for an unknown key.
    auto all = personalities();
    auto it = std::find_if(all.begin(), all.end(), [key](const Personality& p) { return p.key == key; });
    return it == all.end() ? nullptr : &*it;
}

}  // namespace emu

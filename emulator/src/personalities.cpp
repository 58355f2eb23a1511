// The emulated models. Each is data: identity, pages, buffers and timings.
#include "emulator/personality.h"

#include <algorithm>

namespace emu {
namespace {

constexpr double kBytesPerMb = 1048576.0;

ModePage page(std::vector<std::uint8_t> current, std::vector<std::uint8_t> changeable)
{
    changeable.resize(current.size(), 0);
    return {std::move(current), std::move(changeable)};
}

// Data compression: DCE (byte 2 bit 7) is the switch, DCC says the drive can compress.
ModePage compressionPage(bool on)
{
    return page({0x8F, 0x0E, std::uint8_t(on ? 0xC0 : 0x40), 0x80, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0},
                {0, 0, 0x80, 0x80});
}

ModePage deviceConfigurationPage()
{
    return page({0x90, 0x0E, 0, 0, 0, 0, 0, 0, 0x40, 0x18, 0, 0, 0, 0, 0x01, 0},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF});
}

ModePage errorRecoveryPage() { return page({0x81, 0x0A, 0x20, 0x03, 0, 0, 0, 0, 0x03, 0, 0, 0}, {0, 0, 0x24}); }

// Load behaviour: byte 5, bits 0-2 (0 load, 1 hold, 2 do not load).
ModePage loadPage() { return page({0x8A, 0x0A, 0x02, 0, 0, 0x00, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0x07}); }

// Vendor drive settings: byte 7 is the compression-control default.
ModePage driveSettingsPage()
{
    return page({0xA1, 0x0E, 0, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0x03});
}

// Medium types: byte 4 bit 0 is set for a tape the drive can read but not write.
ModePage mediumTypesPage() { return page({0x2A, 0x0E, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}); }

LogParameter counter(std::uint16_t code, std::uint8_t length = 4) { return {code, length, LogValue::Counter}; }

LogParameter bytesWritten(std::uint16_t code) { return {code, 8, LogValue::Counter, kBytesPerMb, 0}; }
LogParameter bytesRead(std::uint16_t code) { return {code, 8, LogValue::Counter, 0, kBytesPerMb}; }

// Standard error-counter page (02h write, 03h read): parameters 0-6, 5 = bytes processed.
LogPage errorCounterPage(std::uint8_t code, std::vector<LogParameter> extra = {})
{
    LogPage p{code, {counter(0), counter(1), counter(2), counter(3), counter(4),
                     code == 0x02 ? bytesWritten(5) : bytesRead(5), counter(6)}};
    p.parameters.insert(p.parameters.end(), extra.begin(), extra.end());
    return p;
}

LogPage sequentialAccessPage()
{
    return {0x0C, {bytesWritten(0), bytesWritten(1), bytesRead(2), bytesRead(3)}};
}

// TapeAlert: one 1-byte flag per parameter, 0001h to 0040h, as the standard page holds them.
LogPage tapeAlertPage()
{
    LogPage p{0x2E, {}};
    for (std::uint16_t flag = 1; flag <= 64; ++flag)
        p.parameters.push_back(counter(flag, 1));
    return p;
}

// Firmware revision details: bytes 5-8 the revision, then a build text.
VpdPage datFirmwarePage(std::uint16_t buildOffset, std::string build, std::string oem)
{
    return {0xC0, 92, {{5, "{revision}"}, {buildOffset, std::move(build)}, {36, std::move(oem)}}};
}

VpdPage ltoFirmwarePage(std::string oem) { return {0xC0, 60, {{20, std::move(oem)}, {30, "{revision}"}}}; }
VpdPage ltoBuildPage(std::string build) { return {0xC1, 60, {{30, std::move(build)}}}; }

Personality travan(std::string key, std::string product, std::string revision, std::string serial,
                   std::uint32_t capacityMb, std::string imageKey, bool compression)
{
    Personality p;
    p.key = std::move(key);
    p.vendor = "BELMARK";
    p.product = std::move(product);
    p.revision = std::move(revision);
    p.serial = std::move(serial);
    p.densityCode = 0x46;
    p.blockLength = 512;
    p.maxRecordLength = 0xFFFF;
    p.hasCompression = compression;
    p.modePages = {mediumTypesPage()};
    if (compression)
        p.modePages.insert(p.modePages.begin(), compressionPage(false));
    p.logPages = {errorCounterPage(0x02), errorCounterPage(0x03)};
    p.capacityMb = capacityMb;
    p.eepromSize = 8192;
    p.firmware = {std::move(imageKey), 0, Addressing::Linear, 1u << 20, 12000};
    p.loadMs = 2000;
    p.retensionMs = 8000;
    p.selfTestMs = 2000;
    return p;
}

Personality dat(std::string key, std::string product, std::string revision, std::string serial,
                std::uint32_t capacityMb, std::string imageKey)
{
    Personality p;
    p.key = std::move(key);
    p.vendor = "BELMARK";
    p.product = std::move(product);
    p.revision = std::move(revision);
    p.serial = std::move(serial);
    p.densityCode = 0x26;
    p.vpdPages = {datFirmwarePage(19, "0412", "01")};
    p.modePages = {compressionPage(true), deviceConfigurationPage()};
    p.hasCompression = true;
    p.logPages = {errorCounterPage(0x02), errorCounterPage(0x03, {counter(0x8008)}), sequentialAccessPage(),
                  tapeAlertPage()};
    p.capacityMb = capacityMb;
    p.eepromSize = 8192;
    p.traceSize = 40000;
    p.firmware = {std::move(imageKey), 0, Addressing::Linear, 2u << 20, 12000};
    p.loadMs = 3000;
    p.selfTestMs = 3000;
    return p;
}

Personality lto(std::string key, std::string vendor, std::string product, std::string revision, std::string serial,
                std::uint32_t capacityMb, std::string build, std::string oem, std::vector<std::uint8_t> speeds)
{
    Personality p;
    p.key = std::move(key);
    p.vendor = std::move(vendor);
    p.product = std::move(product);
    p.revision = std::move(revision);
    p.serial = std::move(serial);
    p.densityCode = 0x40;
    p.vpdPages = {ltoFirmwarePage(std::move(oem)), ltoBuildPage(std::move(build))};
    p.modePages = {loadPage(), compressionPage(true), deviceConfigurationPage(), driveSettingsPage()};
    p.hasCompression = true;
    p.speeds = std::move(speeds);
    p.logPages = {errorCounterPage(0x02), errorCounterPage(0x03), sequentialAccessPage(), tapeAlertPage()};
    p.capacityMb = capacityMb;
    p.canPark = true;
    p.eepromSize = 8192;
    p.cartridgeMemorySize = 4096;
    p.traceSize = 50000;
    p.loadMs = 4000;
    p.selfTestMs = 5000;
    return p;
}

Personality loader(std::string key, std::string vendor, std::string product, std::string serial,
                   std::string imageKey)
{
    Personality p;
    p.key = std::move(key);
    p.deviceType = 0x08;
    p.vendor = std::move(vendor);
    p.product = std::move(product);
    p.revision = "0051";
    p.serial = std::move(serial);
    // Bytes 36-43: robotics and controller revisions; byte 55 bit 0: bar-code scanner.
    p.inquiryFields = {{36, "0102"}, {40, "0007"}, {55, std::string(1, '\x01')}};
    p.logPages = {tapeAlertPage()};
    p.firmware = {std::move(imageKey), 0, Addressing::Linear, 2u << 20, 20000};
    p.selfTestMs = 8000;
    return p;
}

std::vector<Personality> buildAll()
{
    std::vector<Personality> all;

    auto t8 = travan("travan8g", "HLK5000N", "4.10", "HT4A0012", 4096, "TR8", true);
    t8.summary = "Travan 8 GB SCSI drive";
    all.push_back(t8);

    auto t8a = travan("travan8g-atapi", "HLK5000A", "5.00", "HT5A0040", 4096, "TR8A", false);
    t8a.summary = "Travan 8 GB IDE/ATAPI drive without vital product data";
    t8a.hasVpd = false;
    all.push_back(t8a);

    auto t20 = travan("travan20g", "HLK30000N", "7.02", "HT7B0107", 10240, "TR20", true);
    t20.summary = "Travan 20 GB SCSI drive";
    all.push_back(t20);

    auto t40 = travan("travan40", "HLK7702A", "3B12", "TA0412345678", 20480, "TR40", false);
    t40.summary = "Travan 40 IDE/ATAPI drive";
    // Write protection is read from page 01h; the medium type (95h: writable) from the header.
    t40.modePages = {errorRecoveryPage(), mediumTypesPage()};
    t40.mediumType = 0x95;
    t40.mediumTypeReadOnly = 0x93;
    t40.vpdPages = {datFirmwarePage(19, "0305", "03")};
    // Page 03h: parameter 0 counts errors, parameter 1 the blocks read (512 bytes).
    t40.logPages = {errorCounterPage(0x02),
                    {0x03, {counter(0), {1, 4, LogValue::Counter, 0, kBytesPerMb / 512}}},
                    {0x33, {{0, 12, LogValue::Serial}, counter(1), counter(2)}}};
    // Extended identity: inquiry byte 41 and page DCh.
    t40.inquiryFields = {{41, std::string(1, '\x17')}};
    t40.vpdPages.push_back({0xDC, 40, {{8, "BELMARK TRAVAN 40 ATAPI "}}});
    t40.firmware.restartMs = 18000;
    all.push_back(t40);

    auto d3 = dat("dds3", "QDK52 DDS3 DAT", "7130", "DS31234", 12288, "DDS3");
    d3.summary = "DDS3 DAT drive";
    d3.vpdPages = {datFirmwarePage(17, "0211", "01")};
    d3.traceSize = 0;
    d3.firmware.base = 0x100000;
    all.push_back(d3);

    auto d4 = dat("dds4", "QDK53 DDS4 DAT", "9028", "DS41234", 20480, "DDS4");
    d4.summary = "DDS4 DAT drive";
    d4.otherDensities = {0x24, 0x25};  // DDS2, DDS3
    all.push_back(d4);

    auto d72 = dat("dat72", "DAT72 QDK73", "A060", "DT71234", 36864, "DAT72");
    d72.summary = "DAT 72 drive";
    all.push_back(d72);

    auto l1 = lto("lto1", "BELMARK", "ULTRIUM 31857", "1250", "HU1A2B3C4D5E", 102400, "2650-000", "00",
                  {0, 3, 4, 5, 6, 7});
    l1.summary = "first-generation LTO drive";
    l1.speed = 0;
    l1.firmware = {"LTO1", 0, Addressing::Linear, 4u << 20, 12000};
    all.push_back(l1);

    auto l2 = lto("lto2", "ORVANDEL", "ULTRIUM 2-SCSI", "1380", "HU2B3C4D5E6F", 204800, "3120-079", "79",
                  {0, 2, 3, 4, 5, 6, 7});
    l2.summary = "second-generation LTO drive";
    l2.inquiryFields = {{41, std::string(1, '\x17')}};
    l2.vpdPages.push_back({0xDC, 40, {{8, "ORVANDELULTRIUM 2 FH    "}}});
    l2.firmware = {"LTO2", 0, Addressing::Linear, 4u << 20, 90000};
    all.push_back(l2);

    auto ll = loader("ltoloader", "BELMARK", "LTO VD573", "LL10012345", "LDR1");
    ll.summary = "first-generation LTO autoloader";
    all.push_back(ll);

    auto l2l = loader("lto2loader", "ORVANDEL", "LTO2 RMV4700", "LL20012345", "LDR2");
    l2l.summary = "LTO2 autoloader";
    all.push_back(l2l);

    // Near misses that the diagnostics must turn away.
    auto oldDat = dat("dds-unsupported", "QDK53 DDS4 DAT", "B100", "DS49999", 20480, "DDS4");
    oldDat.summary = "DAT drive with a firmware generation the diagnostics do not support";
    all.push_back(oldDat);

    auto datLoader = loader("dat-autoloader", "BELMARK", "DAT AUTOLOADER", "DA10012345", "DATL");
    datLoader.summary = "DAT autoloader (changer of DAT drives)";
    all.push_back(datLoader);

    auto other = dat("other-maker", "DLT8000", "V105", "PXB12345", 40960, "DLT8");
    other.vendor = "QUANTUM";
    other.summary = "another maker's tape drive";
    other.firmware.addressing = Addressing::Linear;
    all.push_back(other);

    // Other makers' drives and libraries that the update tool serves.
    auto hpUltrium = lto("hp-ultrium", "HP", "Ultrium 2-SCSI", "F48D", "HPM0012345", 204800, "F48D", "", {});
    hpUltrium.summary = "another maker's LTO2 drive (firmware buffer 01h)";
    hpUltrium.canPark = false;
    hpUltrium.firmware = {"HPU2", 0, Addressing::Linear, 4u << 20, 30000, 0x01};
    all.push_back(hpUltrium);

    auto mammoth = dat("exabyte-mammoth", "Mammoth2", "v07e", "EXB0012345", 61440, "MAM2");
    mammoth.vendor = "EXABYTE";
    mammoth.summary = "another maker's drive that saves firmware as it arrives (mode 07h)";
    mammoth.vpdPages.clear();
    all.push_back(mammoth);

    auto hpLibrary = loader("hp-library", "HP", "MSL6000 Series", "HPL0012345", "HPLB");
    hpLibrary.summary = "another maker's tape library that takes firmware at one fixed offset";
    hpLibrary.revision = "0520";
    hpLibrary.firmware = {"HPLB", 0, Addressing::Append, 4u << 20, 60000, 0x01};
    all.push_back(hpLibrary);

    auto faststor = loader("adic-faststor", "ADIC", "FastStor DLT", "ADC0012345", "FSTR");
    faststor.summary = "another maker's autoloader that takes its firmware in one transfer";
    faststor.revision = "0310";
    all.push_back(faststor);

    // Drives whose firmware goes to a segment:offset address in buffer 20h, or
    // in data mode (02h) to a high offset.
    auto lombard = dat("lombard-dat", "61500 DDS2 DAT", "0100", "LMB0012345", 8192, "LDAT");
    lombard.vendor = "LOMBARD";
    lombard.summary = "another maker's DAT drive, firmware at segment:offset addresses";
    lombard.vpdPages.clear();
    lombard.traceSize = 0;
    lombard.firmware = {"LDAT", 0x20000000, Addressing::SegmentOffset, 1u << 20, 15000};
    all.push_back(lombard);

    auto ait = dat("ait2", "AIT-2", "0300", "AIT0012345", 51200, "AIT2");
    ait.summary = "AIT-2 drive, firmware sent in data mode from offset 380000h";
    ait.densityCode = 0x31;
    ait.firmware = {"AIT2", 0x380000, Addressing::Linear, 1u << 20, 15000};
    all.push_back(ait);

    auto ibmLibrary = loader("ibm-library", "IBM", "ULT3582-TL", "IBL0012345", "IBML");
    ibmLibrary.summary = "another maker's library that takes every transfer with download and save";
    ibmLibrary.revision = "0450";
    ibmLibrary.firmware.saveWhenTransfersEnd = true;
    all.push_back(ibmLibrary);

    return all;
}

}  // namespace

std::span<const Personality> personalities()
{
    static const std::vector<Personality> all = buildAll();
    return all;
}

const Personality* findPersonality(std::string_view key)
{
    auto all = personalities();
    auto it = std::find_if(all.begin(), all.end(), [key](const Personality& p) { return p.key == key; });
    return it == all.end() ? nullptr : &*it;
}

}  // namespace emu

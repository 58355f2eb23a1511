/*
 * Emulates one SCSI device. Device is a locked front that hands each request to execute. execute
 * settles any pending firmware commit, applies configured faults, reports not-ready or a waiting
 * unit attention, and otherwise dispatches the opcode through a 256-entry handler table chosen by
 * device type. DeviceState holds everything the handlers read and change; it is built once from a
 * DeviceConfig, with the personality's values filling any unset field. Firmware activation, unit
 * attentions and medium changes all meet in DeviceState, and listeners let the owner persist or
 * observe new revisions.
 */
#include "emulator/device.h"

#include "device_state.h"
#include "platform/clock.h"

#include <algorithm>
#include <stdexcept>

namespace emu {
namespace {

// Opcodes that execute and answersWhileNotReady test by name; the dispatch tables below use
// literal values.
enum : std::uint8_t {
    kRequestSense = 0x03,
    kInquiry = 0x12,
    kWriteBuffer = 0x3B,
    kReportLuns = 0xA0,
};

struct Operation {
    std::uint8_t code;
    Handler handler;
};

// Handlers every personality answers. buildTable lays these down first, so a type-specific entry
// with the same code replaces one of them.
constexpr Operation kCommonOperations[] = {
    {0x00, handleTestUnitReady}, {0x03, handleRequestSense}, {0x12, handleInquiry},
    {0x15, handleModeSelect},    {0x1A, handleModeSense},    {0x1D, handleSendDiagnostic},
    {0x3B, handleWriteBuffer},   {0x3C, handleReadBuffer},   {0x4C, handleLogSelect},
    {0x4D, handleLogSense},      {0xA0, handleReportLuns},
};

constexpr Operation kTapeOperations[] = {
    {0x01, handleRewind},          {0x05, handleReadBlockLimits}, {0x06, handlePark},
    {0x08, handleRead},            {0x0A, handleWrite},           {0x10, handleWriteFilemarks},
    {0x11, handleSpace},           {0x19, handleErase},           {0x1B, handleLoadUnload},
    {0x2B, handleLocate},          {0x34, handleReadPosition},
};

// Device type 0x08 gets only this entry on top of the common set, so opcodes found only in the
// tape table report an invalid opcode there.
constexpr Operation kChangerOperations[] = {
    {0x07, handleInitializeElementStatus},
};

// Entries with no handler stay null, and execute answers those opcodes with an invalid-opcode
// check condition.
std::array<Handler, 256> buildTable(std::span<const Operation> specific)
{
    std::array<Handler, 256> table{};
    for (const auto& op : kCommonOperations)
        table[op.code] = op.handler;
    for (const auto& op : specific)
        table[op.code] = op.handler;
    return table;
}

const std::array<Handler, 256>& tableFor(const Personality& p)
{
    // Both tables are built once, on first use, and shared by every DeviceState, which keeps only
    // a pointer to one of them. Any device type other than 0x08 gets the tape table.
    static const auto tape = buildTable(kTapeOperations);
    static const auto changer = buildTable(kChangerOperations);
    return p.deviceType == 0x08 ? changer : tape;
}

// Runs inside DeviceState's initializer list, so a config without a personality throws
// std::invalid_argument before anything else is read from it.
const Personality& checked(const DeviceConfig& config)
{
    if (!config.personality)
        throw std::invalid_argument("emulated device without a personality");
    return *config.personality;
}

// Writes text left-aligned in a field of width bytes, padding with spaces and cutting longer text;
// positions past the end of data are skipped. Example: "AB" at width 4 gives 'A', 'B', ' ', ' '.
void placeText(std::vector<std::uint8_t>& data, std::size_t offset, const std::string& text, std::size_t width)
{
    for (std::size_t i = 0; i < width && offset + i < data.size(); ++i)
        data[offset + i] = i < text.size() ? std::uint8_t(text[i]) : ' ';
}

// Each field's width is the length of its text after substitution, so a field grows with the
// revision or serial put into it, still clipped at the end of the buffer.
void placeFields(std::vector<std::uint8_t>& data, const std::vector<ByteField>& fields, const DeviceState& state)
{
    for (const auto& f : fields) {
        std::string text = state.substitute(f.text);
        placeText(data, f.offset, text, text.size());
    }
}

// Sense and UnitAttention give the same check condition here. applyFault itself changes only the
// command, not the device state.
void applyFault(const FaultRule& fault, Command& command)
{
    switch (fault.effect) {
    case FaultRule::Effect::Sense:
    case FaultRule::Effect::UnitAttention: command.checkCondition(fault.sense); break;
    case FaultRule::Effect::Status: command.failStatus(fault.status); break;
    case FaultRule::Effect::HostStatus: command.hostFailure(fault.hostStatus); break;
    case FaultRule::Effect::Transport: command.transportFailure(); break;
    }
}

// INQUIRY, REPORT LUNS and REQUEST SENSE answer even while the unit is not
// ready, and leave a unit attention for the next other command.
bool answersWhileNotReady(std::uint8_t opcode)
{
    return opcode == kInquiry || opcode == kRequestSense || opcode == kReportLuns;
}

}  // namespace

// Every override left unset in the config falls back to the personality's value.
DeviceState::DeviceState(const DeviceConfig& config)
    : personality(checked(config)),
      vendor(config.vendor.value_or(personality.vendor)),
      product(config.product.value_or(personality.product)),
      revision(config.revision.value_or(personality.revision)),
      serial(config.serial.value_or(personality.serial)),
      medium(personality.deviceType == 0x08 ? MediumState::Absent : config.medium),
      writeProtected(config.writeProtected),
      readOnlyMedium(config.readOnlyMedium),
      tape(std::uint64_t(config.capacityMb.value_or(personality.capacityMb)) << 20),
      mode(personality, config),
      logs(personality, config),
      areas(personality, serial, config.traceLength),
      firmware(personality.firmware),
      dataRateMbPerSecond(config.dataRateMbPerSecond),
      restartMs(config.restartMs.value_or(personality.firmware.restartMs)),
      identificationPage(config.identificationPage),
      handlers(&tableFor(personality))
{
    for (const auto& f : config.faults)
        faults.add(f);
    // A nonzero delay keeps notReady true until that many milliseconds after construction, and
    // execute answers becoming-ready meanwhile.
    if (config.becomingReadyMs)
        readyAtMs = platform::clock().nowMs() + config.becomingReadyMs;
    // Set directly. The first command outside INQUIRY, REQUEST SENSE and REPORT LUNS gets it once
    // the unit is ready and no fault strikes.
    if (config.attentionAtPowerOn)
        attention = sense::kPowerOnReset;
}

// Only one attention is kept pending. A new code replaces the old one unless the pending one is a
// power-on reset (matched by ASC alone), which stays until it is reported.
void DeviceState::postAttention(const SenseCode& code)
{
    bool reset = attention && attention->asc == sense::kPowerOnReset.asc;
    if (!reset)
        attention = code;
}

// Replaces every "{revision}" and then every "{serial}". The search resumes after the inserted
// value, so a value that itself contains the placeholder is not expanded again. Example: "FW
// {revision}" with revision "A1B2" gives "FW A1B2".
std::string DeviceState::substitute(const std::string& text) const
{
    std::string out = text;
    auto replace = [&out](const std::string& name, const std::string& value) {
        for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + value.size()))
            out.replace(at, name.size(), value);
    };
    replace("{revision}", revision);
    replace("{serial}", serial);
    return out;
}

std::vector<std::uint8_t> DeviceState::inquiryData() const
{
    // At least 36 bytes even if the personality asks for less. The personality's fields are laid
    // on last, so they can overwrite vendor, product or revision bytes.
    std::vector<std::uint8_t> d(std::max<std::size_t>(personality.inquiryLength, 36), 0);
    d[0] = personality.deviceType;
    d[1] = 0x80;  // removable medium
    d[2] = 0x03;
    d[3] = 0x02;
    // The additional length counts the bytes after byte 4: 36 bytes give 31.
    d[4] = std::uint8_t(d.size() - 5);
    // Vendor, product and revision go at offsets 8, 16 and 32, in 8, 16 and 4 space-padded bytes.
    placeText(d, 8, vendor, 8);
    placeText(d, 16, product, 16);
    placeText(d, 32, revision, 4);
    placeFields(d, personality.inquiryFields, *this);
    return d;
}

// Becomes false once the clock passes readyAtMs. Both the constructor's becoming-ready delay and a
// firmware restart set that time.
bool DeviceState::notReady() const { return platform::clock().nowMs() < readyAtMs; }

bool DeviceState::activateFirmware(const std::string& newRevision, std::uint64_t startMs)
{
    // The image and any pending commit are dropped before the save check, so a refused image is
    // discarded too, and false leaves the old revision in place.
    firmware.clear();
    pendingCommitMs.reset();
    // Saved first: firmware that cannot be kept across power-on is not taken.
    if (saveListener && !saveListener({{"revision", newRevision}}))
        return false;
    revision = newRevision;
    // Readiness is counted from startMs, the time settlePendingCommit passes in, not from now, so
    // restart time already spent since then counts.
    readyAtMs = startMs + restartMs;
    // Posted through postAttention, so it replaces any other waiting attention, and later
    // postAttention calls cannot displace it until it is reported.
    postAttention(sense::kPowerOnReset);
    if (medium == MediumState::Loaded)
        medium = MediumState::Ejected;  // a restart unthreads the tape
    // Called while the device's lock is held, since activateFirmware runs inside execute.
    if (firmwareListener)
        firmwareListener(newRevision);
    return true;
}

// Runs at most once per pending commit. The time is taken and cleared before activation, so a
// refusal does not retry on the next command.
void DeviceState::settlePendingCommit()
{
    if (!pendingCommitMs)
        return;
    std::uint64_t at = *pendingCommitMs;
    pendingCommitMs.reset();
    if (auto next = firmware.validImageRevision()) {
        // The WRITE BUFFER that ended the transfers has been answered, so a
        // firmware that cannot be kept is reported as a waiting condition, to
        // the first command that takes one.
        if (!activateFirmware(*next, at))
            attention = sense::kInternalTargetFailure;
    } else {
        firmware.clear();  // an incomplete or foreign image never runs
    }
}

// Sleeps as long as the bytes would take at dataRateMbPerSecond, truncated to whole milliseconds;
// a rate of zero or less turns this off. Example: 4194304 bytes at 2 MB/s sleeps 2000 ms, and
// anything under 1 ms does not sleep at all.
void DeviceState::spendTransferTime(std::uint64_t bytes) const
{
    if (dataRateMbPerSecond <= 0 || bytes == 0)
        return;
    double ms = double(bytes) / (dataRateMbPerSecond * 1048576.0) * 1000.0;
    if (ms >= 1)
        platform::clock().sleepMs(std::uint64_t(ms));
}

// When called from a handler, this sleeps inside execute's lock, so the device answers no other
// command meanwhile.
void DeviceState::spendMs(std::uint32_t ms) const
{
    if (ms)
        platform::clock().sleepMs(ms);
}

// An exception from DeviceState, such as one for a missing personality, leaves no Device built.
Device::Device(const DeviceConfig& config) : state_(std::make_unique<DeviceState>(config)) {}

Device::~Device() = default;

// Returns the standard INQUIRY data directly, bypassing the faults, readiness check and unit
// attention that execute applies.
std::vector<std::uint8_t> Device::bootInquiry() const
{
    std::lock_guard lock(mutex_);
    return state_->inquiryData();
}

// Commands run one at a time per device under mutex_. The order is fixed: a pending firmware
// commit settles first, then faults, then the not-ready and unit attention checks, then the
// handler. A fault can therefore strike even while the unit is not ready.
platform::ScsiResult Device::execute(const platform::ScsiRequest& request)
{
    std::lock_guard lock(mutex_);
    DeviceState& s = *state_;
    Command command(request);
    // An empty CDB has no opcode to read, so it is refused before anything else, including any
    // pending commit.
    if (request.cdb.empty()) {
        command.checkCondition(sense::kInvalidOpcode);
        return command.take();
    }
    std::uint8_t opcode = command.opcode();
    // WRITE BUFFER is left out so that an image sent in several WRITE BUFFER commands is not
    // settled between them; the next other command settles it.
    if (opcode != kWriteBuffer)
        s.settlePendingCommit();

    // Computed once and passed to faults.strike, as well as deciding the checks below.
    const bool reportsAttention = !answersWhileNotReady(opcode);
    if (auto fault = s.faults.strike(opcode, reportsAttention)) {
        applyFault(*fault, command);
        return command.take();
    }
    if (reportsAttention) {
        if (s.notReady()) {
            command.checkCondition(sense::kBecomingReady);
            return command.take();
        }
        // The attention is reported once and then cleared. INQUIRY, REQUEST SENSE and REPORT LUNS
        // skip this branch and leave it for the next command.
        if (s.attention) {
            command.checkCondition(*s.attention);
            s.attention.reset();
            return command.take();
        }
    }
    if (Handler handler = (*s.handlers)[opcode])
        handler(s, command);
    else
        command.checkCondition(sense::kInvalidOpcode);
    return command.take();
}

// Replaces any earlier listener. The lock keeps it from changing while a command that may call it
// is running.
void Device::setFirmwareListener(std::function<void(const std::string&)> listener)
{
    std::lock_guard lock(mutex_);
    state_->firmwareListener = std::move(listener);
}

// Its result decides whether a firmware activation goes ahead: false makes activateFirmware refuse
// the new revision.
void Device::setSaveListener(std::function<bool(const SavedSettings&)> listener)
{
    std::lock_guard lock(mutex_);
    state_->saveListener = std::move(listener);
}

std::string Device::revision() const
{
    std::lock_guard lock(mutex_);
    return state_->revision;
}

MediumState Device::medium() const
{
    std::lock_guard lock(mutex_);
    return state_->medium;
}

// Ignored for device type 0x08. The tape is rewound on every change except Loaded to Loaded. Only
// a fresh load posts medium-may-have-changed, and a pending power-on reset still outranks it.
void Device::setMedium(MediumState medium)
{
    std::lock_guard lock(mutex_);
    if (state_->personality.deviceType == 0x08)
        return;
    if (medium != MediumState::Loaded || state_->medium != MediumState::Loaded)
        state_->tape.rewind();
    if (medium == MediumState::Loaded && state_->medium != MediumState::Loaded)
        state_->postAttention(sense::kMediumMayHaveChanged);
    state_->medium = medium;
}

// Stored as given; REPORT LUNS lists them in this order.
void Device::setTargetLuns(std::vector<int> luns)
{
    std::lock_guard lock(mutex_);
    state_->targetLuns = std::move(luns);
}

void Device::setWriteProtected(bool on)
{
    std::lock_guard lock(mutex_);
    state_->writeProtected = on;
}

void Device::addFault(const FaultRule& rule)
{
    std::lock_guard lock(mutex_);
    state_->faults.add(rule);
}

std::uint64_t Device::logCounter(std::uint8_t page, std::uint16_t code) const
{
    std::lock_guard lock(mutex_);
    return state_->logs.value(page, code);
}

const Personality& Device::personality() const { return state_->personality; }

// --- Commands every device answers -------------------------------------------

void handleTestUnitReady(DeviceState& s, Command& c)
{
    // Only device type 0x01 reports a missing medium here; other types answer good status with no
    // data. Not-ready is already answered by execute.
    if (s.personality.deviceType == 0x01 && s.medium != MediumState::Loaded)
        c.checkCondition(sense::kMediumNotPresent);
}

void handleRequestSense(DeviceState& s, Command& c)
{
    // Sense is returned with each failed command; this reports the unit's condition now.
    std::vector<std::uint8_t> data(18, 0);
    data[0] = 0x70;
    // The layout is 18 bytes. Byte 7 holds the count of bytes after it (18 − 8 = 10), and the key,
    // ASC and ASCQ go at bytes 2, 12 and 13.
    data[7] = 10;
    SenseCode now = sense::kNoSense;
    // Becoming ready is checked before a missing medium. A pending unit attention is neither
    // reported nor cleared here.
    if (s.notReady())
        now = sense::kBecomingReady;
    else if (s.personality.deviceType == 0x01 && s.medium != MediumState::Loaded)
        now = sense::kMediumNotPresent;
    data[2] = now.key;
    data[12] = now.asc;
    data[13] = now.ascq;
    // CDB byte 4 is the allocation length handed to sendData.
    c.sendData(data, c.byte(4));
}

namespace {

// Device identification: a T10 vendor id designator (vendor, product, serial)
// and an NAA IEEE registered name made from the serial number.
std::vector<std::uint8_t> deviceIdentification(const DeviceState& s)
{
    // The header holds the device type, the page code and a two-byte page length that is filled in
    // at the end.
    std::vector<std::uint8_t> d = {s.personality.deviceType, 0x83, 0x00, 0x00};
    // Vendor is padded to 8 bytes and product to 16 with spaces, with longer values cut, and then
    // the whole serial follows. A 10-character serial makes a 34-byte identifier.
    std::string t10(24, ' ');
    t10.replace(0, std::min<std::size_t>(s.vendor.size(), 8), s.vendor.substr(0, 8));
    t10.replace(8, std::min<std::size_t>(s.product.size(), 16), s.product.substr(0, 16));
    t10 += s.serial;
    d.insert(d.end(), {0x02, 0x01, 0x00, std::uint8_t(t10.size())});  // ASCII, logical unit, T10 vendor id
    d.insert(d.end(), t10.begin(), t10.end());
    std::uint64_t id = 14695981039346656037ull;  // the vendor-specific part: a hash of the serial
    // Each byte of the vendor, then of the serial, is folded in by XOR followed by multiplication,
    // so equal vendor and serial always give equal ids.
    for (char ch : s.vendor + s.serial)
        id = (id ^ std::uint8_t(ch)) * 1099511628211ull;
    constexpr std::uint64_t kCompanyId = 0x00E0A5;  // emulated devices' own
    // The top four bits hold 5, the company id fills the next 24 bits, and the low 36 bits of the
    // hash fill the rest.
    std::uint64_t naa = (std::uint64_t(5) << 60) | (kCompanyId << 36) | (id & 0xFFFFFFFFFull);
    d.insert(d.end(), {0x01, 0x03, 0x00, 0x08});  // binary, logical unit, NAA
    // The 8-byte identifier is written most significant byte first.
    for (int i = 7; i >= 0; --i)
        d.push_back(std::uint8_t(naa >> (8 * i)));
    // The big-endian page length counts everything after the 4-byte header.
    d[2] = std::uint8_t((d.size() - 4) >> 8);
    d[3] = std::uint8_t(d.size() - 4);
    return d;
}

// Sets *found to false only when no page matches; the returned vector is then empty.
std::vector<std::uint8_t> vpdPage(const DeviceState& s, std::uint8_t code, bool* found)
{
    *found = true;
    const auto& p = s.personality;
    std::vector<std::uint8_t> d;
    if (code == 0x00) {
        // The supported-pages list always names 00h and 80h, adds 83h when the identification page
        // is on, then adds each personality page. d[3] is their count, e.g. 5 with 83h and two
        // personality pages.
        d = {p.deviceType, 0x00, 0x00, 0x00, 0x00, 0x80};
        if (s.identificationPage)
            d.push_back(0x83);
        for (const auto& page : p.vpdPages)
            d.push_back(page.code);
        d[3] = std::uint8_t(d.size() - 4);
        return d;
    }
    if (code == 0x80) {
        // The serial page's length byte is the serial's length, and the serial is copied without
        // padding.
        d.assign(4 + s.serial.size(), 0);
        d[0] = p.deviceType;
        d[1] = 0x80;
        d[3] = std::uint8_t(s.serial.size());
        std::copy(s.serial.begin(), s.serial.end(), d.begin() + 4);
        return d;
    }
    // With the identification page off, a request for 83h falls through to the personality's own
    // pages.
    if (code == 0x83 && s.identificationPage)
        return deviceIdentification(s);
    // A personality page is exactly 4 + length bytes, and its fields are clipped to that size.
    for (const auto& page : p.vpdPages) {
        if (page.code != code)
            continue;
        d.assign(4 + page.length, 0);
        d[0] = p.deviceType;
        d[1] = code;
        d[3] = page.length;
        placeFields(d, page.fields, s);
        d.resize(4 + page.length);
        return d;
    }
    *found = false;
    return d;
}

}  // namespace

void handleInquiry(DeviceState& s, Command& c)
{
    // The allocation length is CDB bytes 3-4. Without EVPD, a nonzero page code is refused. With
    // EVPD, a personality without VPD support refuses every page, and an unknown page code is
    // refused too.
    std::uint16_t allocation = c.bytes16(3);
    bool evpd = c.byte(1) & 0x01;
    if (!evpd) {
        if (c.byte(2) != 0) {
            c.checkCondition(sense::kInvalidFieldInCdb);
            return;
        }
        c.sendData(s.inquiryData(), allocation);
        return;
    }
    bool found = false;
    auto page = s.personality.hasVpd ? vpdPage(s, c.byte(2), &found) : std::vector<std::uint8_t>{};
    if (!found) {
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    c.sendData(page, allocation);
}

void handleSendDiagnostic(DeviceState& s, Command& c)
{
    if (!(c.byte(1) & 0x04)) {  // only the device's own self-test is offered
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    // The self-test time is slept under the device's lock, so other commands to this unit wait for
    // it.
    s.spendMs(s.personality.selfTestMs);
}

void handleInitializeElementStatus(DeviceState& s, Command&) { s.spendMs(s.personality.selfTestMs); }

void handleReportLuns(DeviceState& s, Command& c)
{
    // The allocation length is the four bytes from CDB byte 6. A select report above 2, or room
    // for fewer than 16 bytes, is refused.
    std::uint32_t allocation = c.bytes32(6);
    if (c.byte(2) > 0x02 || allocation < 16) {  // select report 0-2; room for the header and one LUN
        c.checkCondition(sense::kInvalidFieldInCdb);
        return;
    }
    std::vector<std::uint8_t> d(8, 0);
    // Each LUN takes 8 bytes after an 8-byte header. Below 256, only byte 1 is set; higher LUNs
    // use flat space addressing, so 300 (0x12C) becomes 0x41, 0x2C.
    for (int lun : s.targetLuns) {
        std::vector<std::uint8_t> entry(8, 0);
        if (lun < 256) {
            entry[1] = std::uint8_t(lun);  // peripheral device addressing
        } else {
            entry[0] = std::uint8_t(0x40 | ((lun >> 8) & 0x3F));  // flat space addressing
            entry[1] = std::uint8_t(lun);
        }
        d.insert(d.end(), entry.begin(), entry.end());
    }
    // The list length, big-endian in bytes 0-3, excludes the header: three LUNs give 24. Bytes 4-7
    // stay zero.
    std::uint32_t listLength = std::uint32_t(d.size() - 8);
    for (int i = 0; i < 4; ++i)
        d[std::size_t(i)] = std::uint8_t(listLength >> (24 - 8 * i));
    c.sendData(d, allocation);
}

}  // namespace emu

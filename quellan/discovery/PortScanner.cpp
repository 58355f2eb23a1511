/*
 * Lists unclaimed, supported tape units on the SCSI ports. The port count comes from the "scsi
 * port" subkeys under the device map key. Each port is then opened and asked for its inquiry data.
 * The answer is parsed as bus records, each starting a chain of per-unit inquiry records linked by
 * offsets. Scan clears units_ and refills it port by port, so the units are grouped by port, then
 * by bus, then in chain order.
 */
#include "discovery/PortScanner.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "discovery/DeviceIdentification.h"
#include "drive/Identification.h"
#include "platform/scsi_port.h"

namespace {

constexpr const char* kDeviceMapKey = "HARDWARE\\DEVICEMAP\\scsi";
constexpr const char* kPortKeyPrefix = "scsi port";
constexpr std::size_t kPortKeyPrefixLength = 9;
constexpr DWORD kKeyNameSize = 64;
// Only this many inquiry bytes are copied from each record for the support and identification
// checks.
constexpr std::uint32_t kKeptInquiryBytes = 36;
// The bus count byte and padding come before the array of bus records.
constexpr std::uint32_t kBusInfoHeader = 4;
constexpr std::uint32_t kInquiryRecordHeader = 12;

bool IsPortKey(const char* name)
{
    if (std::strlen(name) < kPortKeyPrefixLength) {
        return false;
    }
    for (std::size_t at = 0; at < kPortKeyPrefixLength; ++at) {
        // The name prefix is compared case-insensitively against the lower-case prefix, so "Scsi
        // Port 0" counts.
        if (std::tolower(static_cast<unsigned char>(name[at])) != kPortKeyPrefix[at]) {
            return false;
        }
    }
    return true;
}

std::uint32_t ReadU32(const std::uint8_t* at)
{
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

void PortScanner::Scan()
{
    // Clearing first means a repeated Scan replaces the previous list rather than adding to it.
    units_.clear();
    const int ports = CountPorts();
    for (int port = 0; port < ports; ++port) {
        ScanPort(port);
    }
}

// The ports are taken to be numbered from 0 without gaps.
int PortScanner::CountPorts()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceMapKey, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return 0;
    }
    int count = 0;
    for (DWORD index = 0;; ++index) {
        char name[kKeyNameSize + 1] = {};
        DWORD size = kKeyNameSize;
        const LSTATUS status = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        // ERROR_MORE_DATA still counts the key, since its name may be checked on a truncated
        // prefix; any other failure, including the end of the keys, stops the count.
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
            break;
        }
        if (IsPortKey(name)) {
            ++count;
        }
    }
    RegCloseKey(key);
    return count;
}

void PortScanner::ScanPort(std::int32_t port)
{
    char path[32];
    // For example, port 1 gives "\\.\Scsi1:".
    std::snprintf(path, sizeof path, "\\\\.\\Scsi%d:", port);
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return;
    }
    std::vector<std::uint8_t> answer(kInquiryDataBufferSize, 0);
    DWORD returned = 0;
    const BOOL answered = DeviceIoControl(handle, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, answer.data(),
                                          kInquiryDataBufferSize, &returned, nullptr);
    // The handle is needed only for this one request and is closed before the answer is parsed.
    CloseHandle(handle);
    if (answered) {
        // The byte count passed on never exceeds the buffer, so parsing stays inside it.
        AddUnitsOf(port, answer.data(), std::min<DWORD>(returned, kInquiryDataBufferSize));
    }
}

// Offsets come from the driver's answer: every record must lie inside the
// bytes returned, and a chain can visit at most as many records as fit.
void PortScanner::AddUnitsOf(std::int32_t port, const std::uint8_t* answer, std::uint32_t returned)
{
    if (returned < kBusInfoHeader) {
        return;
    }
    const std::uint32_t buses = answer[0];
    // For example, 480 returned bytes allow at most 40 records per chain, which ends any chain
    // that loops back on itself.
    const std::uint32_t maxRecords = returned / kInquiryRecordHeader;
    for (std::uint32_t bus = 0; bus < buses; ++bus) {
        // Each bus record's position comes from its index, and a bus whose record would run past
        // the returned bytes ends the parse.
        const std::uint32_t busData = kBusInfoHeader + bus * sizeof(SCSI_BUS_DATA);
        if (busData + sizeof(SCSI_BUS_DATA) > returned) {
            return;
        }
        std::uint32_t offset = ReadU32(answer + busData + offsetof(SCSI_BUS_DATA, InquiryDataOffset));
        for (std::uint32_t visited = 0; offset != 0 && visited < maxRecords; ++visited) {
            // An offset outside the returned bytes, or one too close to the end for a record
            // header, ends this bus's chain.
            if (offset > returned || returned - offset < kInquiryRecordHeader) {
                break;
            }
            const std::uint8_t* record = answer + offset;
            const std::uint32_t dataLength = ReadU32(record + offsetof(SCSI_INQUIRY_DATA, InquiryDataLength));
            const std::uint32_t available = returned - offset - kInquiryRecordHeader;
            std::uint8_t inquiry[discovery::kInquiryLength] = {};
            // The copy takes the smallest of the stated length, the bytes left and the kept
            // length. Any bytes not copied stay zero for the checks below.
            std::memcpy(inquiry, record + kInquiryRecordHeader,
                        std::min({dataLength, available, kKeptInquiryBytes}));
            FamilyTraits traits;
            // A unit claimed by a class driver is left out, because the class walks reach it by
            // name.
            const bool claimed = record[offsetof(SCSI_INQUIRY_DATA, DeviceClaimed)] != 0;
            if (!claimed && IsSupportedInquiry(inquiry, kKeptInquiryBytes, true) &&
                Identify(inquiry, kKeptInquiryBytes, &traits) && units_.size() < std::size_t(kMaxUnits)) {
                units_.push_back({port, std::int32_t(bus), record[offsetof(SCSI_INQUIRY_DATA, TargetId)],
                                  record[offsetof(SCSI_INQUIRY_DATA, Lun)]});
            }
            // An offset of 0 ends the chain at the loop test.
            offset = ReadU32(record + offsetof(SCSI_INQUIRY_DATA, NextInquiryDataOffset));
        }
    }
}

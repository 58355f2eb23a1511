// DeviceIoControl: the SCSI port control codes, decoded from the caller's bytes and
// answered from the host's units.
#include "devices.h"
#include "platform/scsi_port.h"
#include "system_calls.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using platform::PortInfo;
using platform::ScsiResult;
using platform::UnitEntry;
using platform::detail::DeviceObject;

// SCSI status CHECK CONDITION; completeHeader copies sense back only for this status.
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr ULONG kCachedInquiryLength = 36;  // what a port driver keeps from its bus scan
// InitiatorBusId given for any bus beyond the port's own list of initiator ids.
constexpr UCHAR kDefaultInitiatorId = 7;

// Outcome of one control code: the byte count for *bytesReturned when ok, otherwise the code
// DeviceIoControl passes to SetLastError; a failure always carries 0 bytes.
struct Answer {
    bool ok;
    DWORD error;
    DWORD bytes;
};

Answer success(DWORD bytes) { return {true, ERROR_SUCCESS, bytes}; }
Answer failure(DWORD error) { return {false, error, 0}; }

// Rounds n up to a multiple of `to`, which must not be 0: alignUp(20, 8) = 24, alignUp(72, 8) =
// 72.
size_t alignUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// memcpy, because the target sits at an arbitrary offset inside a byte vector and may not be
// aligned for a ULONG.
void storeUlong(std::uint8_t* at, ULONG value) { std::memcpy(at, &value, sizeof value); }

// A class-device handle has its unit fixed, so the caller's PathId, TargetId and Lun are ignored;
// a port handle looks the address up on its own port number and yields null when no unit is there.
const UnitEntry* addressedUnit(const DeviceObject& device, UCHAR pathId, UCHAR targetId, UCHAR lun)
{
    if (device.unit)
        return &*device.unit;  // the class driver supplies its own unit's address
    return device.topology->findUnit({device.port.number, pathId, targetId, lun});
}

// The request fields both pass-through forms share.
struct PassThroughRequest {
    const UnitEntry* unit;
    std::span<const std::uint8_t> cdb;
    UCHAR dataIn;
    std::span<std::uint8_t> data;
    ULONG timeout;
};

// UNSPECIFIED is accepted only with no data; IN and OUT take any length, zero included; any other
// value is rejected.
bool validDirection(UCHAR dataIn, ULONG length)
{
    if (dataIn == SCSI_IOCTL_DATA_UNSPECIFIED)
        return length == 0;
    return dataIn == SCSI_IOCTL_DATA_IN || dataIn == SCSI_IOCTL_DATA_OUT;
}

// Runs the request; a failure of the transport itself is a failed call.
Answer runOnUnit(const PassThroughRequest& r, ScsiResult* result)
{
    if (r.unit == nullptr)
        return failure(ERROR_SEM_TIMEOUT);  // selection time-out: nothing at that address
    platform::ScsiRequest request;
    request.cdb = r.cdb;
    request.timeoutSeconds = r.timeout;
    request.data = r.data;
    // An empty data span means no data phase whatever DataIn says, so DATA_IN with length 0 runs
    // as DataDirection::None.
    request.direction = r.data.empty()                      ? platform::DataDirection::None
                        : r.dataIn == SCSI_IOCTL_DATA_IN ? platform::DataDirection::In
                                                            : platform::DataDirection::Out;
    *result = r.unit->unit->execute(request);
    // An operating-system error is reported as it stands, before the host status is looked at.
    if (result->transportError && result->osError != 0)
        return failure(result->osError);
    if (result->transportError)
        return failure(result->hostStatus == platform::kHostSelectionTimeout ? ERROR_SEM_TIMEOUT
                                                                              : ERROR_IO_DEVICE);
    // A data overrun still counts as a completed command; the SCSI status and sense then reach the
    // caller through the header.
    if (result->hostStatus != platform::kHostOk && result->hostStatus != platform::kHostDataOverrun)
        return failure(ERROR_IO_DEVICE);
    // Clamped to the buffer size so that requested minus residual in completeHeader and the copy
    // length in passThroughBuffered never go below zero: a 512-byte buffer with a reported
    // residual of 600 gives 512 and a transferred length of 0.
    result->residual = std::min<std::uint32_t>(result->residual, std::uint32_t(r.data.size()));
    return success(0);
}

// Writes status, sense and transferred length back into the caller's header.
template <class Header>
DWORD completeHeader(Header* out, size_t outSize, const ScsiResult& result, ULONG requested)
{
    // The sense offset and length were checked against outSize by validHeader. The caller's whole
    // sense area is zeroed before the copy, and SenseInfoLength is rewritten to the bytes actually
    // copied, 0 unless the status is CHECK CONDITION. The returned count spans the header and any
    // sense, capped at outSize: a 44-byte header with 18 sense bytes at offset 48 gives 66.
    out->ScsiStatus = result.status;
    UCHAR senseLength = 0;
    if (result.status == kCheckCondition && out->SenseInfoLength > 0) {
        senseLength = UCHAR(std::min<size_t>(out->SenseInfoLength, result.sense.size()));
        auto* sense = reinterpret_cast<std::uint8_t*>(out) + out->SenseInfoOffset;
        std::memset(sense, 0, out->SenseInfoLength);
        if (senseLength > 0)
            std::memcpy(sense, result.sense.data(), senseLength);
    }
    out->SenseInfoLength = senseLength;
    out->DataTransferLength = requested - result.residual;
    size_t end = sizeof(Header);
    if (senseLength > 0)
        end = std::max<size_t>(end, out->SenseInfoOffset + senseLength);
    return DWORD(std::min(end, outSize));
}

// Length must equal this build's size of the header, 56 for the direct form on a 64-bit build.
// CdbLength must be 1 to 16, a port maxTransferLength of 0 sets no limit, and a sense area must
// start after the header and end inside the output buffer.
template <class Header>
bool validHeader(const Header& h, size_t outSize, const PortInfo& port)
{
    if (h.Length != sizeof(Header) || h.CdbLength == 0 || h.CdbLength > 16)
        return false;
    if (!validDirection(h.DataIn, h.DataTransferLength))
        return false;
    if (port.maxTransferLength != 0 && h.DataTransferLength > port.maxTransferLength)
        return false;
    if (h.SenseInfoLength > 0 &&
        (h.SenseInfoOffset < sizeof(Header) || size_t(h.SenseInfoOffset) + h.SenseInfoLength > outSize))
        return false;
    return true;
}

// The header is copied out of `in` before any use, since `in` and `out` may be one buffer.
// Outgoing data is read from `in` at DataBufferOffset and incoming data is written to `out` at
// that offset, each checked against the size of its own buffer.
Answer passThroughBuffered(DeviceObject& device, const void* in, DWORD inSize, void* out,
                           DWORD outSize)
{
    if (inSize < sizeof(SCSI_PASS_THROUGH) || outSize < sizeof(SCSI_PASS_THROUGH))
        return failure(ERROR_INVALID_PARAMETER);
    SCSI_PASS_THROUGH h;
    std::memcpy(&h, in, sizeof h);
    if (!validHeader(h, outSize, device.port))
        return failure(ERROR_INVALID_PARAMETER);
    const ULONG length = h.DataTransferLength;
    if (length > 0) {
        // The data area lies after the header, inside the buffer it travels in.
        size_t room = h.DataIn == SCSI_IOCTL_DATA_IN ? outSize : inSize;
        // The data must start after the header and fit its buffer: offset 48 with 512 bytes needs
        // at least 560 bytes there.
        if (h.DataBufferOffset < sizeof h || size_t(h.DataBufferOffset) + length > room)
            return failure(ERROR_INVALID_PARAMETER);
    }
    // The unit works on a private buffer of exactly `length` bytes, zero-filled for DATA_IN and
    // filled from `in` for DATA_OUT.
    std::vector<std::uint8_t> data(length);
    if (h.DataIn == SCSI_IOCTL_DATA_OUT && length > 0)
        std::memcpy(data.data(), static_cast<const std::uint8_t*>(in) + h.DataBufferOffset, length);

    ScsiResult result;
    Answer a = runOnUnit({addressedUnit(device, h.PathId, h.TargetId, h.Lun),
                                  {h.Cdb, h.CdbLength}, h.DataIn, data, h.TimeOutValue},
                         &result);
    if (!a.ok)
        return a;
    auto* header = static_cast<SCSI_PASS_THROUGH*>(out);
    // When `out` is `in` the header bytes are already there, so only a separate output buffer
    // receives them.
    if (out != in)
        std::memcpy(header, &h, sizeof h);
    DWORD bytes = completeHeader(header, outSize, result, length);
    // Only the bytes the unit moved are copied back, and the byte count grows to cover them:
    // offset 48 with 500 bytes moved gives at least 548.
    if (h.DataIn == SCSI_IOCTL_DATA_IN && length > 0) {
        ULONG moved = length - result.residual;
        std::memcpy(static_cast<std::uint8_t*>(out) + h.DataBufferOffset, data.data(), moved);
        bytes = std::max<DWORD>(bytes, h.DataBufferOffset + moved);
    }
    return success(bytes);
}

// The unit reads or writes the caller's DataBuffer in place, so the byte count covers only the
// header and sense, never the data.
Answer passThroughDirect(DeviceObject& device, const void* in, DWORD inSize, void* out,
                         DWORD outSize)
{
    if (inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) || outSize < sizeof(SCSI_PASS_THROUGH_DIRECT))
        return failure(ERROR_INVALID_PARAMETER);
    SCSI_PASS_THROUGH_DIRECT h;
    std::memcpy(&h, in, sizeof h);
    if (!validHeader(h, outSize, device.port))
        return failure(ERROR_INVALID_PARAMETER);
    // A null buffer is refused only when data is asked for; length 0 with a null pointer gives an
    // empty span.
    if (h.DataTransferLength > 0 && h.DataBuffer == nullptr)
        return failure(ERROR_INVALID_PARAMETER);
    std::span<std::uint8_t> data(static_cast<std::uint8_t*>(h.DataBuffer), h.DataTransferLength);

    ScsiResult result;
    Answer a = runOnUnit({addressedUnit(device, h.PathId, h.TargetId, h.Lun),
                                  {h.Cdb, h.CdbLength}, h.DataIn, data, h.TimeOutValue},
                         &result);
    if (!a.ok)
        return a;
    auto* header = static_cast<SCSI_PASS_THROUGH_DIRECT*>(out);
    if (out != in)
        std::memcpy(header, &h, sizeof h);
    return success(completeHeader(header, outSize, result, h.DataTransferLength));
}

// Answers only on a class-device handle. Each address field is cut to a UCHAR. A bridged unit
// succeeds with 0 bytes and leaves `out` untouched.
Answer getAddress(const DeviceObject& device, void* out, DWORD outSize)
{
    if (!device.unit)
        return failure(ERROR_INVALID_FUNCTION);  // a port has no address of its own
    if (outSize < sizeof(SCSI_ADDRESS))
        return failure(ERROR_INSUFFICIENT_BUFFER);
    if (!device.unit->hasScsiAddress)
        return success(0);  // a bridged device (USB) has no SCSI address to give
    const platform::UnitAddress& a = device.unit->address;
    SCSI_ADDRESS address{sizeof(SCSI_ADDRESS), UCHAR(a.port), UCHAR(a.bus), UCHAR(a.target),
                         UCHAR(a.lun)};
    std::memcpy(out, &address, sizeof address);
    return success(sizeof address);
}

// Units of one port grouped by bus, each bus in target and lun order.
std::vector<std::vector<const UnitEntry*>> unitsByBus(const DeviceObject& device)
{
    // At least one bus and at least the port's busCount, widened to the highest bus any unit of
    // this port names, then capped at 255 because NumberOfBuses is one byte; units on buses past
    // 254 are left out.
    int buses = std::max(device.port.busCount, 1);
    for (const UnitEntry& u : device.topology->units)
        if (u.address.port == device.port.number)
            buses = std::max(buses, u.address.bus + 1);
    std::vector<std::vector<const UnitEntry*>> byBus(size_t(std::min(buses, 255)));
    for (const UnitEntry& u : device.topology->units)
        if (u.address.port == device.port.number && u.address.bus < int(byBus.size()))
            byBus[size_t(u.address.bus)].push_back(&u);
    for (auto& bus : byBus)
        std::sort(bus.begin(), bus.end(), [](const UnitEntry* a, const UnitEntry* b) {
            return std::tie(a->address.target, a->address.lun) <
                   std::tie(b->address.target, b->address.lun);
        });
    return byBus;
}

// Builds the whole answer in a vector: the bus count, one SCSI_BUS_DATA per bus, then each unit's
// record at an 8-aligned offset, chained per bus through NextInquiryDataOffset. With 2 buses the
// bus part ends at 20, the first record starts at 24 and takes 12 + 36 = 48 bytes, and the next
// starts at 72.
Answer getInquiryData(const DeviceObject& device, void* out, DWORD outSize)
{
    if (device.unit)
        return failure(ERROR_INVALID_FUNCTION);  // a question for the port, not a unit
    auto byBus = unitsByBus(device);
    std::vector<std::uint8_t> answer(offsetof(SCSI_ADAPTER_BUS_INFO, BusData) +
                                     byBus.size() * sizeof(SCSI_BUS_DATA));
    // The first byte is NumberOfBuses.
    answer[0] = UCHAR(byBus.size());
    for (size_t b = 0; b < byBus.size(); ++b) {
        SCSI_BUS_DATA bus{};
        bus.NumberOfLogicalUnits = UCHAR(byBus[b].size());
        bus.InitiatorBusId = b < device.port.initiatorIds.size()
                                 ? UCHAR(device.port.initiatorIds[b])
                                 : kDefaultInitiatorId;
        // 0 marks no record yet on this bus; no record can sit at offset 0, since the bus part
        // comes first. A bus without units keeps InquiryDataOffset 0, and the last record keeps
        // the 0 of its zeroed NextInquiryDataOffset.
        size_t previous = 0;
        for (const UnitEntry* u : byBus[b]) {
            std::vector<std::uint8_t> inquiry = u->unit->bootInquiry();
            inquiry.resize(std::min<size_t>(inquiry.size(), kCachedInquiryLength));
            size_t offset = alignUp(answer.size(), 8);
            answer.resize(offset + offsetof(SCSI_INQUIRY_DATA, InquiryData) + inquiry.size());
            SCSI_INQUIRY_DATA record{};
            record.PathId = UCHAR(b);
            record.TargetId = UCHAR(u->address.target);
            record.Lun = UCHAR(u->address.lun);
            record.DeviceClaimed = u->claimed ? 1 : 0;
            record.InquiryDataLength = ULONG(inquiry.size());
            std::memcpy(answer.data() + offset, &record, offsetof(SCSI_INQUIRY_DATA, InquiryData));
            if (!inquiry.empty())
                std::memcpy(answer.data() + offset + offsetof(SCSI_INQUIRY_DATA, InquiryData),
                            inquiry.data(), inquiry.size());
            if (previous == 0)
                bus.InquiryDataOffset = ULONG(offset);
            else
                storeUlong(answer.data() + previous + offsetof(SCSI_INQUIRY_DATA, NextInquiryDataOffset),
                           ULONG(offset));
            previous = offset;
        }
        // The bus entry goes in only after its records, because InquiryDataOffset is known only
        // then.
        std::memcpy(answer.data() + offsetof(SCSI_ADAPTER_BUS_INFO, BusData) + b * sizeof bus, &bus,
                    sizeof bus);
    }
    // A buffer too small for the whole answer receives nothing, not a leading part.
    if (answer.size() > outSize)
        return failure(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, answer.data(), answer.size());
    return success(DWORD(answer.size()));
}

// One page per 4096 bytes plus one: 65536 gives 17, and a maxTransferLength of 0 gives 1.
ULONG physicalPages(const PortInfo& port) { return port.maxTransferLength / 4096 + 1; }

// Answers on port and unit handles alike, from the port's limits; TaggedQueuing is always reported
// as 1.
Answer getCapabilities(const DeviceObject& device, void* out, DWORD outSize)
{
    if (outSize < sizeof(IO_SCSI_CAPABILITIES))
        return failure(ERROR_INSUFFICIENT_BUFFER);
    IO_SCSI_CAPABILITIES c{};
    c.Length = sizeof c;
    c.MaximumTransferLength = device.port.maxTransferLength;
    c.MaximumPhysicalPages = physicalPages(device.port);
    c.AlignmentMask = device.port.alignmentMask;
    c.TaggedQueuing = 1;
    std::memcpy(out, &c, sizeof c);
    return success(sizeof c);
}

// Only PropertyId and QueryType, the first 8 bytes, are read from the query. An exists query for
// the adapter property succeeds with 0 bytes.
Answer queryProperty(const DeviceObject& device, const void* in, DWORD inSize, void* out,
                     DWORD outSize)
{
    if (inSize < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters))
        return failure(ERROR_INVALID_PARAMETER);
    STORAGE_PROPERTY_QUERY q{};
    std::memcpy(&q, in, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
    if (q.PropertyId != StorageAdapterProperty)
        return failure(ERROR_NOT_SUPPORTED);
    if (q.QueryType == PropertyExistsQuery)
        return success(0);
    if (q.QueryType != PropertyStandardQuery)
        return failure(ERROR_INVALID_PARAMETER);
    // As a driver does: a short buffer receives the leading part (at least Version and Size).
    if (outSize < 2 * sizeof(ULONG))
        return failure(ERROR_INSUFFICIENT_BUFFER);
    STORAGE_ADAPTER_DESCRIPTOR d{};
    d.Version = sizeof d;
    d.Size = sizeof d;
    d.MaximumTransferLength = device.port.maxTransferLength;
    d.MaximumPhysicalPages = physicalPages(device.port);
    d.AlignmentMask = device.port.alignmentMask;
    d.CommandQueueing = 1;
    d.BusType = device.port.busType;
    d.BusMajorVersion = 2;
    DWORD bytes = std::min<DWORD>(outSize, sizeof d);
    std::memcpy(out, &d, bytes);
    return success(bytes);
}

// Any nonzero first byte turns notification off, and 0 turns it back on; the setting is kept on
// this device object.
Answer mediaChangeControl(DeviceObject& device, const void* in, DWORD inSize)
{
    if (inSize < sizeof(PREVENT_MEDIA_REMOVAL))
        return failure(ERROR_INVALID_PARAMETER);
    device.mediaChangeNotifyOff = static_cast<const UCHAR*>(in)[0] != 0;
    return success(0);
}

// An output buffer may be null only with outSize 0, and IOCTL_STORAGE_MCN_CONTROL never looks at
// it. Codes not handled here fail with ERROR_INVALID_FUNCTION.
Answer dispatch(DeviceObject& device, DWORD code, const void* in, DWORD inSize, void* out,
                DWORD outSize)
{
    const bool needsIn = code == IOCTL_SCSI_PASS_THROUGH || code == IOCTL_SCSI_PASS_THROUGH_DIRECT ||
                         code == IOCTL_STORAGE_QUERY_PROPERTY || code == IOCTL_STORAGE_MCN_CONTROL;
    const bool needsOut = code != IOCTL_STORAGE_MCN_CONTROL;
    if ((needsIn && in == nullptr) || (needsOut && out == nullptr && outSize > 0))
        return failure(ERROR_INVALID_PARAMETER);
    switch (code) {
    case IOCTL_SCSI_PASS_THROUGH:
        return passThroughBuffered(device, in, inSize, out, outSize);
    case IOCTL_SCSI_PASS_THROUGH_DIRECT:
        return passThroughDirect(device, in, inSize, out, outSize);
    case IOCTL_SCSI_GET_ADDRESS:
        return getAddress(device, out, outSize);
    case IOCTL_SCSI_GET_INQUIRY_DATA:
        return getInquiryData(device, out, outSize);
    case IOCTL_SCSI_GET_CAPABILITIES:
        return getCapabilities(device, out, outSize);
    case IOCTL_STORAGE_QUERY_PROPERTY:
        return queryProperty(device, in, inSize, out, outSize);
    case IOCTL_STORAGE_MCN_CONTROL:
        return mediaChangeControl(device, in, inSize);
    default:
        return failure(ERROR_INVALID_FUNCTION);
    }
}

}  // namespace

// A handle this library did not open goes to the answering system when there is one, which then
// sets bytesReturned and the error itself.
BOOL DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped)
{
    auto device = platform::detail::findObjectAs<DeviceObject>(handle);
    // A device the system opened; never while hosts are named.
    if (!device && platform::detail::answeringSystem())
        return platform::detail::answeringSystem()->deviceIoControl(
            handle, code, in, inSize, out, outSize, bytesReturned, overlapped);
    // Zeroed first, so every failure below leaves *bytesReturned at 0.
    if (bytesReturned)
        *bytesReturned = 0;
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped) {
        SetLastError(ERROR_NOT_SUPPORTED);  // devices here are opened for synchronous use only
        return FALSE;
    }
    Answer a = dispatch(*device, code, in, inSize, out, outSize);
    if (!a.ok) {
        SetLastError(a.error);
        return FALSE;
    }
    if (bytesReturned)
        *bytesReturned = a.bytes;
    // Success clears the last error, so a caller reading GetLastError after a TRUE sees
    // ERROR_SUCCESS.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

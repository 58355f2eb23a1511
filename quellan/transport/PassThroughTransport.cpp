#include "transport/PassThroughTransport.h"

#include "platform/scsi_port.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr ULONG kTimeoutSeconds = 65535;

constexpr size_t AlignUp(size_t n) { return (n + 7) / 8 * 8; }

// The request buffer: header, filler to an 8-byte boundary, 32 sense bytes.
template <class Header>
struct Layout {
    static constexpr size_t kSenseOffset = AlignUp(sizeof(Header));
    static constexpr size_t kDataOffset = kSenseOffset + ScsiTransport::kSenseCapacity;
};
#ifdef _WIN64
// The system's buffered header holds its data offset in a ULONG_PTR: 56 bytes.
static_assert(Layout<SCSI_PASS_THROUGH>::kSenseOffset == 56);
static_assert(Layout<SCSI_PASS_THROUGH>::kDataOffset == 88);
#else
static_assert(Layout<SCSI_PASS_THROUGH>::kSenseOffset == 48);
static_assert(Layout<SCSI_PASS_THROUGH>::kDataOffset == 80);
#endif
static_assert(sizeof(void*) == 8 || (Layout<SCSI_PASS_THROUGH_DIRECT>::kSenseOffset == 48 &&
                                     Layout<SCSI_PASS_THROUGH_DIRECT>::kDataOffset == 80));

// Statuses that end a command without sense data, so the sense rule alone cannot see them.
bool FailsWithoutSense(UCHAR status)
{
    switch (status) {
    case 0x08:  // BUSY
    case 0x18:  // RESERVATION CONFLICT
    case 0x28:  // TASK SET FULL
    case 0x30:  // ACA ACTIVE
    case 0x40:  // TASK ABORTED
        return true;
    default:
        return false;
    }
}

template <class Header>
void FillHeader(Header* h, const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength,
                UCHAR dataIn, ULONG length)
{
    h->Length = sizeof(Header);
    h->PathId = UCHAR(device.bus);
    h->TargetId = UCHAR(device.target);
    h->Lun = UCHAR(device.lun);
    h->CdbLength = UCHAR(cdbLength);
    h->SenseInfoLength = ScsiTransport::kSenseCapacity;
    h->DataIn = dataIn;
    h->DataTransferLength = length;
    h->TimeOutValue = kTimeoutSeconds;
    h->SenseInfoOffset = ULONG(Layout<Header>::kSenseOffset);
    std::memcpy(h->Cdb, cdb, size_t(cdbLength));
}

struct Outcome {
    bool delivered;
    bool success;
    UCHAR status;
    int senseReturned;  // bytes of sense data the driver reported
    ULONG transferred;  // bytes of data the driver reported moved
};

// Sends the buffer as both input and output and applies the success rule.
template <class Header>
Outcome Send(HANDLE handle, DWORD code, std::uint8_t* buffer, DWORD size)
{
    DWORD returned = 0;
    BOOL delivered = DeviceIoControl(handle, code, buffer, size, buffer, size, &returned, nullptr);
    Header h;
    std::memcpy(&h, buffer, sizeof h);
    const bool senseClear =
        DecodeSense(buffer + Layout<Header>::kSenseOffset, ScsiTransport::kSenseCapacity).flagsAndKey == 0;
    const bool success = delivered != FALSE && senseClear && !FailsWithoutSense(h.ScsiStatus);
    return {delivered != FALSE, success, h.ScsiStatus, std::min<int>(h.SenseInfoLength, ScsiTransport::kSenseCapacity),
            h.DataTransferLength};
}

using Direct = Layout<SCSI_PASS_THROUGH_DIRECT>;

// The request buffer: the direct header, filler and the sense area; the data
// stays in the caller's buffer.
struct DirectRequest {
    alignas(8) std::uint8_t bytes[Direct::kDataOffset] = {};
};

void Fill(DirectRequest& request, const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength, UCHAR dataIn,
          std::uint8_t* data, ULONG length)
{
    auto* h = reinterpret_cast<SCSI_PASS_THROUGH_DIRECT*>(request.bytes);
    FillHeader(h, device, cdb, cdbLength, dataIn, length);
    h->DataBuffer = length > 0 ? data : nullptr;
}

bool ValidData(const void* buffer, std::int32_t length)
{
    return length >= 0 && length <= ScsiTransport::kMaxTransferLength &&
           (buffer != nullptr || length == 0);
}

}  // namespace

ScsiOutcome PassThroughTransport::ExecuteNoData(const ScsiTarget& device, const std::uint8_t* cdb,
                                         int cdbLength)
{
    if (!ValidCdb(cdb, cdbLength))
        return ScsiOutcome::NotDelivered();
    DirectRequest request;
    Fill(request, device, cdb, cdbLength, SCSI_IOCTL_DATA_UNSPECIFIED, nullptr, 0);
    const Outcome o = Send<SCSI_PASS_THROUGH_DIRECT>(device.handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, request.bytes,
                                                     sizeof request.bytes);
    if (o.success)
        return ScsiOutcome::Good();
    return Failure(o.delivered, o.status, request.bytes + Direct::kSenseOffset, o.senseReturned);
}

// The data forms hand the caller's buffer to the driver (direct pass-through),
// so the data is not copied through a request buffer on its way.
ScsiOutcome PassThroughTransport::ExecuteDataIn(const ScsiTarget& device, const std::uint8_t* cdb,
                                         int cdbLength, std::uint8_t* buffer, std::int32_t length)
{
    if (!ValidData(buffer, length) || !ValidCdb(cdb, cdbLength))
        return ScsiOutcome::NotDelivered();
    DirectRequest request;
    Fill(request, device, cdb, cdbLength, SCSI_IOCTL_DATA_IN, buffer, ULONG(length));
    const Outcome o = Send<SCSI_PASS_THROUGH_DIRECT>(device.handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, request.bytes,
                                                     sizeof request.bytes);
    // What the drive did not send reads as zeros, and a failed request leaves
    // no partial data behind.
    const std::size_t received = o.success ? std::min<std::size_t>(o.transferred, std::size_t(length)) : 0;
    if (received < std::size_t(length))
        std::memset(buffer + received, 0, std::size_t(length) - received);
    if (o.success) {
        return ScsiOutcome::Good();
    }
    return Failure(o.delivered, o.status, request.bytes + Direct::kSenseOffset, o.senseReturned);
}

ScsiOutcome PassThroughTransport::ExecuteDataOut(const ScsiTarget& device, const std::uint8_t* cdb,
                                          int cdbLength, const std::uint8_t* buffer,
                                          std::int32_t length)
{
    if (!ValidData(buffer, length) || !ValidCdb(cdb, cdbLength))
        return ScsiOutcome::NotDelivered();
    DirectRequest request;
    // The driver only reads the data of an outgoing transfer.
    Fill(request, device, cdb, cdbLength, SCSI_IOCTL_DATA_OUT, const_cast<std::uint8_t*>(buffer), ULONG(length));
    const Outcome o = Send<SCSI_PASS_THROUGH_DIRECT>(device.handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, request.bytes,
                                                     sizeof request.bytes);
    if (o.success) {
        return ScsiOutcome::Good();
    }
    return Failure(o.delivered, o.status, request.bytes + Direct::kSenseOffset, o.senseReturned);
}

ScsiOutcome PassThroughTransport::Failure(bool delivered, std::uint8_t status, const std::uint8_t* sense,
                                          int senseLength)
{
    return delivered ? ScsiOutcome::Failed(status, sense, senseLength) : ScsiOutcome::NotDelivered(sense, senseLength);
}

bool PassThroughTransport::GetAddress(HANDLE handle, std::int32_t* port,
                                      std::int32_t* bus, std::int32_t* target, std::int32_t* lun)
{
    SCSI_ADDRESS address{};
    address.Length = sizeof address;
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address,
                         sizeof address, &returned, nullptr) ||
        returned != sizeof address)
        return false;
    *port = address.PortNumber;
    *bus = address.PathId;
    *target = address.TargetId;
    *lun = address.Lun;
    return true;
}

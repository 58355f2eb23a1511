/*
 * Serves the ASPI manager calls from the hosts' topology. An adapter id is an index into the
 * topology's ports sorted by number, and a unit is found by port, target and lun. Inquiry,
 * device-type, reset and abort requests finish on the calling thread. An execute request is
 * validated, marked pending and queued; one detached worker thread then runs the queued requests
 * in order and publishes each final status. A queued job holds its own topology snapshot, so the
 * units it names stay alive until the job completes.
 */
#include "aspi_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace wnaspi {
namespace {

constexpr char kManagerId[] = "ASPI for WIN32";
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kResidualSupported = 0x02;
constexpr DWORD kMaxBuffer = 512 * 1024;

// The manager's status byte is read by the caller's thread while the request runs.
void publishStatus(BYTE* status, BYTE value)
{
    // A release store, so a reader that sees the new status through an acquire load also sees the
    // fields written before it, such as sense data and host status.
    std::atomic_ref<BYTE>(*status).store(value, std::memory_order_release);
}

BYTE finish(BYTE* status, BYTE value)
{
    publishStatus(status, value);
    return value;
}

bool isAtapi(const platform::PortInfo& port)
{
    return port.busType == 2 || port.busType == 3 || port.driver.rfind("atapi", 0) == 0;
}

// Whole pages, page-aligned, as a manager hands out. The C library of Windows
// has no aligned_alloc and frees such blocks with its own call.
constexpr std::size_t kPage = 4096;

void* allocatePages(DWORD length)
{
    // Rounds up to whole pages, which aligned_alloc also requires of its size: a length of 5000
    // gives (5000 + 4095) / 4096 * 4096 = 8192 bytes.
    const std::size_t size = (std::size_t(length) + kPage - 1) / kPage * kPage;
#ifdef _WIN32
    return _aligned_malloc(size, kPage);
#else
    return std::aligned_alloc(kPage, size);
#endif
}

void freePages(void* memory)
{
#ifdef _WIN32
    _aligned_free(memory);
#else
    std::free(memory);
#endif
}

void putText(BYTE* field, const std::string& text)
{
    // The field is 16 bytes of space-padded text with no terminator, and longer text is cut at 16:
    // kManagerId's 14 characters are followed by two spaces.
    std::memset(field, ' ', 16);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), 16));
}

// Wide adapters report 16 targets; an ATAPI channel has master and slave.
BYTE targetCount(const platform::Topology& t, const platform::PortInfo& port)
{
    if (isAtapi(port))
        return 2;
    // One unit at target 8 or above on this port is enough for the adapter to report 16 targets.
    for (const platform::UnitEntry& u : t.units)
        if (u.address.port == port.number && u.address.target >= 8)
            return 16;
    return 8;
}

platform::DataDirection directionOf(BYTE flags, DWORD length, bool* valid)
{
    *valid = true;
    switch (flags & SRB_DIR_NONE) {
    case SRB_DIR_IN:
        // An in or out request with a zero length becomes a request without data.
        return length ? platform::DataDirection::In : platform::DataDirection::None;
    case SRB_DIR_OUT:
        return length ? platform::DataDirection::Out : platform::DataDirection::None;
    case SRB_DIR_NONE:
        return platform::DataDirection::None;
    default:
        *valid = length == 0;  // a transfer needs its direction
        return platform::DataDirection::None;
    }
}

}  // namespace

AspiManager& AspiManager::instance()
{
    // Never destroyed: the worker may still be waiting on a unit when the process ends.
    static AspiManager* manager = new AspiManager;
    return *manager;
}

std::vector<platform::PortInfo> AspiManager::adapters(
    std::shared_ptr<const platform::Topology>* t) const
{
    *t = platform::topology();
    std::vector<platform::PortInfo> ports = (*t)->ports;
    // After sorting, id 0 is the lowest port number, whatever order the topology lists the ports
    // in.
    std::sort(ports.begin(), ports.end(), [](auto& a, auto& b) { return a.number < b.number; });
    // Capped at 255 because the count goes back in a single byte, both from supportInfo and in
    // HA_Count.
    if (ports.size() > 255)
        ports.resize(255);
    return ports;
}

DWORD AspiManager::supportInfo()
{
    std::shared_ptr<const platform::Topology> t;
    size_t count = adapters(&t).size();
    if (count == 0)
        return DWORD(SS_NO_ADAPTERS) << 8;
    // Status in bits 8 to 15, adapter count in the low byte: three adapters give (SS_COMP << 8) |
    // 3.
    return (DWORD(SS_COMP) << 8) | DWORD(count);
}

DWORD AspiManager::send(void* srb)
{
    if (srb == nullptr)
        return SS_INVALID_SRB;
    auto* header = static_cast<SRB_Header*>(srb);
    switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY:
        return hostAdapterInquiry(static_cast<SRB_HAInquiry*>(srb));
    case SC_GET_DEV_TYPE:
        return deviceType(srb);
    case SC_EXEC_SCSI_CMD:
        return execute(static_cast<SRB_ExecSCSICmd*>(srb));
    case SC_RESET_DEV:
        return finish(&header->SRB_Status, SS_COMP);
    case SC_ABORT_SRB:
        return finish(&header->SRB_Status, SS_ABORT_FAIL);  // a started request runs to its end
    default:
        return finish(&header->SRB_Status, SS_INVALID_CMD);
    }
}

DWORD AspiManager::hostAdapterInquiry(SRB_HAInquiry* srb)
{
    std::shared_ptr<const platform::Topology> t;
    std::vector<platform::PortInfo> ports = adapters(&t);
    // The count is filled in before the id is checked, so a request with an out-of-range id still
    // learns how many adapters exist.
    srb->HA_Count = BYTE(ports.size());
    if (srb->SRB_HaId >= ports.size())
        return finish(&srb->SRB_Status, SS_INVALID_HA);
    const platform::PortInfo& port = ports[srb->SRB_HaId];
    srb->HA_SCSI_ID = port.initiatorIds.empty() ? 7 : BYTE(port.initiatorIds[0]);
    putText(srb->HA_ManagerId, kManagerId);
    putText(srb->HA_Identifier, isAtapi(port) ? "ESDI_506" : port.driver.empty() ? "SCSI" : port.driver);
    // HA_Unique holds the alignment mask in bytes 0-1 and the maximum transfer length in bytes
    // 4-7, each low byte first. Byte 2 is the residual flag and byte 3 the target count. A limit
    // of 0x10000 gives 00 00 01 00.
    std::memset(srb->HA_Unique, 0, sizeof srb->HA_Unique);
    srb->HA_Unique[0] = BYTE(port.alignmentMask);
    srb->HA_Unique[1] = BYTE(port.alignmentMask >> 8);
    srb->HA_Unique[2] = kResidualSupported;
    srb->HA_Unique[3] = targetCount(*t, port);
    for (int i = 0; i < 4; ++i)
        srb->HA_Unique[4 + i] = BYTE(port.maxTransferLength >> (8 * i));
    return finish(&srb->SRB_Status, SS_COMP);
}

// SRB_GDEVBlock: target at 8, lun at 9, device type returned at 10.
DWORD AspiManager::deviceType(void* srb)
{
    auto* bytes = static_cast<BYTE*>(srb);
    auto* header = static_cast<SRB_Header*>(srb);
    std::shared_ptr<const platform::Topology> t;
    std::vector<platform::PortInfo> ports = adapters(&t);
    if (header->SRB_HaId >= ports.size())
        return finish(&header->SRB_Status, SS_INVALID_HA);
    const platform::UnitEntry* unit =
        t->findUnit({ports[header->SRB_HaId].number, 0, bytes[8], bytes[9]});
    if (!unit)
        return finish(&header->SRB_Status, SS_NO_DEVICE);
    std::vector<std::uint8_t> inquiry = unit->unit->bootInquiry();
    // The low five bits of the first inquiry byte give the device type; 0x1F is returned when the
    // unit gives no inquiry data.
    bytes[10] = inquiry.empty() ? 0x1F : BYTE(inquiry[0] & 0x1F);
    return finish(&header->SRB_Status, SS_COMP);
}

DWORD AspiManager::execute(SRB_ExecSCSICmd* srb)
{
    std::shared_ptr<const platform::Topology> t;
    std::vector<platform::PortInfo> ports = adapters(&t);
    if (srb->SRB_HaId >= ports.size())
        return finish(&srb->SRB_Status, SS_INVALID_HA);
    bool validDirection;
    directionOf(srb->SRB_Flags, srb->SRB_BufLen, &validDirection);
    if (srb->SRB_CDBLen == 0 || srb->SRB_CDBLen > 16 || !validDirection ||
        (srb->SRB_BufLen > 0 && srb->SRB_BufPointer == nullptr))
        return finish(&srb->SRB_Status, SS_INVALID_SRB);
    const platform::PortInfo& port = ports[srb->SRB_HaId];
    // A port limit of zero disables this check.
    if (port.maxTransferLength != 0 && srb->SRB_BufLen > port.maxTransferLength)
        return finish(&srb->SRB_Status, SS_BUFFER_TO_BIG);

    // The statuses are set before the job is queued, because the worker can finish it as soon as
    // the lock is released.
    srb->SRB_HaStat = HASTAT_OK;
    srb->SRB_TargStat = 0;
    publishStatus(&srb->SRB_Status, SS_PENDING);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({srb, t, port, std::make_unique<platform::WorkInFlight>()});
        // The worker is started lazily under the queue's lock, so two callers cannot start two
        // workers; it is detached and never exits.
        if (!workerStarted_) {
            std::thread([this] { runWorker(); }).detach();
            workerStarted_ = true;
        }
    }
    work_.notify_one();
    // The caller learns the result from SRB_Status, or through the event or post routine that the
    // block names.
    return SS_PENDING;
}

void AspiManager::runWorker()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // Jobs run one at a time in queue order. complete runs outside the lock, so new
            // requests can queue while a unit is busy.
            work_.wait(lock, [&] { return !queue_.empty(); });
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        complete(job);
    }
}

void AspiManager::complete(Job& job)
{
    SRB_ExecSCSICmd* srb = job.srb;
    bool valid;
    platform::ScsiRequest request;
    request.direction = directionOf(srb->SRB_Flags, srb->SRB_BufLen, &valid);
    request.cdb = {srb->CDBByte, srb->SRB_CDBLen};
    if (request.direction != platform::DataDirection::None)
        request.data = {srb->SRB_BufPointer, srb->SRB_BufLen};

    const platform::UnitEntry* unit =
        job.topology->findUnit({job.port.number, 0, srb->SRB_Target, srb->SRB_Lun});
    platform::ScsiResult result;
    if (unit) {
        result = unit->unit->execute(request);
    } else {
        // No unit at this target and lun is reported as a selection timeout.
        result.transportError = true;
        result.hostStatus = HASTAT_SEL_TO;
    }

    srb->SRB_HaStat = result.hostStatus;
    // A transport error must not read as success, so an OK host status is replaced with a
    // selection timeout.
    if (result.transportError && result.hostStatus == HASTAT_OK)
        srb->SRB_HaStat = HASTAT_SEL_TO;
    srb->SRB_TargStat = result.transportError ? 0 : result.status;
    // Sense is copied only for a check condition, and the rest of the caller's length is
    // zero-filled: 18 bytes asked and 14 returned leaves bytes 14-17 zero.
    if (!result.transportError && result.status == kCheckCondition && srb->SRB_SenseLen > 0) {
        // The caller sized the block for the sense length it asked for.
        auto* sense = reinterpret_cast<BYTE*>(srb) + offsetof(SRB_ExecSCSICmd, SenseArea);
        size_t n = std::min<size_t>(srb->SRB_SenseLen, result.sense.size());
        std::memset(sense, 0, srb->SRB_SenseLen);
        if (n > 0)
            std::memcpy(sense, result.sense.data(), n);
    }
    if ((srb->SRB_Flags & SRB_ENABLE_RESIDUAL_COUNT) && request.direction != platform::DataDirection::None)
        srb->SRB_BufLen = std::min<DWORD>(result.residual, srb->SRB_BufLen);

    const bool good = !result.transportError && srb->SRB_HaStat == HASTAT_OK && srb->SRB_TargStat == 0;
    // Flags and post pointer are copied first, since the caller may reuse the block once it sees
    // the final status.
    const BYTE flags = srb->SRB_Flags;
    void* post = srb->SRB_PostProc;
    publishStatus(&srb->SRB_Status, good ? SS_COMP : SS_ERR);
    // After the status is published the block belongs to the caller again.
    if ((flags & SRB_EVENT_NOTIFY) && post)
        SetEvent(post);
    else if ((flags & SRB_POSTING) && post)
        reinterpret_cast<void (*)(SRB_ExecSCSICmd*)>(post)(srb);
}

BOOL AspiManager::getBuffer(ASPI32BUFF* buffer)
{
    // Lengths of zero or above 512 KiB are refused.
    if (!buffer || buffer->AB_BufLen == 0 || buffer->AB_BufLen > kMaxBuffer)
        return FALSE;
    void* memory = allocatePages(buffer->AB_BufLen);
    if (!memory)
        return FALSE;
    if (buffer->AB_ZeroFill)
        std::memset(memory, 0, buffer->AB_BufLen);
    buffer->AB_BufPointer = static_cast<BYTE*>(memory);
    return TRUE;
}

BOOL AspiManager::freeBuffer(ASPI32BUFF* buffer)
{
    if (!buffer || !buffer->AB_BufPointer)
        return FALSE;
    freePages(buffer->AB_BufPointer);
    // Cleared so a second free of the same descriptor returns FALSE.
    buffer->AB_BufPointer = nullptr;
    return TRUE;
}

}  // namespace wnaspi

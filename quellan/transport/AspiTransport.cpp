/*
 * Sends SCSI requests through the ASPI manager DLL, which Initialize loads and which must load
 * first. Until then the adapter count is zero, so every request and adapter inquiry is refused.
 * Each request fills an SRB, clears the completion event, sends the block and waits. The wait is a
 * fixed pause, then a status check, then an event wait only if the request is still pending. The
 * outcome then rests on the sense area, the host-adapter status and the target status, in that
 * order. One completion event serves every request, so the wait logic assumes one request at a
 * time.
 */
#include "transport/AspiTransport.h"

#include <atomic>
#include <cstring>

#include "platform/proc_address.h"

namespace {

constexpr BYTE kSenseLength = kAspiSenseAreaSize;
constexpr DWORD kAdapterInquiryPauseMs = 1000;
constexpr DWORD kCompletionPauseMs = 250;
constexpr int kTargetCountByte = 3;  // of the adapter-unique bytes
constexpr BYTE kGoodStatus = 0x00;
constexpr BYTE kCheckConditionStatus = 0x02;

constexpr BYTE kFlagsNoData = SRB_EVENT_NOTIFY | SRB_DIR_NONE;  // 0x58
constexpr BYTE kFlagsDataIn = SRB_EVENT_NOTIFY | SRB_DIR_IN;    // 0x48
constexpr BYTE kFlagsDataOut = SRB_EVENT_NOTIFY | SRB_DIR_OUT;  // 0x50

// The manager completes the request on its own thread.
BYTE StatusOf(BYTE& status) { return std::atomic_ref<BYTE>(status).load(std::memory_order_acquire); }

// Transfers the drive answers at once, with no need to let the manager settle.
bool SkipsCompletionPause(std::uint8_t opcode)
{
    return opcode == 0x08 /* READ(6) */ || opcode == 0x0A /* WRITE(6) */ ||
           opcode == 0x34 /* READ POSITION */;
}

// After the event fires the sense data decides, but a request that ended in a
// host-adapter error or a target status without sense data has nothing there to
// show its failure: those are failures.
bool EndedWithSenseToJudge(SRB_ExecSCSICmd& block)
{
    // For example, a signalled request with an error status, host-adapter status OK and target
    // status 0x02 still goes to the sense check; with target status 0x08 it fails here.
    if (StatusOf(block.SRB_Status) == SS_COMP)
        return true;
    return block.SRB_HaStat == HASTAT_OK &&
           (block.SRB_TargStat == kGoodStatus || block.SRB_TargStat == kCheckConditionStatus);
}

}  // namespace

AspiTransport::~AspiTransport()
{
    if (completionEvent_)
        CloseHandle(completionEvent_);
    if (module_)
        FreeLibrary(module_);
}

bool AspiTransport::Initialize()
{
    module_ = LoadLibraryA("Wnaspi32.dll");
    if (!module_)
        return false;
    getSupportInfo_ = platform::procAddress<GetASPI32SupportInfoFn>(module_, "GetASPI32SupportInfo");
    if (!getSupportInfo_)
        return false;
    sendCommand_ = platform::procAddress<SendASPI32CommandFn>(module_, "SendASPI32Command");
    if (!sendCommand_)
        return false;
    completionEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!completionEvent_)
        return false;
    const DWORD info = getSupportInfo_();
    // Bits 8 to 15 carry the status and bits 0 to 7 the adapter count: a value of 0x0203 gives
    // status 0x02 and count 3.
    if (((info >> 8) & 0xFF) != SS_COMP)
        return false;
    adapterCount_ = std::int32_t(info & 0xFF);
    return true;
}

std::int32_t AspiTransport::GetAdapterCount() { return adapterCount_; }

bool AspiTransport::InquireAdapter(std::int32_t adapter, std::int32_t* targets)
{
    // This also covers a transport whose Initialize failed or found no adapter; *targets is then
    // left as it was.
    if (adapterCount_ == 0)
        return false;
    SRB_HAInquiry block;
    std::memset(&block, 0, sizeof block);
    block.SRB_Cmd = SC_HA_INQUIRY;
    block.SRB_HaId = BYTE(adapter);
    sendCommand_(&block);
    // The status is read once after a fixed one-second pause, with no event wait, so an adapter
    // that has not finished by then reads as a failed inquiry.
    Sleep(kAdapterInquiryPauseMs);
    if (StatusOf(block.SRB_Status) != SS_COMP)
        return false;
    *targets = block.HA_Unique[kTargetCountByte] == 16 ? 16 : 8;
    return true;
}

ScsiOutcome AspiTransport::ExecuteNoData(const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength)
{
    return Execute(device, cdb, cdbLength, kFlagsNoData, nullptr, 0);
}

ScsiOutcome AspiTransport::ExecuteDataIn(const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength,
                                  std::uint8_t* buffer, std::int32_t length)
{
    return Execute(device, cdb, cdbLength, kFlagsDataIn, buffer, length);
}

ScsiOutcome AspiTransport::ExecuteDataOut(const ScsiTarget& device, const std::uint8_t* cdb,
                                   int cdbLength, const std::uint8_t* buffer, std::int32_t length)
{
    // The manager only reads an outgoing buffer.
    return Execute(device, cdb, cdbLength, kFlagsDataOut, const_cast<std::uint8_t*>(buffer), length);
}

ScsiOutcome AspiTransport::Execute(const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength,
                            BYTE flags, std::uint8_t* buffer, std::int32_t length)
{
    if (adapterCount_ == 0)
        return ScsiOutcome::NotDelivered();
    // These checks also keep the CDB copy below within the 16-byte field and stop a positive
    // length from being paired with no buffer.
    if (!ValidCdb(cdb, cdbLength) || length < 0 || (buffer == nullptr && length > 0))
        return ScsiOutcome::NotDelivered();
    SRB_ExecSCSICmd block;
    std::memset(&block, 0, sizeof block);
    block.SRB_Cmd = SC_EXEC_SCSI_CMD;
    block.SRB_HaId = BYTE(device.port);
    block.SRB_Flags = flags;
    block.SRB_Target = BYTE(device.target);
    block.SRB_Lun = BYTE(device.lun);
    block.SRB_BufLen = DWORD(length);
    block.SRB_BufPointer = buffer;
    block.SRB_SenseLen = kSenseLength;
    block.SRB_CDBLen = BYTE(cdbLength);
    // Every flag set includes SRB_EVENT_NOTIFY, so the manager signals this event when the request
    // ends.
    block.SRB_PostProc = completionEvent_;
    std::memcpy(block.CDBByte, cdb, size_t(cdbLength));

    // The event is cleared first so that a signal left over from an earlier request cannot end
    // this wait early.
    ResetEvent(completionEvent_);
    sendCommand_(&block);
    // Success needs both completion and a zero byte 2 of sense, so a completed request whose sense
    // still sets a flag such as filemark takes the failure path.
    if (WaitForCompletion(&block) && DecodeSense(block.SenseArea, kSenseLength).flagsAndKey == 0) {
        return ScsiOutcome::Good();
    }
    // A host-adapter error means the request never got to the target.
    if (block.SRB_HaStat != HASTAT_OK) {
        return ScsiOutcome::NotDelivered(block.SenseArea, block.SRB_SenseLen);
    }
    // Failed decides between CHECK CONDITION and another status from the target status and whether
    // sense byte 2 is set.
    return ScsiOutcome::Failed(block.SRB_TargStat, block.SenseArea, block.SRB_SenseLen);
}

bool AspiTransport::WaitForCompletion(SRB_ExecSCSICmd* block)
{
    // For example, READ(6) (0x08) is checked at once, while TEST UNIT READY (0x00) first waits 250
    // ms.
    if (!SkipsCompletionPause(block->CDBByte[0]))
        Sleep(kCompletionPauseMs);
    BYTE status = StatusOf(block->SRB_Status);
    // If the request has already ended, only SS_COMP counts; an error that has already ended never
    // reaches the sense check of the event path.
    if (status != SS_PENDING)
        return status == SS_COMP;
    if (WaitForSingleObject(completionEvent_, INFINITE) != WAIT_OBJECT_0)
        return false;
    ResetEvent(completionEvent_);
    return EndedWithSenseToJudge(*block);
}

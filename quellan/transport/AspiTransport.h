// The transport of Windows 9x: requests through the ASPI for Win32 manager
// ("Wnaspi32.dll"), plus the host-adapter questions of the ASPI discovery walk.
#pragma once

#include "platform/aspi.h"
#include "transport/ScsiTransport.h"

class AspiTransport : public ScsiTransport {
public:
    AspiTransport() = default;
    ~AspiTransport() override;
    AspiTransport(const AspiTransport&) = delete;
    AspiTransport& operator=(const AspiTransport&) = delete;

    [[nodiscard]] ScsiOutcome ExecuteNoData(const ScsiTarget& device, const std::uint8_t* cdb,
                                            int cdbLength) override;
    [[nodiscard]] ScsiOutcome ExecuteDataIn(const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength,
                                            std::uint8_t* buffer, std::int32_t length) override;
    [[nodiscard]] ScsiOutcome ExecuteDataOut(const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength,
                                             const std::uint8_t* buffer, std::int32_t length) override;

    // Loads the manager, creates the completion event and reads the adapter count.
    virtual bool Initialize();
    virtual std::int32_t GetAdapterCount();
    // Number of targets to probe on the adapter: 16 only when it reports exactly 16, else 8.
    virtual bool InquireAdapter(std::int32_t adapter, std::int32_t* targets);

private:
    ScsiOutcome Execute(const ScsiTarget& device, const std::uint8_t* cdb, int cdbLength, BYTE flags,
                 std::uint8_t* buffer, std::int32_t length);
    bool WaitForCompletion(SRB_ExecSCSICmd* block);

    HMODULE module_ = nullptr;
    std::int32_t adapterCount_ = 0;
    HANDLE completionEvent_ = nullptr;

    // Entry points of module_, valid only while it is loaded: they live and
    // die with this transport.
    GetASPI32SupportInfoFn getSupportInfo_ = nullptr;
    SendASPI32CommandFn sendCommand_ = nullptr;
};

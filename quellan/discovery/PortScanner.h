// The units on the SCSI ports that no class driver has claimed and that the
// diagnostics serve, found through the registry device map and each port's
// inquiry data.
#pragma once

#include <cstdint>
#include <vector>

struct PortUnit {
    std::int32_t port = -1;
    std::int32_t bus = -1;
    std::int32_t target = -1;
    std::int32_t lun = -1;
};

class PortScanner {
public:
    static constexpr int kMaxUnits = 2048;
    static constexpr unsigned kInquiryDataBufferSize = 8192;

    // Replaces the units with those found now.
    void Scan();
    const std::vector<PortUnit>& Units() const { return units_; }

    // Adds the accepted, unclaimed units of one port's IOCTL_SCSI_GET_INQUIRY_DATA
    // answer (bytes returned by the port, offsets checked against them).
    void AddUnitsOf(std::int32_t port, const std::uint8_t* answer, std::uint32_t returned);

private:
    static int CountPorts();
    void ScanPort(std::int32_t port);

    std::vector<PortUnit> units_;
};

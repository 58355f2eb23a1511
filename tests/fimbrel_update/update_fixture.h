// A scripted drive on the pass-through transport for the update steps: every
// command it receives is kept, the clock is virtual so delays cost nothing.
#pragma once

#include <csignal>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/virtual_clock.h"
#include "support/platform/fake_host.h"
#include "transport_support.h"
#include "update/update.h"

// One WRITE BUFFER as the drive saw it.
struct write_buffer_command {
    unsigned mode;
    // Bytes 2 to 5 of the CDB, read most significant first.
    unsigned long address;   // buffer id and offset
    unsigned long length;
    unsigned control;
    bool operator==(const write_buffer_command& o) const
    {
        // All four fields are compared in declaration order through std::tie.
        return std::tie(mode, address, length, control) == std::tie(o.mode, o.address, o.length, o.control);
    }
};

// Lets gtest print a mismatched command readably; the 80-byte buffer holds the longest line these
// formats can produce.
inline std::ostream& operator<<(std::ostream& out, const write_buffer_command& c)
{
    char text[80];
    std::snprintf(text, sizeof text, "{mode 0x%02x, adrs 0x%08lx, length %lu, control 0x%02x}", c.mode, c.address,
                  c.length, c.control);
    return out << text;
}

class UpdateFixture : public TransportFixture {
protected:
    // The virtual clock is installed by the ScopedClock in SetUp and removed in TearDown before
    // the base fixture's teardown.
    platform::VirtualClock virtual_clock;
    std::unique_ptr<platform::ScopedClock> scoped_clock;
    std::shared_ptr<fake::Host> host = std::make_shared<fake::Host>();
    std::shared_ptr<fake::Unit> unit;
    tapedev dev;

    void SetUp() override
    {
        TransportFixture::SetUp();
        scoped_clock = std::make_unique<platform::ScopedClock>(virtual_clock);
        host->addPort(0);
        // The device starts on the pass-through path at target 2, the same target where attach
        // places the unit.
        tapedev_init(&dev);
        dev.flags = TD_PASSTHROUGH;
        dev.target = 2;
    }

    void TearDown() override
    {
        tapedev_close(&dev);
        scoped_clock.reset();
        TransportFixture::TearDown();
    }

    // The drive, with its identity in the device record as the walk leaves it.
    void attach(unsigned char type, const std::string& vendor, const std::string& product,
                const std::string& revision)
    {
        std::vector<std::uint8_t> inquiry = fake::inquiry(type, vendor, product, revision);
        // The unit at 0:0:2:0 answers with the inquiry bytes, and dataIn is preloaded with the
        // same bytes.
        unit = host->addUnit({0, 0, 2, 0}, inquiry);
        unit->dataIn = inquiry;
        platform::setHostsForTesting({host});
        std::memcpy(dev.inquiry, inquiry.data(), inquiry.size());
        dev.inquiry_length = int(inquiry.size());
        // Exactly four bytes of the revision are copied.
        std::memcpy(dev.current_revision, revision.c_str(), 4);
        dev.handle = CreateFileA("\\\\.\\Scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(dev.handle, INVALID_HANDLE_VALUE);
    }

    std::vector<write_buffer_command> write_buffers() const
    {
        std::vector<write_buffer_command> seen;
        for (const auto& cdb : unit->cdbs)
            if (cdb[0] == 0x3B)
                seen.push_back({cdb[1], (unsigned long)cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5],
                                (unsigned long)cdb[6] << 16 | cdb[7] << 8 | cdb[8], cdb[9]});
        return seen;
    }

    std::vector<unsigned> opcodes() const
    {
        // Every CDB the unit received is recorded here, in order, by its first byte only.
        std::vector<unsigned> seen;
        for (const auto& cdb : unit->cdbs)
            seen.push_back(cdb[0]);
        return seen;
    }
};

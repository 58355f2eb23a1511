// The walk over a port's IOCTL_SCSI_GET_INQUIRY_DATA answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "discovery/PortScanner.h"
#include "device_set.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds an answer: bus headers, then unit records chained per bus.
class AnswerBuilder {
public:
    // Builds inquiry-data answers byte by byte and checks which units PortScanner keeps from them.
    // Byte 0 holds the bus count, and after four header bytes each bus has an eight-byte header
    // whose second word is the offset of its first unit. Each unit record is a 12-byte header
    // (bus, target, lun, claimed flag, inquiry length, next offset) followed by 36 inquiry bytes.
    // Offset 0 ends a chain, which cannot clash with a record because the header occupies offset
    // 0. AddUnit appends a record and Link chains it last on its bus, while SetNext and
    // SetBusFirst rewrite offsets to build broken answers.
    explicit AnswerBuilder(int buses) : buses_(buses), answer_(4 + 8 * std::size_t(buses), 0)
    {
        answer_[0] = std::uint8_t(buses);
    }

    // Appends a unit to the bus's chain and returns its offset.
    std::uint32_t AddUnit(int bus, std::uint8_t target, std::uint8_t lun, bool claimed, const std::string& vendor,
                          const std::string& product, const std::string& revision, std::uint8_t type = 0x01)
    {
        const std::uint32_t offset = std::uint32_t(answer_.size());
        // Inquiry bytes start as spaces, so vendor, product and revision shorter than their fields
        // read as space-padded. Vendor lands at record byte 20, product at 28 and revision at 44.
        Bytes record(12 + 36, ' ');
        record[0] = std::uint8_t(bus);
        record[1] = target;
        record[2] = lun;
        record[3] = claimed ? 1 : 0;
        const std::uint32_t length = 36;
        std::memcpy(&record[4], &length, 4);
        std::memset(&record[8], 0, 4);
        // 0x01 is the SCSI sequential-access (tape) type; the loader case passes 0x08, the
        // medium-changer type.
        record[12] = type;
        std::memset(&record[13], 0, 7);
        std::memcpy(&record[20], vendor.data(), vendor.size());
        std::memcpy(&record[28], product.data(), product.size());
        std::memcpy(&record[44], revision.data(), revision.size());
        answer_.insert(answer_.end(), record.begin(), record.end());
        Link(bus, offset);
        return offset;
    }
    void SetNext(std::uint32_t record, std::uint32_t next) { std::memcpy(&answer_[record + 8], &next, 4); }
    void SetBusFirst(int bus, std::uint32_t first) { std::memcpy(&answer_[4 + 8 * std::size_t(bus) + 4], &first, 4); }
    Bytes& Answer() { return answer_; }

private:
    // Follows the chain from the bus header to the record whose next offset is 0, and points that
    // record at the new one. With two buses the headers end at byte 20, so bus 0's first unit
    // lands at 20 and its second at 68, since each record is 48 bytes.
    void Link(int bus, std::uint32_t offset)
    {
        std::uint32_t at;
        std::memcpy(&at, &answer_[4 + 8 * std::size_t(bus) + 4], 4);
        if (at == 0) {
            SetBusFirst(bus, offset);
            return;
        }
        for (std::uint32_t next;; at = next) {
            std::memcpy(&next, &answer_[at + 8], 4);
            if (next == 0) {
                SetNext(at, offset);
                return;
            }
        }
    }
    int buses_;
    Bytes answer_;
};

std::vector<std::string> Units(const PortScanner& scanner)
{
    std::vector<std::string> units;
    for (const PortUnit& u : scanner.Units()) {
        units.push_back(std::to_string(u.port) + ":" + std::to_string(u.bus) + ":" + std::to_string(u.target) + ":" +
                        std::to_string(u.lun));
    }
    return units;
}

// The port number passed to AddUnitsOf, 3, is stamped on every kept unit. Only the unclaimed
// ULTRIUM on bus 0 and the loader on bus 1 survive.
TEST(PortScannerTest, KeepsUnclaimedSupportedUnitsOfEveryBus)
{
    AnswerBuilder builder(2);
    builder.AddUnit(0, 2, 0, true, "ORVANDEL", "ULTRIUM 2-SCSI  ", "1380");   // claimed
    builder.AddUnit(0, 3, 0, false, "BELMARK ", "ULTRIUM 31857   ", "1250");  // kept
    builder.AddUnit(0, 4, 0, false, "QUANTUM ", "DLT8000         ", "V105");  // other maker
    builder.AddUnit(0, 5, 0, false, "BELMARK ", "QDK53 DDS4 DAT  ", "B100");  // unsupported revision
    builder.AddUnit(1, 6, 1, false, "BELMARK ", "LTO VD573       ", "0051", 0x08);  // loader on bus 1
    PortScanner scanner;
    scanner.AddUnitsOf(3, builder.Answer().data(), std::uint32_t(builder.Answer().size()));
    EXPECT_EQ(Units(scanner), (std::vector<std::string>{"3:0:3:0", "3:1:6:1"}));
}

TEST(PortScannerTest, IgnoresRecordsOutsideTheAnswer)
{
    AnswerBuilder builder(1);
    const std::uint32_t first = builder.AddUnit(0, 3, 0, false, "BELMARK ", "ULTRIUM 31857   ", "1250");
    builder.SetNext(first, 0x7FFFFFF0);  // points far past the end
    PortScanner scanner;
    scanner.AddUnitsOf(0, builder.Answer().data(), std::uint32_t(builder.Answer().size()));
    EXPECT_EQ(Units(scanner), (std::vector<std::string>{"0:0:3:0"}));

    // A bus count larger than the answer holds ends the walk.
    builder.Answer()[0] = 200;
    // Units accumulate across calls. This call still adds bus 0's unit before the oversized count
    // stops it, which gives two in all.
    scanner.AddUnitsOf(0, builder.Answer().data(), std::uint32_t(builder.Answer().size()));
    EXPECT_EQ(scanner.Units().size(), 2u);
}

TEST(PortScannerTest, AChainThatLoopsEnds)
{
    AnswerBuilder builder(1);
    const std::uint32_t first = builder.AddUnit(0, 3, 0, false, "BELMARK ", "ULTRIUM 31857   ", "1250");
    builder.SetNext(first, first);
    PortScanner scanner;
    scanner.AddUnitsOf(0, builder.Answer().data(), std::uint32_t(builder.Answer().size()));
    // A record chained to itself must not be kept without bound; the check allows at most one unit
    // per 12 bytes of the answer.
    EXPECT_LE(scanner.Units().size(), builder.Answer().size() / 12);
}

TEST(PortScannerTest, KeepsAtMost2048Units)
{
    AnswerBuilder builder(1);
    builder.AddUnit(0, 3, 0, false, "BELMARK ", "ULTRIUM 31857   ", "1250");
    PortScanner scanner;
    // Each of the 2100 calls offers one unit, so the list stops at kMaxUnits.
    for (int port = 0; port < 2100; ++port) {
        scanner.AddUnitsOf(port, builder.Answer().data(), std::uint32_t(builder.Answer().size()));
    }
    EXPECT_EQ(scanner.Units().size(), std::size_t(PortScanner::kMaxUnits));
}

class PortScannerOnDeviceSet : public EmulatedDeviceSet {};

TEST_F(PortScannerOnDeviceSet, ScansEveryPortOfTheDeviceMap)
{
    // Of the six units, only the unclaimed dds4 and the travan40 are kept: the lto2 is claimed and
    // other-maker is not supported.
    Load(Port(0) + Unit("0:0:5:0", "dds4") + Unit("0:0:2:0", "lto2", "claimed = Tape0") + Port(1, "atapi", "atapi") +
         Unit("1:0:0:0", "travan40") + Port(2) + Unit("2:0:1:0", "other-maker"));
    PortScanner scanner;
    scanner.Scan();
    EXPECT_EQ(Units(scanner), (std::vector<std::string>{"0:0:5:0", "1:0:0:0"}));
}

}  // namespace

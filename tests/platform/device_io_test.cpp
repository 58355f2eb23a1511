// CreateFileA and DeviceIoControl over a scripted host.
#include "platform/hosts.h"
#include "platform/scsi_port.h"
#include "support/platform/fake_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class DeviceIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        host->addPort(0);
        auto& p1 = host->addPort(1, "atapi");
        p1.busCount = 2;
        p1.initiatorIds = {7, 6};
        p1.maxTransferLength = 0x20000;
        p1.alignmentMask = 3;
        p1.busType = 3;
        tape = host->addUnit({0, 0, 4, 0}, fake::inquiry(1, "ORVANDEL", "Ultrium 2", "F5A1"), "Tape0");
        changer = host->addUnit({0, 0, 5, 1}, fake::inquiry(8, "ORVANDEL", "Loader", "0100"), "Changer0");
        bare = host->addUnit({1, 1, 2, 0}, fake::inquiry(1, "OTHER", "DDS", "9A9A", 96));
        usb = host->addUnit({1, 0, 0, 0}, fake::inquiry(1, "ORVANDEL", "USB tape", "0001"), "Tape1", false);
        busy = host->addUnit({1, 0, 3, 0}, fake::inquiry(1, "ORVANDEL", "Busy tape", "0001"), "Tape2", true, true);
        platform::setHostsForTesting({host});
    }
    void TearDown() override
    {
        for (HANDLE h : opened)
            CloseHandle(h);
        platform::setHostsForTesting({});
    }

    HANDLE open(const char* name, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE)
    {
        HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            opened.push_back(h);
        return h;
    }

    std::shared_ptr<fake::Host> host = std::make_shared<fake::Host>();
    std::shared_ptr<fake::Unit> tape, changer, bare, usb, busy;
    std::vector<HANDLE> opened;
};

struct OpenCase {
    const char* name;
    DWORD error;  // ERROR_SUCCESS when the open succeeds
};

class OpenNames : public DeviceIo, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenNames, OpensPortsAndClassDevicesOnly)
{
    HANDLE h = open(GetParam().name);
    if (GetParam().error == ERROR_SUCCESS) {
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
    } else {
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, OpenNames,
                         ::testing::Values(OpenCase{"\\\\.\\Scsi0:", ERROR_SUCCESS},
                                           OpenCase{"\\\\.\\scsi1:", ERROR_SUCCESS},
                                           OpenCase{"\\\\.\\Scsi2:", ERROR_FILE_NOT_FOUND},
                                           OpenCase{"\\\\.\\Scsi0", ERROR_FILE_NOT_FOUND},
                                           OpenCase{"\\\\.\\TAPE0", ERROR_SUCCESS},
                                           OpenCase{"\\\\.\\Tape1", ERROR_SUCCESS},
                                           OpenCase{"\\\\.\\CHANGER0", ERROR_SUCCESS},
                                           OpenCase{"\\\\.\\TAPE3", ERROR_FILE_NOT_FOUND},
                                           OpenCase{"\\\\.\\TAPE2", ERROR_BUSY},
                                           OpenCase{"/dev/st0", ERROR_FILE_NOT_FOUND},
                                           OpenCase{"C:\\fimbrel.ini", ERROR_FILE_NOT_FOUND}));

TEST_F(DeviceIo, ExclusiveOpenExcludesOthersUntilClosed)
{
    HANDLE first = CreateFileA("\\\\.\\Tape0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open("\\\\.\\Tape0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_NE(open("\\\\.\\Tape0"), INVALID_HANDLE_VALUE);
    EXPECT_NE(open("\\\\.\\Tape0"), INVALID_HANDLE_VALUE);  // shared opens coexist
}

// A buffered request as a caller lays it out: header, sense at 48, data at 80.
struct Buffered {
    static constexpr ULONG kSense = 48, kData = 80;
    std::vector<std::uint8_t> bytes;
    SCSI_PASS_THROUGH* h() { return reinterpret_cast<SCSI_PASS_THROUGH*>(bytes.data()); }

    Buffered(std::vector<std::uint8_t> cdb, UCHAR dataIn, ULONG length, UCHAR path = 0, UCHAR target = 0,
             UCHAR lun = 0)
        : bytes(kData + length, 0)
    {
        h()->Length = sizeof(SCSI_PASS_THROUGH);
        h()->PathId = path;
        h()->TargetId = target;
        h()->Lun = lun;
        h()->CdbLength = UCHAR(cdb.size());
        h()->SenseInfoLength = 32;
        h()->DataIn = dataIn;
        h()->DataTransferLength = length;
        h()->TimeOutValue = 60;
        h()->DataBufferOffset = kData;
        h()->SenseInfoOffset = kSense;
        std::memcpy(h()->Cdb, cdb.data(), cdb.size());
    }
    BOOL send(HANDLE device, DWORD* returned)
    {
        return DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH, bytes.data(), DWORD(bytes.size()), bytes.data(),
                               DWORD(bytes.size()), returned, nullptr);
    }
};

TEST_F(DeviceIo, PortPassThroughReachesTheAddressedUnit)
{
    HANDLE port = open("\\\\.\\Scsi1:");
    bare->dataIn = {1, 2, 3, 4, 5, 6};
    Buffered read({0x12, 0, 0, 0, 16, 0}, SCSI_IOCTL_DATA_IN, 16, 1, 2, 0);
    DWORD returned = 0;
    ASSERT_TRUE(read.send(port, &returned));
    EXPECT_EQ(read.h()->ScsiStatus, 0);
    EXPECT_EQ(read.h()->DataTransferLength, 6u);  // what the unit moved
    EXPECT_EQ(returned, Buffered::kData + 6);
    EXPECT_EQ(std::vector<std::uint8_t>(read.bytes.begin() + 80, read.bytes.begin() + 86), bare->dataIn);
    ASSERT_EQ(bare->cdbs.size(), 1u);
    EXPECT_EQ(bare->cdbs[0][0], 0x12);

    Buffered nobody({0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED, 0, 0, 2, 0);
    EXPECT_FALSE(nobody.send(port, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SEM_TIMEOUT));
}

TEST_F(DeviceIo, ClassDevicePassThroughCarriesDataOutAndSense)
{
    HANDLE device = open("\\\\.\\Tape0");
    Buffered write({0x15, 0x10, 0, 0, 4, 0}, SCSI_IOCTL_DATA_OUT, 4, 0, 9, 9);  // address ignored
    std::memcpy(write.bytes.data() + 80, "\x01\x02\x03\x04", 4);
    DWORD returned = 0;
    ASSERT_TRUE(write.send(device, &returned));
    EXPECT_EQ(tape->dataOut, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(tape->directions.back(), platform::DataDirection::Out);

    tape->next = [](const platform::ScsiRequest&) { return fake::checkCondition(0x02, 0x3A, 0x00); };
    Buffered tur({0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED, 0);
    ASSERT_TRUE(tur.send(device, &returned));  // delivered; the status tells the rest
    EXPECT_EQ(tur.h()->ScsiStatus, fake::kCheckCondition);
    EXPECT_EQ(tur.h()->SenseInfoLength, 18);
    EXPECT_EQ(tur.bytes[Buffered::kSense + 2], 0x02);
    EXPECT_EQ(tur.bytes[Buffered::kSense + 12], 0x3A);
    EXPECT_EQ(returned, Buffered::kSense + 18);
}

TEST_F(DeviceIo, TransportFailureFailsTheCall)
{
    HANDLE device = open("\\\\.\\Tape0");
    tape->next = [](const platform::ScsiRequest&) {
        platform::ScsiResult r;
        r.transportError = true;
        r.hostStatus = platform::kHostPhaseError;
        return r;
    };
    Buffered tur({0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED, 0);
    DWORD returned = 0;
    EXPECT_FALSE(tur.send(device, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_DEVICE));
}

struct BadRequest {
    const char* what;
    std::function<void(Buffered&)> spoil;
};

class MalformedPassThrough : public DeviceIo, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(MalformedPassThrough, IsRefusedBeforeReachingTheUnit)
{
    HANDLE device = open("\\\\.\\Tape0");
    Buffered r({0x08, 0, 0, 0, 16, 0}, SCSI_IOCTL_DATA_IN, 16);
    GetParam().spoil(r);
    DWORD returned = 0;
    EXPECT_FALSE(r.send(device, &returned)) << GetParam().what;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(tape->requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MalformedPassThrough,
    ::testing::Values(BadRequest{"wrong length field", [](Buffered& r) { r.h()->Length = 40; }},
                      BadRequest{"cdb longer than 16", [](Buffered& r) { r.h()->CdbLength = 17; }},
                      BadRequest{"empty cdb", [](Buffered& r) { r.h()->CdbLength = 0; }},
                      BadRequest{"data beyond the buffer", [](Buffered& r) { r.h()->DataTransferLength = 17; }},
                      BadRequest{"data over the header", [](Buffered& r) { r.h()->DataBufferOffset = 8; }},
                      BadRequest{"sense beyond the buffer", [](Buffered& r) { r.h()->SenseInfoOffset = 90; }},
                      BadRequest{"unknown direction", [](Buffered& r) { r.h()->DataIn = 7; }},
                      BadRequest{"data without a direction",
                                 [](Buffered& r) { r.h()->DataIn = SCSI_IOCTL_DATA_UNSPECIFIED; }},
                      BadRequest{"more than the adapter moves", [](Buffered& r) {
                                     r.bytes.resize(80 + 0x10001);
                                     r.h()->DataTransferLength = 0x10001;
                                 }}));

TEST_F(DeviceIo, DirectPassThroughMovesTheCallersBuffer)
{
    HANDLE device = open("\\\\.\\Tape0");
    tape->dataIn = std::vector<std::uint8_t>(20, 0xAB);
    struct {
        SCSI_PASS_THROUGH_DIRECT h;
        std::uint8_t sense[24];
    } request{};
    std::uint8_t data[20] = {};
    request.h.Length = sizeof request.h;
    request.h.CdbLength = 6;
    request.h.Cdb[0] = 0x08;
    request.h.SenseInfoLength = 18;
    request.h.SenseInfoOffset = offsetof(decltype(request), sense);
    request.h.DataIn = SCSI_IOCTL_DATA_IN;
    request.h.DataTransferLength = sizeof data;
    request.h.DataBuffer = data;
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                                sizeof request, &returned, nullptr));
    EXPECT_EQ(data[0], 0xAB);
    EXPECT_EQ(data[19], 0xAB);
    EXPECT_EQ(request.h.SenseInfoLength, 0);
}

// A program may end with devices still open (exit from inside an update):
// the process still ends with its own status.
TEST_F(DeviceIo, ExitWithOpenDevicesEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            open("\\\\.\\Scsi0:");
            open("\\\\.\\Tape0");
            open("\\\\.\\Changer0", 0);
            std::exit(5);
        },
        ::testing::ExitedWithCode(5), "");
}

TEST_F(DeviceIo, AddressIsEightBytesOrNoneForABridgedUnit)
{
    SCSI_ADDRESS a{};
    DWORD returned = 99;
    ASSERT_TRUE(DeviceIoControl(open("\\\\.\\Changer0"), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &a, sizeof a,
                                &returned, nullptr));
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(a.Length, 8u);
    EXPECT_EQ(a.PortNumber, 0);
    EXPECT_EQ(a.TargetId, 5);
    EXPECT_EQ(a.Lun, 1);

    ASSERT_TRUE(DeviceIoControl(open("\\\\.\\Tape1"), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &a, sizeof a,
                                &returned, nullptr));
    EXPECT_LT(returned, 8u);
    EXPECT_FALSE(DeviceIoControl(open("\\\\.\\Scsi0:"), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &a, sizeof a,
                                 &returned, nullptr));
}

// Walks the answer as the discovery code does and lists (bus, target, lun, claimed, length).
std::vector<std::vector<int>> walkInquiryData(const std::uint8_t* buffer, std::vector<int>* initiators)
{
    std::vector<std::vector<int>> units;
    const auto* info = reinterpret_cast<const SCSI_ADAPTER_BUS_INFO*>(buffer);
    for (int b = 0; b < info->NumberOfBuses; ++b) {
        const SCSI_BUS_DATA& bus = info->BusData[b];
        initiators->push_back(bus.InitiatorBusId);
        int listed = 0;
        for (ULONG off = bus.InquiryDataOffset; off != 0;) {
            const auto* d = reinterpret_cast<const SCSI_INQUIRY_DATA*>(buffer + off);
            units.push_back({d->PathId, d->TargetId, d->Lun, d->DeviceClaimed, int(d->InquiryDataLength),
                             d->InquiryData[0]});
            off = d->NextInquiryDataOffset;
            ++listed;
        }
        EXPECT_EQ(listed, bus.NumberOfLogicalUnits);
    }
    return units;
}

TEST_F(DeviceIo, InquiryDataListsEveryBusAndUnitOfThePort)
{
    alignas(8) std::uint8_t buffer[8192];
    DWORD returned = 0;
    HANDLE port = open("\\\\.\\Scsi1:");
    ASSERT_TRUE(DeviceIoControl(port, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, buffer, sizeof buffer, &returned,
                                nullptr));
    std::vector<int> initiators;
    auto units = walkInquiryData(buffer, &initiators);
    EXPECT_EQ(initiators, (std::vector<int>{7, 6}));
    EXPECT_EQ(units, (std::vector<std::vector<int>>{
                         {0, 0, 0, 1, 36, 1},  // claimed (Tape1), cut to what the port keeps
                         {0, 3, 0, 1, 36, 1},
                         {1, 2, 0, 0, 36, 1},
                     }));

    EXPECT_FALSE(DeviceIoControl(port, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, buffer, 40, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(DeviceIoControl(open("\\\\.\\Tape0"), IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, buffer,
                                 sizeof buffer, &returned, nullptr));
}

TEST_F(DeviceIo, AdapterLimitsAnswerThroughBothQueries)
{
    HANDLE port = open("\\\\.\\Scsi1:");
    DWORD returned = 0;
    IO_SCSI_CAPABILITIES caps{};
    ASSERT_TRUE(DeviceIoControl(port, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &caps, sizeof caps, &returned,
                                nullptr));
    EXPECT_EQ(returned, 24u);
    EXPECT_EQ(caps.MaximumTransferLength, 0x20000u);
    EXPECT_EQ(caps.AlignmentMask, 3u);

    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageAdapterProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_ADAPTER_DESCRIPTOR d{};
    ASSERT_TRUE(DeviceIoControl(port, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &d, sizeof d, &returned,
                                nullptr));
    EXPECT_EQ(returned, 32u);
    EXPECT_EQ(d.Size, 32u);
    EXPECT_EQ(d.MaximumTransferLength, 0x20000u);
    EXPECT_EQ(d.BusType, 3);

    query.PropertyId = StorageDeviceProperty;
    EXPECT_FALSE(DeviceIoControl(port, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &d, sizeof d,
                                 &returned, nullptr));
}

TEST_F(DeviceIo, MediaChangeControlTakesOneByteAndOthersAreRefused)
{
    HANDLE device = open("\\\\.\\Tape0");
    UCHAR off = 1;
    std::uint8_t out[512];
    DWORD returned = 5;
    EXPECT_TRUE(DeviceIoControl(device, IOCTL_STORAGE_MCN_CONTROL, &off, 1, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(returned, 0u);
    EXPECT_FALSE(DeviceIoControl(device, 0x12345, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    EXPECT_FALSE(DeviceIoControl(reinterpret_cast<HANDLE>(0x42), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, out, 8,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace

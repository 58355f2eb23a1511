// Host selection from SCSI_HOSTS and process-wide port numbering.
#include "platform/hosts.h"
#include "support/platform/fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using Kind = std::string;

// value is the raw SCSI_HOSTS text. requests holds the expected (kind, argument) pairs in order,
// and errors is the number of rejected entries.
struct RequestCase {
    const char* value;
    std::vector<std::pair<Kind, std::string>> requests;
    size_t errors;
};

class HostRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(HostRequests, ParseEntriesSeparatedBySemicolons)
{
    std::vector<std::string> errors;
    auto requests = platform::parseHostRequests(GetParam().value, &errors);
    std::vector<std::pair<Kind, std::string>> got;
    for (auto& s : requests)
        got.emplace_back(s.kind, s.argument);
    EXPECT_EQ(got, GetParam().requests);
    EXPECT_EQ(errors.size(), GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    Values, HostRequests,
    ::testing::Values(RequestCase{"linux", {{"linux", ""}}, 0},
                      RequestCase{"", {}, 0},
                      RequestCase{"emulated:/tmp/a b.set", {{"emulated", "/tmp/a b.set"}}, 0},
                      RequestCase{" linux ; emulated:x.set;;iscsi:iscsi://127.0.0.1/iqn.x/0 ",
                               {{"linux", ""}, {"emulated", "x.set"}, {"iscsi", "iscsi://127.0.0.1/iqn.x/0"}},
                               0},
                      RequestCase{"emulated:;LINUX;usb", {}, 3}));

struct ShownCase {
    const char* value;
    const char* shown;
};

class ShownHostEntries : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownHostEntries, MaskEveryPassword)
{
    EXPECT_EQ(platform::shownHostEntries(GetParam().value), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ShownHostEntries,
    ::testing::Values(ShownCase{"linux;emulated:/tmp/a.set", "linux;emulated:/tmp/a.set"},
                      ShownCase{"iscsi:iscsi://h:3260/iqn.x:t/1", "iscsi:iscsi://h:3260/iqn.x:t/1"},
                      ShownCase{"iscsi:iscsi://me@h/iqn.x", "iscsi:iscsi://me@h/iqn.x"},
                      ShownCase{"iscsi:iscsi://me:pw@h:3261/iqn.x:t", "iscsi:iscsi://me:****@h:3261/iqn.x:t"},
                      ShownCase{"iscsi:iscsi://me:p@s/s:w@h/iqn.x", "iscsi:iscsi://me:****@h/iqn.x"},
                      ShownCase{"linux; iscsi:iscsi://a:1@h/iqn.x ;iscsi:iscsi://b:2@g/iqn.y",
                                "linux; iscsi:iscsi://a:****@h/iqn.x ;iscsi:iscsi://b:****@g/iqn.y"},
                      ShownCase{"iscsi:me:pw@h/iqn.x", "iscsi:me:****@h/iqn.x"},
                      ShownCase{"iscsix:iscsi://me:pw@h/iqn.x", "iscsix:iscsi://me:****@h/iqn.x"}));

TEST(HostRequestErrors, ShowNoPassword)
{
    std::vector<std::string> errors;
    // The second entry is a valid iscsi entry, so only the unknown "iscsy" kind fails. Its message
    // quotes the entry with the password masked.
    platform::parseHostRequests("iscsy:iscsi://me:hidden@h/iqn.x;iscsi:me:hidden@h/iqn.x", &errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("iscsy:iscsi://me:****@h/iqn.x"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].find("hidden"), std::string::npos) << errors[0];
}

class HostsFromEnvironment : public ::testing::Test {
protected:
    // Clears the variable, drops the cached hosts and installs an empty host list, so no test sees
    // hosts left by an earlier one.
    void TearDown() override
    {
        unsetenv("SCSI_HOSTS");
        platform::resetHostsForTesting();
        platform::setHostsForTesting({});
    }
};

TEST_F(HostsFromEnvironment, UnsetMeansTheMachineWhichListsNothingYet)
{
    unsetenv("SCSI_HOSTS");
    platform::resetHostsForTesting();
    EXPECT_TRUE(platform::topology()->ports.empty());
    EXPECT_TRUE(platform::hostLoadErrors().empty());
}

// linux loads without an error. The missing emulated file, the unreachable iSCSI target and the
// unknown kind each give exactly one error, every error starts with "SCSI_HOSTS: ", and no units
// are listed.
TEST_F(HostsFromEnvironment, EntriesThatCannotLoadAreReportedAndSkipped)
{
    setenv("SCSI_HOSTS", "linux;emulated:/nonexistent/devices.set;iscsi:iscsi://127.0.0.1/t/0;bogus", 1);
    platform::resetHostsForTesting();
    EXPECT_TRUE(platform::topology()->units.empty());
    auto errors = platform::hostLoadErrors();
    ASSERT_EQ(errors.size(), 3u);
    for (const char* cause : {"/nonexistent/devices.set", "iscsi://", "\"bogus\""}) {
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [&](const std::string& e) { return e.find(cause) != std::string::npos; }),
                  1)
            << cause;
    }
    for (const std::string& e : errors)
        EXPECT_EQ(e.rfind("SCSI_HOSTS: ", 0), 0u) << e;
}

// After a reset the variable is read only once. Setting it to "bogus" afterwards changes neither
// the generation nor the errors until the next reset.
TEST_F(HostsFromEnvironment, IsReadOnceUntilReset)
{
    unsetenv("SCSI_HOSTS");
    platform::resetHostsForTesting();
    unsigned generation = platform::topology()->generation;
    setenv("SCSI_HOSTS", "bogus", 1);
    EXPECT_EQ(platform::topology()->generation, generation);
    EXPECT_TRUE(platform::hostLoadErrors().empty());
}

// The ports of the hosts are numbered in sequence: the first host's ports 0 and 1 keep their
// numbers, and the second host's port 0 becomes 2. The port part of a unit address is renumbered
// the same way, so {0,0,0,2} is found at {2,0,0,2} and no longer at its own number.
TEST(Topology, PortsOfSeveralHostsAreNumberedTogether)
{
    auto first = std::make_shared<fake::Host>();
    first->addPort(0);
    first->addPort(1);
    first->addUnit({1, 0, 3, 0}, fake::inquiry(1, "A", "B", "C"));
    auto second = std::make_shared<fake::Host>();
    second->addPort(0, "iscsi");
    second->addUnit({0, 0, 0, 2}, fake::inquiry(8, "A", "B", "C"));
    platform::setHostsForTesting({first, second});
    auto t = platform::topology();
    ASSERT_EQ(t->ports.size(), 3u);
    EXPECT_EQ(t->ports[2].number, 2);
    EXPECT_EQ(t->ports[2].driver, "iscsi");
    EXPECT_NE(t->findUnit({1, 0, 3, 0}), nullptr);
    EXPECT_NE(t->findUnit({2, 0, 0, 2}), nullptr);
    EXPECT_EQ(t->findUnit({0, 0, 0, 2}), nullptr);
    // This test has no fixture, so it removes its hosts itself.
    platform::setHostsForTesting({});
}

}  // namespace

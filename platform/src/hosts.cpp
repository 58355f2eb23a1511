#include "platform/hosts.h"

#include "emulator/device_set.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// Real devices of this machine: reached through sysfs and SG_IO in a later step;
// until then the machine contributes no units.
class LinuxHost final : public Host {
public:
    std::vector<PortInfo> ports() const override { return {}; }
    std::vector<UnitEntry> units() const override { return {}; }
};

struct HostState {
    std::mutex mutex;
    bool loaded = false;
    unsigned generation = 0;
    std::vector<std::shared_ptr<Host>> hosts;
    std::shared_ptr<const Topology> topology;
    std::vector<std::string> errors;
};

HostState& state()
{
    static HostState s;
    return s;
}

std::string trim(const std::string& s)
{
    const char* blanks = " \t\r\n";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::shared_ptr<const Topology> buildTopology(const std::vector<std::shared_ptr<Host>>& hosts,
                                              unsigned generation)
{
    auto t = std::make_shared<Topology>();
    t->generation = generation;
    int nextPort = 0;
    for (const auto& host : hosts) {
        std::vector<PortInfo> ports = host->ports();
        int base = nextPort;
        for (PortInfo port : ports) {
            port.number += base;
            nextPort = std::max(nextPort, port.number + 1);
            t->ports.push_back(port);
        }
        for (UnitEntry unit : host->units()) {
            unit.address.port += base;
            t->units.push_back(unit);
        }
    }
    return t;
}

std::vector<std::shared_ptr<Host>> loadHosts(const std::vector<HostRequest>& requests,
                                             std::vector<std::string>* errors)
{
    std::vector<std::shared_ptr<Host>> hosts;
    for (const HostRequest& request : requests) {
        switch (request.kind) {
        case HostRequest::Kind::Linux:
            hosts.push_back(std::make_shared<LinuxHost>());
            break;
        case HostRequest::Kind::Emulated: {
            std::string error;
            std::unique_ptr<Host> host = emu::loadDeviceSet(request.argument, &error);
            if (host)
                hosts.push_back(std::move(host));
            else
                errors->push_back("SCSI_HOSTS: " + (error.empty() ? request.argument : error));
            break;
        }
        case HostRequest::Kind::Iscsi:
            errors->push_back("SCSI_HOSTS: iscsi:" + request.argument +
                              ": iSCSI hosts are not available in this build");
            break;
        }
    }
    return hosts;
}

void loadFromEnvironmentLocked(HostState& s)
{
    const char* value = std::getenv("SCSI_HOSTS");
    std::vector<std::string> errors;
    std::vector<HostRequest> requests = parseHostRequests(value ? value : "linux", &errors);
    s.hosts = loadHosts(requests, &errors);
    for (const std::string& line : errors)
        std::fprintf(stderr, "%s\n", line.c_str());
    s.errors = std::move(errors);
    s.topology = buildTopology(s.hosts, ++s.generation);
    s.loaded = true;
}

}  // namespace

const PortInfo* Topology::findPort(int number) const
{
    for (const PortInfo& p : ports)
        if (p.number == number)
            return &p;
    return nullptr;
}

const UnitEntry* Topology::findUnit(const UnitAddress& a) const
{
    for (const UnitEntry& u : units)
        if (u.address.port == a.port && u.address.bus == a.bus && u.address.target == a.target &&
            u.address.lun == a.lun)
            return &u;
    return nullptr;
}

std::vector<HostRequest> parseHostRequests(const std::string& value, std::vector<std::string>* errors)
{
    std::vector<HostRequest> requests;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos)
            end = value.size();
        std::string entry = trim(value.substr(start, end - start));
        start = end + 1;
        if (entry.empty())
            continue;
        if (entry == "linux") {
            requests.push_back({HostRequest::Kind::Linux, {}});
        } else if (entry.rfind("emulated:", 0) == 0 && entry.size() > 9) {
            requests.push_back({HostRequest::Kind::Emulated, entry.substr(9)});
        } else if (entry.rfind("iscsi:", 0) == 0 && entry.size() > 6) {
            requests.push_back({HostRequest::Kind::Iscsi, entry.substr(6)});
        } else if (errors) {
            errors->push_back("SCSI_HOSTS: \"" + entry +
                              "\": expected linux, emulated:PATH or iscsi:URL");
        }
    }
    return requests;
}

std::shared_ptr<const Topology> topology()
{
    HostState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.loaded)
        loadFromEnvironmentLocked(s);
    return s.topology;
}

std::vector<std::string> hostLoadErrors()
{
    topology();
    HostState& s = state();
    std::lock_guard lock(s.mutex);
    return s.errors;
}

void setHostsForTesting(std::vector<std::shared_ptr<Host>> hosts)
{
    HostState& s = state();
    std::lock_guard lock(s.mutex);
    s.hosts = std::move(hosts);
    s.errors.clear();
    s.topology = buildTopology(s.hosts, ++s.generation);
    s.loaded = true;
}

void resetHostsForTesting()
{
    HostState& s = state();
    std::lock_guard lock(s.mutex);
    s.hosts.clear();
    s.errors.clear();
    s.topology.reset();
    s.loaded = false;
}

}  // namespace platform

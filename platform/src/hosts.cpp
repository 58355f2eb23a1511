/*
 * Turns the SCSI_HOSTS setting (or the default entries when it is unset) into hosts and one
 * Topology of their ports and units, built on the first call to topology() and guarded by one
 * mutex. Host kinds register by name in a separate table. parseHostRequests splits the setting
 * into kind:argument requests checked against that table, loadHosts asks each kind to make its
 * host, and buildTopology renumbers ports so hosts do not collide. Each rebuild takes a new
 * generation number. Load errors are kept for hostLoadErrors, and the testing functions replace or
 * clear this state.
 */
#include "platform/hosts.h"

#include "platform/host_kinds.h"
#include "platform/interruption.h"
#include "system_calls.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// Registered host kinds, matched by exact name; a second registration under the same name replaces
// the first.
struct KindTable {
    std::mutex mutex;
    std::vector<HostKind> kinds;
};

KindTable& kindTable()
{
    static KindTable t;
    return t;
}

// Joins the usages of the registered kinds. Three usages A, B and C give "A, B or C", and a single
// one gives just A.
std::string expectedEntries()
{
    std::string text;
    std::vector<HostKind> kinds = hostKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        text += (i == 0 ? "" : i + 1 == kinds.size() ? " or " : ", ") + kinds[i].usage;
    return text;
}

// While loaded is false, the next topology() reads the environment. generation only grows, even
// across resetHostsForTesting, so topologies built at different times never share a generation.
struct HostState {
    std::mutex mutex;
    bool loaded = false;
    bool installedForTesting = false;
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
    // A value that is all blanks trims to an empty string.
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// One entry with the password of its user-info masked. The user-info ends at
// the entry's last '@' (no host name, IQN or LUN holds one), so a password with
// a stray '/' or ':' is still covered.
std::string shownEntry(const std::string& entry)
{
    size_t start = entry.find("//");
    // Without "//", the user-info is taken to start at the first ':', the one after the kind name.
    start = start == std::string::npos ? entry.find(':') : start + 1;
    size_t at = entry.rfind('@');
    if (start == std::string::npos || at == std::string::npos || at <= start)
        return entry;
    size_t colon = entry.find(':', start + 1);
    if (colon == std::string::npos || colon > at)
        return entry;
    return entry.substr(0, colon + 1) + "****" + entry.substr(at);
}

// Each host's ports and units are shifted by base, one past the highest port of the earlier hosts.
// If the first host reports ports 0 and 1, a second host's port 0 becomes port 2, and its units'
// addresses move with it.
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
        // After an interrupt request, the remaining requests are not loaded, but each still gets
        // an error line with its password masked.
        if (interruptRequested()) {
            errors->push_back("SCSI_HOSTS: " + shownEntry(request.kind + ":" + request.argument) +
                              ": not loaded, the program was interrupted");
            continue;
        }
        const HostKind* kind = findHostKind(request.kind);
        std::string error;
        // An unknown kind yields no host and an empty error, so the masked entry itself is
        // reported.
        std::unique_ptr<Host> host = kind ? kind->make(request.argument, &error) : nullptr;
        if (host)
            hosts.push_back(std::move(host));
        else
            errors->push_back("SCSI_HOSTS: " +
                              (error.empty() ? shownEntry(request.kind + ":" + request.argument) : error));
    }
    return hosts;
}

// The caller holds s.mutex. Every error line is kept in s.errors, even the lines that are not
// printed.
void loadFromEnvironmentLocked(HostState& s)
{
    const char* value = std::getenv("SCSI_HOSTS");
    std::vector<std::string> errors;
    std::vector<HostRequest> requests =
        parseHostRequests(value ? value : detail::defaultHostEntries(), &errors);
    s.hosts = loadHosts(requests, &errors);
    // An interrupted program reports the interruption itself, in one line.
    for (const std::string& line : errors)
        if (!interruptRequested())
            std::fprintf(stderr, "%s\n", line.c_str());
    s.errors = std::move(errors);
    // generation is incremented before the build, so a new topology never reuses the previous
    // number.
    s.topology = buildTopology(s.hosts, ++s.generation);
    s.loaded = true;
}

}  // namespace

// Always returns true, so the call can initialise a namespace-scope constant, as the iscsi kind's
// registration does.
bool registerHostKind(HostKind kind)
{
    KindTable& t = kindTable();
    std::lock_guard lock(t.mutex);
    for (HostKind& k : t.kinds)
        if (k.name == kind.name) {
            k = std::move(kind);
            return true;
        }
    t.kinds.push_back(std::move(kind));
    return true;
}

const HostKind* findHostKind(const std::string& name)
{
    KindTable& t = kindTable();
    std::lock_guard lock(t.mutex);
    for (const HostKind& k : t.kinds)
        if (k.name == name)
            return &k;
    return nullptr;
}

std::vector<HostKind> hostKinds()
{
    KindTable& t = kindTable();
    std::lock_guard lock(t.mutex);
    return t.kinds;
}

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
    // With <= the text after the last ';' is still read, and an empty value gives one empty entry,
    // which is skipped.
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos)
            end = value.size();
        std::string entry = trim(value.substr(start, end - start));
        start = end + 1;
        if (entry.empty())
            continue;
        size_t colon = entry.find(':');
        std::string name = entry.substr(0, colon);
        std::string argument = colon == std::string::npos ? std::string() : entry.substr(colon + 1);
        const HostKind* kind = findHostKind(name);
        // A kind that takes an argument needs a non-empty one, and any other kind must have no ':'
        // at all. For such a kind x, "x" is accepted but "x:" is rejected.
        bool wellFormed = kind && (kind->takesArgument ? !argument.empty() : colon == std::string::npos);
        if (wellFormed)
            requests.push_back({name, argument});
        else if (errors)
            errors->push_back("SCSI_HOSTS: \"" + shownEntry(entry) + "\": expected " + expectedEntries());
    }
    return requests;
}

// Masks each entry but keeps the separators and blanks as given, whereas parseHostRequests trims
// them.
std::string shownHostEntries(const std::string& value)
{
    std::string shown;
    size_t start = 0;
    for (;;) {
        size_t end = value.find(';', start);
        shown += shownEntry(value.substr(start, end - start));
        if (end == std::string::npos)
            return shown;
        shown += ';';
        start = end + 1;
    }
}

// Holders of the returned pointer keep their topology even after the hosts are replaced.
std::shared_ptr<const Topology> topology()
{
    HostState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.loaded)
        loadFromEnvironmentLocked(s);
    return s.topology;
}

bool hostsNamed()
{
    HostState& s = state();
    std::lock_guard lock(s.mutex);
    // An unset variable and an empty one differ here: any value, even an empty one, names hosts.
    return s.installedForTesting || std::getenv("SCSI_HOSTS") != nullptr;
}

bool hostsAnswer() { return detail::operatingSystem() == nullptr || hostsNamed(); }

std::vector<std::string> hostLoadErrors()
{
    // Loads the hosts first, so the errors describe an actual load.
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
    // From here on hostsNamed is true, whatever the environment holds.
    s.installedForTesting = true;
}

// generation is kept, and the next topology() loads again from the environment.
void resetHostsForTesting()
{
    HostState& s = state();
    std::lock_guard lock(s.mutex);
    s.hosts.clear();
    s.errors.clear();
    s.topology.reset();
    s.loaded = false;
    s.installedForTesting = false;
}

}  // namespace platform

// "iscsi:iscsi://[USER[:PASSWORD]@]HOST[:PORT]/IQN[/LUN]": one iSCSI target as a
// port, its logical units as the units of that port, CDBs sent through libiscsi.
//
// Sessions never reconnect on their own: libiscsi would resend the commands in
// flight, and a resent WRITE or WRITE BUFFER to a tape drive is wrong. A session
// that failed is dropped; the next new command logs in again.
#include "iscsi_url.h"
#include "platform/host_kinds.h"
#include "sense_format.h"

#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kInitiatorName[] = "iqn.2024-01.local.scsi-hosts:initiator";
constexpr int kDefaultLoginSeconds = 10;
constexpr std::uint32_t kDefaultCommandSeconds = 600;  // a request that names no time-out
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr int kMaxLun = 15;  // LUNs become target ids, and a bus has at most 16

// Seconds allowed for connecting and logging in: ISCSI_TIMEOUT, else 10.
int loginSeconds()
{
    const char* value = std::getenv("ISCSI_TIMEOUT");
    int seconds = value ? std::atoi(value) : 0;
    return seconds > 0 ? seconds : kDefaultLoginSeconds;
}

struct Completion {
    bool done = false;
    int status = SCSI_STATUS_ERROR;
};

void onComplete(iscsi_context*, int status, void*, void* privateData)
{
    auto* c = static_cast<Completion*>(privateData);
    c->status = status;
    c->done = true;
}

class Session {
public:
    explicit Session(IscsiUrl url) : url_(std::move(url)) {}
    ~Session() { drop(); }

    // Connects and logs in unless already logged in; false with *error on failure.
    bool ensureLoggedIn(std::string* error)
    {
        if (context_)
            return true;
        context_ = iscsi_create_context(kInitiatorName);
        if (!context_) {
            *error = "cannot create an iSCSI context";
            return false;
        }
        iscsi_set_noautoreconnect(context_, 1);
        iscsi_set_targetname(context_, url_.target.c_str());
        iscsi_set_session_type(context_, ISCSI_SESSION_NORMAL);
        iscsi_set_header_digest(context_, ISCSI_HEADER_DIGEST_NONE_CRC32C);
        if (!url_.user.empty())
            iscsi_set_initiator_username_pwd(context_, url_.user.c_str(), url_.password.c_str());
        Completion login;
        const int seconds = loginSeconds();
        bool started = iscsi_full_connect_async(context_, url_.portal.c_str(), url_.lun < 0 ? 0 : url_.lun,
                                                onComplete, &login) == 0;
        Outcome outcome = started ? waitFor(login, Clock::now() + std::chrono::seconds(seconds)) : Outcome::Failed;
        if (outcome == Outcome::Done && login.status == SCSI_STATUS_GOOD)
            return true;
        if (outcome == Outcome::TimedOut)
            *error = "no answer from " + url_.portal + " within " + std::to_string(seconds) + " seconds";
        else
            *error = "cannot log in to " + url_.portal + ": " + lastError();
        drop();
        return false;
    }

    ScsiResult execute(int lun, const ScsiRequest& request)
    {
        std::lock_guard lock(mutex_);
        ScsiResult result;
        std::string error;
        if (!ensureLoggedIn(&error)) {
            result.transportError = true;
            result.hostStatus = kHostSelectionTimeout;
            return result;
        }
        auto* cdb = const_cast<unsigned char*>(request.cdb.data());
        const int direction = request.direction == DataDirection::In    ? SCSI_XFER_READ
                              : request.direction == DataDirection::Out ? SCSI_XFER_WRITE
                                                                        : SCSI_XFER_NONE;
        scsi_task* task = scsi_create_task(int(request.cdb.size()), cdb, direction, int(request.data.size()));
        if (!task) {
            result.transportError = true;
            result.hostStatus = kHostPhaseError;
            return result;
        }
        if (direction == SCSI_XFER_READ)
            scsi_task_add_data_in_buffer(task, int(request.data.size()), request.data.data());
        iscsi_data out{request.data.size(), request.data.data()};
        Completion completion;
        Outcome outcome = Outcome::Failed;
        if (iscsi_scsi_command_async(context_, lun, task, onComplete,
                                     direction == SCSI_XFER_WRITE ? &out : nullptr, &completion) == 0) {
            std::uint32_t seconds = request.timeoutSeconds ? request.timeoutSeconds : kDefaultCommandSeconds;
            outcome = waitFor(completion, Clock::now() + std::chrono::seconds(seconds));
        }
        if (outcome == Outcome::Done && completion.status < SCSI_STATUS_CANCELLED)
            result = resultOf(*task, completion.status, request.data.size());
        else {
            // The session is in an unknown state: drop it rather than resend anything.
            result.transportError = true;
            result.hostStatus = outcome == Outcome::TimedOut || completion.status == SCSI_STATUS_TIMEOUT
                                    ? kHostProcessTimeout
                                    : kHostBusFree;
            drop();
        }
        scsi_free_scsi_task(task);
        return result;
    }

    const IscsiUrl& url() const { return url_; }

private:
    enum class Outcome { Done, TimedOut, Failed };

    Outcome waitFor(Completion& completion, Clock::time_point deadline)
    {
        while (!completion.done) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Outcome::TimedOut;
            pollfd pfd{iscsi_get_fd(context_), short(iscsi_which_events(context_)), 0};
            int ready = poll(&pfd, 1, int(std::min<long long>(left, 250)));
            if (ready < 0 && errno != EINTR)
                return Outcome::Failed;
            if (iscsi_service(context_, ready > 0 ? pfd.revents : 0) < 0)
                return completion.done ? Outcome::Done : Outcome::Failed;
        }
        return Outcome::Done;
    }

    static ScsiResult resultOf(scsi_task& task, int status, size_t requested)
    {
        ScsiResult result;
        result.status = std::uint8_t(status);
        // The sense arrives as the response's data segment: a two-byte length, then
        // the bytes as the device sent them (filemark, end-of-medium and ILI included),
        // in fixed format as the programs expect.
        if (status == kCheckCondition && task.datain.size >= 2) {
            size_t length = size_t(task.datain.data[0]) << 8 | task.datain.data[1];
            length = std::min(length, size_t(task.datain.size - 2));
            result.sense = fixedFormatSense({task.datain.data + 2, length});
        }
        if (task.residual_status == SCSI_RESIDUAL_UNDERFLOW)
            result.residual = std::uint32_t(std::min(task.residual, requested));
        else if (task.residual_status == SCSI_RESIDUAL_OVERFLOW)
            result.hostStatus = kHostDataOverrun;
        return result;
    }

    std::string lastError() const
    {
        const char* text = context_ ? iscsi_get_error(context_) : nullptr;
        std::string reason = text ? text : "";
        // libiscsi words a refused or dropped connection as a failed reconnect.
        if (reason.empty() || reason.find("reconnect") != std::string::npos)
            return "the connection was refused or closed";
        return reason;
    }

    void drop()
    {
        if (context_)
            iscsi_destroy_context(context_);
        context_ = nullptr;
    }

    IscsiUrl url_;
    iscsi_context* context_ = nullptr;
    std::mutex mutex_;
};

class IscsiUnit final : public Unit {
public:
    IscsiUnit(std::shared_ptr<Session> session, int lun, std::vector<std::uint8_t> inquiry)
        : session_(std::move(session)), lun_(lun), inquiry_(std::move(inquiry))
    {
    }
    std::vector<std::uint8_t> bootInquiry() const override { return inquiry_; }
    ScsiResult execute(const ScsiRequest& request) override { return session_->execute(lun_, request); }

private:
    std::shared_ptr<Session> session_;
    int lun_;
    std::vector<std::uint8_t> inquiry_;
};

class IscsiHost final : public Host {
public:
    IscsiHost(PortInfo port, std::vector<UnitEntry> units) : port_(std::move(port)), units_(std::move(units)) {}
    std::vector<PortInfo> ports() const override { return {port_}; }
    std::vector<UnitEntry> units() const override { return units_; }

private:
    PortInfo port_;
    std::vector<UnitEntry> units_;
};

ScsiResult sendDataIn(Session& session, int lun, std::vector<std::uint8_t> cdb, std::vector<std::uint8_t>* data)
{
    ScsiRequest request;
    request.cdb = cdb;
    request.direction = DataDirection::In;
    request.data = *data;
    request.timeoutSeconds = std::uint32_t(loginSeconds());
    ScsiResult result = session.execute(lun, request);
    data->resize(data->size() - std::min<size_t>(result.residual, data->size()));
    return result;
}

bool succeeded(const ScsiResult& r) { return !r.transportError && r.hostStatus == kHostOk && r.status == 0; }

// The LUNs the target reports (single-level LUNs up to 255), or {0} when it
// does not answer REPORT LUNS.
std::vector<int> reportedLuns(Session& session)
{
    std::vector<std::uint8_t> data(8 + 8 * 256);
    const auto length = std::uint32_t(data.size());
    ScsiResult r = sendDataIn(session, 0,
                              {0xA0, 0, 0, 0, 0, 0, std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                               std::uint8_t(length >> 8), std::uint8_t(length), 0, 0},
                              &data);
    if (!succeeded(r) || data.size() < 8)
        return {0};
    std::vector<int> luns;
    size_t listLength = size_t(data[0]) << 24 | size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3];
    for (size_t at = 8; at + 8 <= data.size() && at < 8 + listLength; at += 8) {
        int lun = (data[at] & 0x3F) << 8 | data[at + 1];
        if ((data[at] & 0xC0) <= 0x40 && lun <= kMaxLun)
            luns.push_back(lun);
    }
    return luns;
}

std::unique_ptr<Host> makeIscsiHost(const std::string& argument, std::string* error)
{
    std::optional<IscsiUrl> url = parseIscsiUrl(argument, error);
    if (!url)
        return nullptr;
    const std::string shown = "iscsi:" + url->shown;
    auto session = std::make_shared<Session>(*url);
    std::string reason;
    if (!session->ensureLoggedIn(&reason)) {
        *error = shown + ": " + reason;
        return nullptr;
    }
    std::vector<int> luns = url->lun >= 0 ? std::vector<int>{url->lun} : reportedLuns(*session);
    std::vector<UnitEntry> units;
    for (int lun : luns) {
        std::vector<std::uint8_t> inquiry(36);
        if (!succeeded(sendDataIn(*session, lun, {0x12, 0, 0, 0, 36, 0}, &inquiry)) || inquiry.empty() ||
            (inquiry[0] & 0xE0) != 0)
            continue;  // nothing there, or not connected
        inquiry.resize(36, 0);
        UnitEntry entry;
        // Each LUN as a target of its own: a bus walk that stops a target at a
        // LUN 0 it cannot use (tgt's controller) still reaches the other LUNs.
        entry.address = {0, 0, lun, 0};
        entry.unit = std::make_shared<IscsiUnit>(session, lun, std::move(inquiry));
        units.push_back(std::move(entry));
    }
    if (units.empty()) {
        *error = shown + ": the target offers no logical unit";
        return nullptr;
    }
    PortInfo port;
    port.driver = "iscsi";
    int initiator = 7;  // the usual id, unless a LUN took it
    while (std::any_of(units.begin(), units.end(), [&](const UnitEntry& u) { return u.address.target == initiator; }))
        initiator = initiator == 7 ? 15 : initiator - 1;
    port.initiatorIds = {initiator};
    port.maxTransferLength = 0x100000;
    port.busType = 9;
    return std::make_unique<IscsiHost>(port, std::move(units));
}

const bool registered = registerHostKind({"iscsi", "iscsi:URL", true, makeIscsiHost});

}  // namespace
}  // namespace platform

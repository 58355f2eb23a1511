// "iscsi:iscsi://[USER[:PASSWORD]@]HOST[:PORT]/IQN[/LUN]": one iSCSI target as a
// port, its logical units as the units of that port, CDBs sent through libiscsi.
//
// Sessions never reconnect on their own: libiscsi would resend the commands in
// flight, and a resent WRITE or WRITE BUFFER to a tape drive is wrong. A session
// that failed is dropped; the next new command logs in again.
//
// A request may allow itself hours (quellan asks for 65,535 seconds), so the
// time-out alone cannot tell a busy drive from a target that has stopped
// answering. While a command is outstanding a NOP-Out goes to the target every
// few seconds; one that gets no NOP-In in time ends the command as a port driver
// ends one for a device that has gone (selection time-out), the session is
// dropped, and for a short while after that requests fail at once rather than
// each waiting out a login.
#include "iscsi_url.h"
#include "platform/host_kinds.h"
#include "platform/interruption.h"
#include "sense_format.h"
#include "settings.h"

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
constexpr int kDefaultPingSeconds = 5;         // a NOP-Out this often while a command is outstanding
constexpr int kDefaultPingAnswerSeconds = 10;  // and this long for its NOP-In
constexpr int kLongestSetting = 86400;
constexpr std::uint32_t kDefaultCommandSeconds = 600;  // a request that names no time-out
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr int kMaxLun = 15;  // LUNs become target ids, and a bus has at most 16
// After an interrupt request a command in flight may still finish this long.
constexpr auto kInterruptGrace = std::chrono::milliseconds(500);
constexpr int kPollMs = 100;

int loginSeconds() { return numberSetting("ISCSI_TIMEOUT", kDefaultLoginSeconds, 1, kLongestSetting, "seconds"); }

int pingSeconds() { return numberSetting("ISCSI_PING_INTERVAL", kDefaultPingSeconds, 1, kLongestSetting, "seconds"); }

int pingAnswerSeconds()
{
    return numberSetting("ISCSI_PING_TIMEOUT", kDefaultPingAnswerSeconds, 1, kLongestSetting, "seconds");
}

void onPingAnswer(iscsi_context*, int, void*, void* privateData);

class Session {
public:
    explicit Session(IscsiUrl url) : url_(std::move(url)) {}
    ~Session() { drop(); }

    // Connects and logs in unless already logged in; false with *error on failure.
    // libiscsi then checks the unit of the URL (LUN 0 when it names none) with
    // TEST UNIT READY, unless checkUnit is false.
    bool ensureLoggedIn(std::string* error, bool checkUnit = true)
    {
        if (context_)
            return true;
        if (interruptRequested()) {
            *error = "the login was interrupted";
            return false;
        }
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
        // A member, not a local: libiscsi may call back once more when the connection ends.
        login_ = Completion{};
        const int seconds = loginSeconds();
        const int unit = !checkUnit ? -1 : url_.lun < 0 ? 0 : url_.lun;
        bool started = iscsi_full_connect_async(context_, url_.portal.c_str(), unit, onComplete, &login_) == 0;
        Outcome outcome =
            started ? waitFor(login_, Clock::now() + std::chrono::seconds(seconds), Watch::Login) : Outcome::Failed;
        if (outcome == Outcome::Done && login_.status == SCSI_STATUS_GOOD)
            return true;
        if (outcome == Outcome::TimedOut) {
            *error = "no answer from " + url_.portal + " within " + std::to_string(seconds) + " seconds";
            failFastAfterLoss();
        } else if (outcome == Outcome::Interrupted) {
            *error = "the login to " + url_.portal + " was interrupted";
        } else {
            *error = "cannot log in to " + url_.portal + ": " + lastError();
        }
        drop();
        return false;
    }

    ScsiResult execute(int lun, const ScsiRequest& request)
    {
        std::lock_guard lock(mutex_);
        ScsiResult result;
        std::string error;
        if (Clock::now() < quietUntil_ || !ensureLoggedIn(&error)) {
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
        if (iscsi_scsi_command_async(context_, lun, task, onComplete, direction == SCSI_XFER_WRITE ? &out : nullptr,
                                     &completion) == 0) {
            std::uint32_t seconds = request.timeoutSeconds ? request.timeoutSeconds : kDefaultCommandSeconds;
            outcome = waitFor(completion, Clock::now() + std::chrono::seconds(seconds), Watch::Command);
        }
        if (outcome == Outcome::Done && completion.status < SCSI_STATUS_CANCELLED) {
            result = resultOf(*task, completion.status, request.data.size());
        } else {
            // The session is in an unknown state: drop it rather than resend anything.
            result.transportError = true;
            result.hostStatus = hostStatusOf(outcome, completion.status);
            drop();
            if (outcome == Outcome::Lost)
                failFastAfterLoss();
        }
        scsi_free_scsi_task(task);
        return result;
    }

    const IscsiUrl& url() const { return url_; }

    // Whether the last login got an answer (a refusal counts), rather than none in time.
    bool loginAnswered() const { return login_.done; }

    void logOut()
    {
        std::lock_guard lock(mutex_);
        drop();
    }

    void pingAnswered() { pingOutstanding_ = false; }

private:
    enum class Outcome { Done, TimedOut, Failed, Lost, Interrupted };
    enum class Watch { Login, Command };

    struct Completion {
        bool done = false;
        int status = SCSI_STATUS_ERROR;
    };

    static void onComplete(iscsi_context*, int status, void*, void* privateData)
    {
        auto* c = static_cast<Completion*>(privateData);
        c->status = status;
        c->done = true;
    }

    static std::uint8_t hostStatusOf(Outcome outcome, int status)
    {
        switch (outcome) {
        case Outcome::Lost: return kHostSelectionTimeout;  // what a port driver reports for a device gone
        case Outcome::Interrupted: return kHostBusReset;
        case Outcome::TimedOut: return kHostProcessTimeout;
        case Outcome::Done:
        case Outcome::Failed: break;
        }
        return status == SCSI_STATUS_TIMEOUT ? kHostProcessTimeout : kHostBusFree;
    }

    // Requests fail at once for one answer time, so that a caller's retries do
    // not each wait out a login to a target that has just stopped answering.
    void failFastAfterLoss() { quietUntil_ = Clock::now() + std::chrono::seconds(pingAnswerSeconds()); }

    // Serves the connection until completion is done, the deadline passes, the
    // target stops answering its pings (commands only) or an interrupt asks to end.
    Outcome waitFor(Completion& completion, Clock::time_point deadline, Watch watch)
    {
        const auto pingEvery = std::chrono::seconds(pingSeconds());
        const auto answerWithin = std::chrono::seconds(pingAnswerSeconds());
        Clock::time_point now = Clock::now();
        Clock::time_point nextPing = now + pingEvery;
        if (pingOutstanding_)
            pingSentAt_ = now;  // its answer may be waiting unread since the last command
        Clock::time_point giveUpAt = deadline;
        bool interrupted = false;
        while (!completion.done) {
            now = Clock::now();
            if (!interrupted && interruptRequested()) {
                interrupted = true;
                giveUpAt = std::min(deadline, watch == Watch::Login ? now : now + kInterruptGrace);
            }
            if (now >= giveUpAt)
                return interrupted && giveUpAt < deadline ? Outcome::Interrupted : Outcome::TimedOut;
            if (watch == Watch::Command) {
                if (pingOutstanding_ && now - pingSentAt_ >= answerWithin)
                    return Outcome::Lost;
                if (!pingOutstanding_ && now >= nextPing) {
                    if (iscsi_nop_out_async(context_, onPingAnswer, nullptr, 0, this) == 0) {
                        pingOutstanding_ = true;
                        pingSentAt_ = now;
                    }
                    nextPing = now + pingEvery;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - now).count();
            pollfd pfd{iscsi_get_fd(context_), short(iscsi_which_events(context_)), 0};
            int ready = poll(&pfd, 1, int(std::clamp<long long>(left, 1, kPollMs)));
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
        pingOutstanding_ = false;
    }

    IscsiUrl url_;
    iscsi_context* context_ = nullptr;
    Completion login_;
    bool pingOutstanding_ = false;
    Clock::time_point pingSentAt_{};
    Clock::time_point quietUntil_{};
    std::mutex mutex_;
};

void onPingAnswer(iscsi_context*, int, void*, void* privateData) { static_cast<Session*>(privateData)->pingAnswered(); }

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

// After a failed login to a URL that names a LUN: whether the target lets us in
// when no unit is checked and then has nothing at that LUN.
bool lacksUnit(Session& session, int lun)
{
    std::string ignored;
    if (!session.ensureLoggedIn(&ignored, false))
        return false;
    std::vector<std::uint8_t> inquiry(36);
    ScsiResult r = sendDataIn(session, lun, {0x12, 0, 0, 0, 36, 0}, &inquiry);
    session.logOut();
    constexpr std::uint8_t kNoUnitQualifier = 0x60;  // peripheral qualifier 3: no unit here
    return !r.transportError &&
           (r.status == kCheckCondition || (!inquiry.empty() && (inquiry[0] & 0xE0) == kNoUnitQualifier));
}

std::unique_ptr<Host> loadIscsiHost(const IscsiUrl* url, std::string* error)
{
    const std::string shown = "iscsi:" + url->shown;
    auto session = std::make_shared<Session>(*url);
    const std::string noUnit = "no logical unit " + std::to_string(url->lun) + " at " + url->portal;
    std::string reason;
    if (!session->ensureLoggedIn(&reason)) {
        *error = shown + ": " +
                 (url->lun >= 0 && session->loginAnswered() && lacksUnit(*session, url->lun) ? noUnit : reason);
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
        *error = shown + ": " + (url->lun >= 0 ? noUnit : "the target offers no logical unit");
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

// A reason passed on from libiscsi could in principle quote what it was given.
void maskPassword(std::string* text, const std::string& password)
{
    constexpr size_t kShortest = 4;  // shorter ones would mask ordinary words and numbers
    if (password.size() < kShortest)
        return;
    for (size_t at = text->find(password); at != std::string::npos; at = text->find(password, at + 4))
        text->replace(at, password.size(), "****");
}

std::unique_ptr<Host> makeIscsiHost(const std::string& argument, std::string* error)
{
    std::optional<IscsiUrl> url = parseIscsiUrl(argument, error);
    if (!url)
        return nullptr;
    std::unique_ptr<Host> host = loadIscsiHost(&*url, error);
    if (!host)
        maskPassword(error, url->password);
    return host;
}

const bool registered = registerHostKind({"iscsi", "iscsi:URL", true, makeIscsiHost});

}  // namespace
}  // namespace platform

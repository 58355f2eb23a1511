// The ASPI manager: adapters are the ports of the hosts; SCSI requests run on a
// worker thread, so a request stays pending until its unit has answered.
#pragma once

#include "platform/aspi.h"
#include "platform/clock.h"
#include "platform/hosts.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace wnaspi {

class AspiManager {
public:
    static AspiManager& instance();

    DWORD supportInfo();
    DWORD send(void* srb);
    BOOL getBuffer(ASPI32BUFF* buffer);
    BOOL freeBuffer(ASPI32BUFF* buffer);

private:
    struct Job {
        SRB_ExecSCSICmd* srb;
        std::shared_ptr<const platform::Topology> topology;
        platform::PortInfo port;
        std::unique_ptr<platform::WorkInFlight> inFlight;
    };

    std::vector<platform::PortInfo> adapters(std::shared_ptr<const platform::Topology>* t) const;
    DWORD hostAdapterInquiry(SRB_HAInquiry* srb);
    DWORD deviceType(void* srb);
    DWORD execute(SRB_ExecSCSICmd* srb);
    void runWorker();
    void complete(Job& job);

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<Job> queue_;
    bool workerStarted_ = false;
};

}  // namespace wnaspi

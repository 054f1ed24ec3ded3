#include "apps/station/StationStatus.h"

#include "apps/station/Station.h"
#include "core/forward/ForwardQueue.h"
#include "core/forward/ForwardTargetDescription.h"
#include "core/telemetry/IsoTimestamp.h"
#include "live/ForwardService.h"

namespace kavetra {

// The queues the station's forwarding keeps in the state folder, read without taking them from
// the running station; the last answers come from the file it keeps beside them.
std::vector<QueueLength> forwardingQueueLengths(const std::filesystem::path& stateFolder) {
    const std::map<std::string, std::string> answers =
        ForwardService::readAnswerFile(stateFolder / stationAnswerFile);
    std::vector<QueueLength> queues;
    for (const ForwardTargetDescription* target : forwardTargetDescriptions()) {
        const auto summary = ForwardQueue::peek(stateFolder / target->queueFile);
        if (!summary) {
            continue;
        }
        const std::string name(target->name);
        QueueLength queue{name, static_cast<long long>(summary->waiting), {}, {}};
        if (summary->oldestReceivedAtMs) {
            queue.oldest = isoTimestamp(*summary->oldestReceivedAtMs);
        }
        if (const auto answer = answers.find(name); answer != answers.end()) {
            queue.lastAnswer = answer->second;
        }
        queues.push_back(std::move(queue));
    }
    return queues;
}

} // namespace kavetra

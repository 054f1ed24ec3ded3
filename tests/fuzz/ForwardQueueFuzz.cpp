// A forwarding queue file of any bytes: the scan finds whole records only, in order and without
// overlap, and each decodes to the bytes it was encoded from; opening the file as a queue keeps
// exactly those records, and a beacon appended after them comes back after them.

#include "FuzzSupport.h"
#include "core/forward/ForwardQueue.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kavetra::fuzz {
namespace {

namespace qf = queue_format;

void scan(std::string_view input) {
    const qf::ScanResult result = qf::scanRecords(input, qf::headerSize);
    std::uint64_t previousEnd = std::min<std::uint64_t>(qf::headerSize, input.size());
    for (const qf::RecordEntry& entry : result.records) {
        require(entry.offset >= previousEnd, "records do not overlap");
        require(entry.offset + entry.size <= input.size(), "a record lies inside the file");
        const std::string_view bytes = input.substr(entry.offset, entry.size);
        require(qf::encodeRecord(qf::beaconOf(bytes)) == bytes, "a record re-encodes to itself");
        previousEnd = entry.offset + entry.size;
    }
    require(result.validEnd == previousEnd, "the valid part ends after the last record");
    (void)qf::decodeAck(input);
}

// The whole file as the queue sees it on start-up, with the input's bytes after a valid header.
void open(std::string_view input) {
    // One folder per process, removed when it ends.
    static const struct Folder {
        Folder()
            : path(std::filesystem::temp_directory_path() /
                   ("kavetra-fuzz-queue-" + std::to_string(::getpid()))) {
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
    } scratch;
    const std::filesystem::path& folder = scratch.path;
    const auto file = folder / "target.queue";
    std::filesystem::remove(folder / "target.ack");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string header = qf::encodeHeader(1);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    const std::string bytes = qf::encodeHeader(1) + std::string(input);
    const qf::ScanResult expected = qf::scanRecords(bytes, qf::headerSize);

    auto queue = ForwardQueue::open(file, {}).queue;
    require(queue != nullptr, "a queue file of any content opens");
    require(queue->size() == expected.records.size(), "every whole record is kept");
    const std::vector<QueuedBeacon> beacons = queue->front(queue->size()).beacons;
    for (size_t i = 0; i < beacons.size(); ++i) {
        const qf::RecordEntry& entry = expected.records[i];
        require(beacons[i] ==
                    qf::beaconOf(std::string_view(bytes).substr(entry.offset, entry.size)),
                "the kept records are the scanned ones");
    }
    const QueuedBeacon added{123, std::string(92, 'K')};
    require(queue->append(added).ok() && queue->sync().ok(), "a beacon can be appended");
    queue.reset();
    queue = ForwardQueue::open(file, {}).queue;
    require(queue != nullptr && queue->size() == expected.records.size() + 1 &&
                queue->front(queue->size()).beacons.back() == added,
            "the appended beacon comes back last");
}

} // namespace
} // namespace kavetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view input = kavetra::fuzz::asText(data, size);
    kavetra::fuzz::scan(input);
    kavetra::fuzz::open(input);
    return 0;
}

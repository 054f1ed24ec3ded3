#include "core/readers/KissLogReader.h"

#include "core/io/FileReader.h"
#include "core/io/SystemError.h"
#include "core/kiss/Kiss.h"
#include "core/kiss/KissFrameSplitter.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/Conversions.h"
#include "core/telemetry/RecordSink.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace kavetra {

namespace {

constexpr size_t beaconFrameSize = kissBeaconFrameSize;
constexpr size_t binaryTimestampSize = 9;
// A text timestamp is the 27 characters that end with the first "UTC"; one that starts
// earlier in the frame than this cannot hold a whole receive time and is ignored.
constexpr size_t receiveTimeLength = 27;
constexpr size_t earliestUtcIndex = receiveTimeLength - 3;
constexpr std::string_view utc = "UTC";

// The text of one frame as it streams in, reduced to what the reader needs of it: its length,
// its first bytes (a beacon's whole body) and the receive time that a timestamp frame holds.
// A frame of any length, even an endless one, costs no more than this.
class FrameText {
public:
    // The next bytes of the frame. Bytes `inPlace` stay where they lie until keepFirst(): a
    // frame that comes in one piece, as nearly all do, is then looked at there, without a copy.
    void add(std::string_view unescaped, bool inPlace = false) {
        if (unescaped.empty()) {
            return;
        }
        if (inPlace && m_size == 0) {
            m_first = unescaped.substr(0, beaconFrameSize);
        } else {
            keepFirst();
            if (m_head.size() < beaconFrameSize) {
                m_head.append(unescaped.substr(0, beaconFrameSize - m_head.size()));
            }
        }
        if (m_searchingUtc ||
            (m_size == 0 && static_cast<unsigned char>(unescaped[0]) == timestampCommand)) {
            searchUtc(unescaped);
        }
        m_size += unescaped.size();
    }

    // Copies the first bytes that were left in place: where they lie is about to be reused.
    void keepFirst() {
        if (!m_first.empty()) {
            m_head.assign(m_first);
            m_first = {};
        }
    }

    void reset() {
        m_size = 0;
        m_first = {};
        m_head.clear();
        m_searchingUtc = false;
        m_recent.clear();
        m_hasStamp = false;
    }

    std::uint64_t size() const { return m_size; }
    // The first bytes, up to a beacon frame's size.
    std::string_view head() const { return m_first.empty() ? std::string_view(m_head) : m_first; }
    // The 27 characters that end with the frame's first "UTC", when the frame starts with the
    // timestamp command and that "UTC" starts far enough in; otherwise null.
    const std::string* textStamp() const { return m_hasStamp ? &m_stamp : nullptr; }

private:
    void searchUtc(std::string_view bytes) {
        m_searchingUtc = true;
        // An occurrence may straddle two pieces: search the end of the text before this piece
        // together with the piece. That end is short enough to hold no "UTC" of its own.
        std::string_view window = bytes;
        if (!m_recent.empty()) {
            m_window.assign(m_recent);
            m_window.append(bytes);
            window = m_window;
        }
        const size_t at = window.find(utc);
        if (at != std::string_view::npos) {
            m_searchingUtc = false;
            const std::uint64_t position = m_size - m_recent.size() + at;
            if (position >= earliestUtcIndex) {
                m_stamp.assign(window.substr(at - earliestUtcIndex, receiveTimeLength));
                m_hasStamp = true;
            }
            return;
        }
        const size_t keep = std::min(window.size(), earliestUtcIndex + utc.size() - 1);
        m_recent.assign(window.substr(window.size() - keep));
    }

    std::uint64_t m_size = 0;
    std::string_view m_first;
    std::string m_head;
    bool m_searchingUtc = false;
    std::string m_recent;
    std::string m_window;
    std::string m_stamp;
    bool m_hasStamp = false;
};

// The length line is the hot path of a big log: format it on the stack.
void appendLengthLine(DiagnosticLog& diagnostics, std::uint64_t length) {
    if (!diagnostics.keepsLines()) {
        return;
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
    diagnostics.appendLine(std::string_view(digits, static_cast<size_t>(end - digits)));
}

void assignBinaryReceiveTime(std::string& receiveTimeText, std::string_view frame) {
    std::uint64_t ms = 0;
    for (size_t i = 1; i < binaryTimestampSize; ++i) {
        ms = (ms << 8) | static_cast<unsigned char>(frame[i]);
    }
    assignDateTimeText(receiveTimeText, unixSecondsToDate(static_cast<std::int64_t>(ms / 1000)));
    char digits[4];
    const auto end = std::to_chars(digits, digits + sizeof digits, ms % 1000).ptr;
    receiveTimeText += '.';
    receiveTimeText.append(digits, static_cast<size_t>(end - digits));
    receiveTimeText += " UTC";
}

// Decodes the frames of a log into a reading context.
class DecodedFrames final : public KissLogFrameSink {
public:
    DecodedFrames(ReadingContext& context, ImportResult& result)
        : m_context(context), m_result(result) {}

    void frame(const KissLogFrame& frame) override {
        ++m_result.framesRead;
        appendLengthLine(m_context.diagnostics, frame.size);
        const std::string_view head = frame.head;
        if (frame.startsWith(timestampCommand)) {
            if (frame.size != kissBeaconFrameSize) {
                ++m_result.timestampFrames;
            }
            assignStampTime(frame, m_context.receiveTimeText);
        }
        // A 93-byte frame is a beacon whatever its command byte, a timestamp's 9 included.
        if (frame.size == kissBeaconFrameSize) {
            if (decodeBeacon(head.substr(3), m_context) == DecodeStatus::StoreFull) {
                ++m_result.notStored;
            } else {
                ++m_result.recordsAdded;
                handOverNewestRecord(m_context, head.substr(1));
            }
        }
        // A frame cut off by the end of the log (or by a failing read) is taken as it is; one
        // too short for a beacon is told.
        if (frame.cutOff) {
            m_result.cutFrameBytes =
                frame.size == kissBeaconFrameSize ? 0 : static_cast<std::int64_t>(frame.size);
        }
    }

    // Bytes before the log's first FEND give an empty frame text.
    void outsideRun() override { appendLengthLine(m_context.diagnostics, 0); }

private:
    ReadingContext& m_context;
    ImportResult& m_result;
};

// The beacon frames as they stand in the log.
class LoggedBeaconFrames final : public KissLogFrameSink {
public:
    void frame(const KissLogFrame& frame) override {
        if (frame.size != kissBeaconFrameSize || frame.cutOff) {
            return;
        }
        std::string& whole = frames.emplace_back();
        whole.reserve(frame.logged.size() + 2);
        whole.push_back(static_cast<char>(FEND));
        whole.append(frame.logged);
        whole.push_back(static_cast<char>(FEND));
    }

    std::vector<std::string> frames;
};

// Takes the frames that the splitter cuts from the log and hands each on whole. A template over
// the sink, so that the archive's reading, a million beacons in a run, calls its sink directly.
template <class Sink> class LogFrames {
public:
    LogFrames(Sink& sink, bool keepLogged) : m_sink(sink), m_keepLogged(keepLogged) {}

    bool frameBytes(std::string_view escaped) {
        if (m_keepLogged && m_logged.size() < maxLogged) {
            m_logged.append(escaped.substr(0, maxLogged - m_logged.size()));
        }
        // Escaped bytes are rare: most frames are looked at in place, without a copy.
        if (!m_unescaper.waitingForPartner() &&
            std::memchr(escaped.data(), FESC, escaped.size()) == nullptr) {
            m_frame.add(escaped, true);
        } else {
            m_unescaped.clear();
            m_unescaper.feed(escaped, m_unescaped);
            m_frame.add(m_unescaped);
        }
        return true;
    }

    void frameEnd() {
        // An FESC left waiting at the frame's end is kept as it is.
        if (m_unescaper.waitingForPartner()) {
            m_unescaped.clear();
            m_unescaper.finish(m_unescaped);
            m_frame.add(m_unescaped);
        }
        KissLogFrame frame;
        frame.size = m_frame.size();
        frame.head = m_frame.head();
        frame.textStamp = m_frame.textStamp();
        frame.cutOff = m_cutOff;
        if (m_keepLogged && frame.size == kissBeaconFrameSize) {
            frame.logged = m_logged;
        }
        m_sink.frame(frame);
        m_frame.reset();
        m_logged.clear();
    }

    void outsideEnd() { m_sink.outsideRun(); }

    void feed(std::string_view piece) {
        m_splitter.feed(piece, *this);
        // The piece that the frames were cut from is about to be reused.
        m_frame.keepFirst();
    }

    void finish() {
        m_cutOff = m_splitter.inFrame();
        m_splitter.finish(*this);
        m_cutOff = false;
    }

private:
    // A beacon's frame escaped throughout.
    static constexpr size_t maxLogged = 2 * kissBeaconFrameSize;

    Sink& m_sink;
    bool m_keepLogged;
    KissFrameSplitter m_splitter;
    KissUnescaper m_unescaper;
    std::string m_unescaped;
    FrameText m_frame;
    std::string m_logged;
    bool m_cutOff = false;
};

} // namespace

class KissLogFrameReader::Frames final : public LogFrames<KissLogFrameSink> {
public:
    using LogFrames::LogFrames;
};

KissLogFrameReader::KissLogFrameReader(KissLogFrameSink& sink, bool keepLogged)
    : m_frames(std::make_unique<Frames>(sink, keepLogged)) {}

KissLogFrameReader::~KissLogFrameReader() = default;

void KissLogFrameReader::feed(std::string_view piece) {
    m_frames->feed(piece);
}

void KissLogFrameReader::finish() {
    m_frames->finish();
}

bool assignStampTime(const KissLogFrame& frame, std::string& text) {
    if (!frame.startsWith(timestampCommand)) {
        return false;
    }
    if (frame.size == binaryTimestampSize) {
        assignBinaryReceiveTime(text, frame.head);
        return true;
    }
    if (frame.textStamp != nullptr) {
        text.assign(*frame.textStamp);
        return true;
    }
    return false;
}

ImportResult readKissLog(ByteSource& source, ReadingContext& context) {
    ImportResult result;
    DecodedFrames frames(context, result);
    LogFrames<DecodedFrames> reader(frames, false);
    for (std::string_view piece = source.read(); !piece.empty(); piece = source.read()) {
        reader.feed(piece);
    }
    reader.finish();
    result.noteFailureOf(source);
    return result;
}

ImportResult readKissLog(std::string_view bytes, ReadingContext& context) {
    MemorySource source(bytes);
    return readKissLog(source, context);
}

ImportResult readKissLogFile(const std::filesystem::path& path, ReadingContext& context) {
    FileReader file(path);
    if (!file.isOpen()) {
        return ImportResult::cannotOpen(path.string(), systemErrorText(file.error()));
    }
    return readKissLog(file, context);
}

std::vector<std::string> beaconFramesOfLog(std::string_view bytes) {
    LoggedBeaconFrames beacons;
    KissLogFrameReader reader(beacons, true);
    reader.feed(bytes);
    reader.finish();
    return std::move(beacons.frames);
}

} // namespace kavetra

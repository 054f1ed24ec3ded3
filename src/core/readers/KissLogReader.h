#pragma once

#include "core/io/ByteSource.h"
#include "core/readers/ImportResult.h"
#include "core/telemetry/ReadingContext.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// The one reader of KISS logs: the archives kavetra-decode and the window read, the daily logs
// the station answers /api/records from and catches up with at start, the files kavetra-replay
// plays. It cuts the log into frames (KissFrameSplitter: frames may share a FEND), undoes their
// escapes and hands each frame on, in the order of the log. The log comes in pieces: a frame
// of any length, even an endless one, costs no more than a beacon's bytes.

// A beacon's frame once unescaped: the KISS command byte, two header bytes, the 90-byte payload.
inline constexpr size_t kissBeaconFrameSize = 93;

// One frame of a KISS log.
struct KissLogFrame {
    // Its length once unescaped, the command byte included.
    std::uint64_t size = 0;
    // Its first bytes once unescaped, up to kissBeaconFrameSize: a beacon's whole frame, or a
    // shorter frame whole.
    std::string_view head;
    // For a frame of a beacon's length, when the reader was asked to keep them: its bytes as
    // they stand in the log between its FENDs, escapes included.
    std::string_view logged;
    // The receive time text of a timestamp frame (the command 9) written as text: the 27
    // characters that end with its first "UTC"; null for any other frame.
    const std::string* textStamp = nullptr;
    // The end of the log closed it, not a FEND: a writer stopped in its middle.
    bool cutOff = false;

    bool startsWith(unsigned char command) const {
        return !head.empty() && static_cast<unsigned char>(head.front()) == command;
    }
};

// What takes the frames of a log.
class KissLogFrameSink {
public:
    virtual ~KissLogFrameSink() = default;
    // The next frame; what it points into is valid during the call only.
    virtual void frame(const KissLogFrame& frame) = 0;
    // A run of bytes outside any frame ended (bytes before the log's first FEND).
    virtual void outsideRun() {}
};

// Reads a log pushed in pieces.
class KissLogFrameReader {
public:
    // `keepLogged`: frames of a beacon's length carry their bytes as logged (KissLogFrame::logged).
    explicit KissLogFrameReader(KissLogFrameSink& sink, bool keepLogged = false);
    ~KissLogFrameReader();
    KissLogFrameReader(const KissLogFrameReader&) = delete;
    KissLogFrameReader& operator=(const KissLogFrameReader&) = delete;

    // The next bytes of the log: the frames they close go to the sink. The bytes need to stay
    // valid during the call only.
    void feed(std::string_view piece);
    // The log ended: a frame it left open goes to the sink as cut off.
    void finish();

private:
    class Frames;
    std::unique_ptr<Frames> m_frames;
};

// The receive time of a timestamp frame as the log reader takes it: a 9-byte frame holds the
// milliseconds since 1970 (big-endian), any other the text of textStamp. False, with `text`
// unchanged, for a frame that holds none.
bool assignStampTime(const KissLogFrame& frame, std::string& text);

// Reads a KISS log into the reading context: beacon frames (93 bytes once unescaped, whatever
// their command byte) are decoded, timestamp frames set context.receiveTimeText, every frame's
// length goes to the diagnostic log. Memory stays bounded by the store and the diagnostic log
// however large or endless the input is.
ImportResult readKissLogFile(const std::filesystem::path& path, ReadingContext& context);

// The same over any source: an open file, standard input, bytes in memory.
ImportResult readKissLog(ByteSource& source, ReadingContext& context);
ImportResult readKissLog(std::string_view bytes, ReadingContext& context);

// The beacon frames of a KISS log (93-byte bodies once unescaped, whatever their command byte),
// each as FEND, its bytes exactly as they stand in the log, FEND; timestamps, other frames and a
// last frame the end of the log cut off are left out.
std::vector<std::string> beaconFramesOfLog(std::string_view bytes);

} // namespace kavetra

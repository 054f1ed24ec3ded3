#pragma once

#include "model/ReadingContext.h"
#include "sources/ImportResult.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra::fuzz {

// Stops the run when a property that must hold does not: the fuzzer keeps the input as a
// finding, and the corpus replay fails.
inline void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

inline std::string_view asText(const std::uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// One store for all runs (it allocates every record up front), emptied for each run, with a
// fresh receive time and diagnostic log.
struct Reading {
    explicit Reading(size_t diagnosticLimit = DiagnosticLog::unlimited)
        : diagnostics(diagnosticLimit) {
        store().clearStore();
    }
    static RecordStore& store() {
        static RecordStore* shared = new RecordStore();
        return *shared;
    }

    std::string receiveTimeText = "before";
    DiagnosticLog diagnostics;
    ReadingContext context{store(), receiveTimeText, diagnostics};
};

// What one reading left behind, for comparing two readings of the same input.
struct Outcome {
    std::string log;
    std::string receiveTimeText;
    std::vector<TelemetryRecord> records;
    std::int64_t recordsAdded;
    std::int64_t framesRead;

    static Outcome of(const Reading& reading, const ImportResult& result) {
        Outcome outcome{reading.diagnostics.text(),
                        reading.receiveTimeText,
                        {},
                        result.recordsAdded,
                        result.framesRead};
        const RecordStore& store = Reading::store();
        for (int n = 1; n <= store.recordCount(); ++n) {
            outcome.records.push_back(store.recordAt(n));
        }
        return outcome;
    }

    bool sameRecords(const Outcome& other) const {
        if (records.size() != other.records.size()) {
            return false;
        }
        for (size_t i = 0; i < records.size(); ++i) {
            const TelemetryRecord& a = records[i];
            const TelemetryRecord& b = other.records[i];
            if (a.rtcText != b.rtcText || a.subsystemFlags != b.subsystemFlags ||
                a.rxTimeText != b.rxTimeText) {
                return false;
            }
            for (size_t c = 0; c < a.channelValues.size(); ++c) {
                // Bit for bit: NaN never comes out of a reader, but -0 and 0 must agree too.
                if (std::memcmp(&a.channelValues[c], &b.channelValues[c], sizeof(double)) != 0) {
                    return false;
                }
            }
        }
        return recordsAdded == other.recordsAdded && framesRead == other.framesRead &&
               receiveTimeText == other.receiveTimeText;
    }
};

// Up to three cut positions inside the input, the same for the same input every time.
inline std::vector<size_t> cutsFor(std::string_view input) {
    std::uint64_t state = 1469598103934665603ull;
    for (const char c : input) {
        state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    std::vector<size_t> cuts;
    if (input.size() < 2) {
        return cuts;
    }
    for (int i = 0; i < 3; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        cuts.push_back(1 + (state >> 33) % (input.size() - 1));
    }
    return cuts;
}

} // namespace kavetra::fuzz

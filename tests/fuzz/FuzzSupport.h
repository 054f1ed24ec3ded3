#pragma once

#include "core/readers/ImportResult.h"
#include "core/telemetry/ReadingContext.h"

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

// Two stores for all runs (a store allocates every record up front), so that two readings of
// one input can be compared in place; each reading empties its store and starts with a fresh
// receive time and diagnostic log.
struct Reading {
    explicit Reading(int slot = 0, size_t diagnosticLimit = DiagnosticLog::unlimited)
        : store(storeInSlot(slot)), diagnostics(diagnosticLimit) {
        store.clearStore();
    }
    static RecordStore& storeInSlot(int slot) {
        static RecordStore* stores[2] = {new RecordStore(), new RecordStore()};
        return *stores[slot];
    }

    RecordStore& store;
    std::string receiveTimeText = "before";
    DiagnosticLog diagnostics;
    ReadingContext context{store, receiveTimeText, diagnostics};
};

inline bool sameRecord(const TelemetryRecord& a, const TelemetryRecord& b) {
    if (a.rtcText != b.rtcText || a.subsystemFlags != b.subsystemFlags ||
        a.rxTimeText != b.rxTimeText) {
        return false;
    }
    // Bit for bit: -0 and 0 must agree too.
    return std::memcmp(a.channelValues.data(), b.channelValues.data(),
                       sizeof(double) * a.channelValues.size()) == 0;
}

// Whether two readings of the same input left the same records, receive time and counts.
inline bool sameReading(const Reading& a, const ImportResult& resultA, const Reading& b,
                        const ImportResult& resultB) {
    if (a.store.recordCount() != b.store.recordCount() || a.receiveTimeText != b.receiveTimeText ||
        resultA.status != resultB.status || resultA.recordsAdded != resultB.recordsAdded ||
        resultA.notStored != resultB.notStored || resultA.framesRead != resultB.framesRead ||
        resultA.shortPayloads != resultB.shortPayloads || resultA.message != resultB.message) {
        return false;
    }
    for (int n = 1; n <= a.store.recordCount(); ++n) {
        if (!sameRecord(a.store.recordAt(n), b.store.recordAt(n))) {
            return false;
        }
    }
    return true;
}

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

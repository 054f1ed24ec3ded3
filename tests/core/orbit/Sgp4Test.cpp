// The propagator against Debian's python3-sgp4 on the verification set that package ships:
// every satellite and time of it, near-Earth and deep-space, the ends in an error included.

#include "core/orbit/Sgp4.h"
#include "core/orbit/ElementSet.h"
#include "support/OrbitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace kavetra::orbit {
namespace {

const char* const kVerificationSet = "/usr/lib/python3/dist-packages/sgp4/SGP4-VER.TLE";

// The verification set's satellites in the file's order. Its line 2 carries the start, stop
// and step after column 69, and its edited cases (33333 and on) have stale checksums: the
// lines are cut to 69 columns and their checksums put right, so that the reader stays strict.
std::vector<ElementSet> verificationSets() {
    std::ifstream file(kVerificationSet);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    std::vector<ElementSet> sets;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("1 ", 0) != 0) {
            continue;
        }
        const ElementSetRead read =
            parseElementSet(test::withChecksum(lines[i]), test::withChecksum(lines[i + 1]));
        EXPECT_TRUE(read.ok()) << lines[i] << "\n" << lines[i + 1] << "\n" << read.error;
        if (read.ok()) {
            sets.push_back(*read.set);
        }
    }
    return sets;
}

struct Expected {
    std::size_t index = 0;
    std::string catalogue;
    double minutes = 0;
    int error = 0;
    StateVector state;
};

std::vector<Expected> oracleStates() {
    const test::CommandOutput output = test::runCommand("/usr/bin/python3 " + test::scriptFolder() +
                                                        "/sgp4_oracle.py " + kVerificationSet);
    EXPECT_TRUE(output.ok) << "sgp4_oracle.py failed";
    std::vector<Expected> states;
    std::istringstream lines(output.text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Expected e;
        fields >> e.index >> e.catalogue >> e.minutes >> e.error;
        for (double& value : e.state.position) {
            fields >> value;
        }
        for (double& value : e.state.velocity) {
            fields >> value;
        }
        EXPECT_FALSE(fields.fail()) << line;
        states.push_back(e);
    }
    return states;
}

double distance(const Vector3& a, const Vector3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(Sgp4, AgreesWithTheOracleOnTheVerificationSet) {
    if (!std::ifstream(kVerificationSet) || !test::pythonHas("sgp4")) {
        GTEST_SKIP() << "python3-sgp4 is not installed (./test.sh installs it)";
    }
    const std::vector<ElementSet> sets = verificationSets();
    const std::vector<Expected> expected = oracleStates();
    ASSERT_EQ(sets.size(), 33u);
    ASSERT_GT(expected.size(), 600u);

    std::size_t deepSpaceStates = 0;
    std::size_t errors = 0;
    std::vector<Sgp4> models;
    for (const ElementSet& set : sets) {
        models.emplace_back(set);
    }
    for (const Expected& e : expected) {
        ASSERT_LT(e.index, models.size());
        const Sgp4& model = models[e.index];
        SCOPED_TRACE("satellite " + e.catalogue + " at " + std::to_string(e.minutes) + " min");
        const Propagation got = model.propagateMinutes(e.minutes);
        ASSERT_EQ(static_cast<int>(got.error), e.error) << orbitErrorText(got.error);
        if (e.error != 0) {
            ++errors;
        }
        // A decayed orbit still has the position the model computed.
        if (e.error == 0 || e.error == 6) {
            EXPECT_LT(distance(got.state.position, e.state.position), 1e-6) << "km";
            EXPECT_LT(distance(got.state.velocity, e.state.velocity), 1e-6) << "km/s";
        }
        deepSpaceStates += model.deepSpace() ? 1 : 0;
    }
    // Both branches and the ends in errors were met, not skipped.
    EXPECT_GT(deepSpaceStates, 300u);
    EXPECT_EQ(errors, 7u);
}

} // namespace
} // namespace kavetra::orbit

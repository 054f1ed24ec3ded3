// Element sets from any text: every set read has its fields within their ranges, and the
// model made from it gives finite positions or one of its errors, never a crash.

#include "FuzzSupport.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/Frames.h"
#include "core/orbit/Sgp4.h"

#include <cmath>

namespace kavetra::fuzz {
namespace {

// True only when all three components are finite; a single NaN or infinity fails.
bool finite(const orbit::Vector3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

void read(std::string_view input) {
    const orbit::ElementFile file = orbit::readElementSets(input);
    for (const orbit::ElementSet& set : file.sets) {
        // Every set that readElementSets accepted must already have its fields in range, so a set
        // with eccentricity 1.0 must have been refused, not kept.
        require(set.eccentricity >= 0.0 && set.eccentricity < 1.0, "eccentricity is 0 to 1");
        require(set.inclination >= 0.0 && set.inclination <= 180.0, "inclination is 0 to 180");
        require(set.meanMotion > 0.0, "mean motion is positive");
        require(std::isfinite(set.bstar) && std::isfinite(set.epochUnixSeconds()),
                "the drag term and the epoch are finite");
        const orbit::Sgp4 model(set);
        // The model is propagated at the epoch, 90 minutes later, one day before and ten days
        // after. A result with an error is allowed, but a successful one must be finite.
        for (const double minutes : {0.0, 90.0, -1440.0, 14400.0}) {
            const orbit::Propagation state = model.propagateMinutes(minutes);
            if (state.ok()) {
                require(finite(state.state.position) && finite(state.state.velocity),
                        "a position without error is finite");
            }
        }
        // A fixed observer is used, with the position taken 600 seconds after the epoch; the
        // latitude is checked only when satellitePosition reports success.
        const orbit::Observer observer(49.0, 8.4, 115.0);
        const orbit::SatellitePosition where =
            orbit::satellitePosition(model, set.epochUnixSeconds() + 600.0, &observer);
        if (where.ok()) {
            require(where.subPoint.latitude >= -90.0 && where.subPoint.latitude <= 90.0,
                    "a latitude is -90 to 90");
        }
    }
    // Rejected input is reported, not thrown: each problem must start with "line ".
    for (const std::string& problem : file.problems) {
        require(problem.starts_with("line "), "every problem names its line");
    }
}

} // namespace
} // namespace kavetra::fuzz

// Always returns 0; a broken property aborts inside require.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::read(kavetra::fuzz::asText(data, size));
    return 0;
}

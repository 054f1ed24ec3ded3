/*
 * Finds the passes of a satellite over a station by sampling the model's look angles on a fixed
 * time grid and refining them by root finding. PassFinder::search walks the samples in time order.
 * Where the elevation rate turns from rising, culmination finds the top; if the top clears the
 * minimum, it either merges it into the previous pass or walks outward to bracket and refine the
 * rise and the set. Every sample goes through sample, which records the first propagation failure
 * and stops the scan, keeping the passes found before it. The scan runs past both ends by a margin
 * so that edge passes come out whole, and passes wholly outside the range are dropped at the end.
 */
#include "core/orbit/Passes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

namespace kavetra::orbit {

namespace {

// Root finding stops once its bracket is narrower than this.
constexpr double kTolerance = 1e-3; // seconds

struct Sample {
    double time = 0;
    LookAngles look;
};

std::string utcText(double unixSeconds) {
    // The fraction is dropped, not rounded.
    const auto whole = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

class PassFinder {
public:
    PassFinder(const Sgp4& model, const Observer& observer, double minElevation)
        : m_model(model), m_observer(observer), m_minElevation(minElevation) {}

    PassSearch search(double from, double until) {
        const double period = m_model.periodMinutes() * 60.0;
        // The step is a sixtieth of a revolution, kept between 10 s and 5 min. A 92.6-minute orbit
        // gives 5556 s and a 92.6 s step; a geostationary orbit is capped at 300 s.
        const double step = std::clamp(period / 60.0, 10.0, 300.0);
        // The margin is one revolution, or a day for longer orbits, plus a step. A pass going on
        // at `from` or `until` can then be followed to its rise or set inside the scanned span.
        const double margin = std::min(period, 86400.0) + step;
        m_first = from - margin;
        m_last = until + margin;

        std::optional<Sample> previous = sample(m_first);
        // t runs one step past m_last and the sample time is clamped, so the last sample falls
        // exactly on m_last. If the first sample fails, the loop never runs.
        for (double t = m_first + step; previous && t <= m_last + step; t += step) {
            const std::optional<Sample> current = sample(std::min(t, m_last));
            if (!current) {
                break;
            }
            // A rate going from positive to zero or below brackets a maximum of elevation. Minima,
            // where the rate turns the other way, are passed over.
            if (previous->look.elevationRate > 0.0 && current->look.elevationRate <= 0.0) {
                if (!culmination(*previous, *current, step)) {
                    break;
                }
            }
            previous = current;
            if (t >= m_last) {
                break;
            }
        }
        // Passes found only in the margins are dropped. One that overlaps the range at either end
        // is kept whole.
        std::erase_if(m_result.passes,
                      [&](const Pass& pass) { return pass.los < from || pass.aos > until; });
        return std::move(m_result);
    }

private:
    std::optional<Sample> sample(double time) {
        const Propagation propagation = m_model.propagate(time);
        if (!propagation.ok()) {
            // Only the first failure is kept, so errorTime and errorText name the first failing
            // moment sampled.
            if (m_result.ok()) {
                m_result.error = propagation.error;
                m_result.errorTime = time;
                m_result.errorText = "no position at " + utcText(time) + ": " +
                                     std::string(orbitErrorText(propagation.error));
            }
            return std::nullopt;
        }
        return Sample{time, m_observer.look(earthFixedFromTeme(propagation.state, time))};
    }

    // The root of f between a and b (f(a) and f(b) of opposite signs or zero), by false
    // position with the Illinois change, which keeps the bracket shrinking from both sides.
    template <typename F>
    std::optional<Sample> root(Sample a, double fa, Sample b, double fb, F f) {
        if (fa == 0.0) {
            return a;
        }
        if (fb == 0.0) {
            return b;
        }
        int side = 0;
        for (int i = 0; i < 100 && b.time - a.time > kTolerance; ++i) {
            // This is the secant through both ends. fa and fb have opposite signs here, so the
            // denominator is never zero.
            double t = (a.time * fb - b.time * fa) / (fb - fa);
            // A point that rounds onto or outside an end falls back to bisection, so every step
            // still shrinks the bracket.
            if (!(t > a.time && t < b.time)) {
                t = 0.5 * (a.time + b.time);
            }
            const std::optional<Sample> c = sample(t);
            if (!c) {
                return std::nullopt;
            }
            const double fc = f(*c);
            if (fc == 0.0) {
                return c;
            }
            // c replaces the end whose value has the same sign. When the same end is replaced
            // twice in a row, the other end's value is halved (the Illinois change), which pulls
            // the next secant toward it so that end moves too.
            if ((fc < 0.0) == (fa < 0.0)) {
                a = *c;
                fa = fc;
                if (side == -1) {
                    fb *= 0.5;
                }
                side = -1;
            } else {
                b = *c;
                fb = fc;
                if (side == 1) {
                    fa *= 0.5;
                }
                side = 1;
            }
        }
        // The end closer to the root by its value.
        return std::fabs(fa) < std::fabs(fb) ? a : b;
    }

    // A culmination lies between `before` (rising) and `after` (setting).
    bool culmination(const Sample& before, const Sample& after, double step) {
        const auto rate = [](const Sample& s) { return s.look.elevationRate; };
        // The function is the elevation rate: its zero between a rising and a setting sample is
        // the highest elevation.
        const std::optional<Sample> top = root(before, rate(before), after, rate(after), rate);
        if (!top) {
            return false;
        }
        if (top->look.elevation < m_minElevation) {
            // A top below the minimum is no pass; returning true lets the scan go on.
            return true;
        }
        // The last pass's set was found by walking past its top until the satellite fell below the
        // minimum. A top before that set therefore means the satellite never dropped below in
        // between.
        if (!m_result.passes.empty() && top->time <= m_result.passes.back().los) {
            // Still above since the last culmination: the same pass.
            Pass& pass = m_result.passes.back();
            if (top->look.elevation > pass.maxElevation) {
                pass.culmination = top->time;
                pass.maxElevation = top->look.elevation;
                pass.culminationAzimuth = top->look.azimuth;
            }
            return true;
        }
        Pass pass;
        pass.culmination = top->time;
        pass.maxElevation = top->look.elevation;
        pass.culminationAzimuth = top->look.azimuth;
        const auto above = [&](const Sample& s) { return s.look.elevation - m_minElevation; };

        // Walk back from the culmination until the satellite is below the minimum, then find
        // the crossing.
        Sample high = *top;
        Sample low = before;
        // The walk steps back from the rising sample until one falls below the minimum, with high
        // holding the latest sample still above. If `before` is already below, high stays the top.
        while (above(low) >= 0.0) {
            high = low;
            // The first scanned moment was reached while still above, so the rise lies outside the
            // span and aos becomes that moment.
            if (low.time <= m_first) {
                pass.riseFound = false;
                break;
            }
            const std::optional<Sample> earlier = sample(std::max(low.time - step, m_first));
            if (!earlier) {
                // A failed sample ends the scan, and the pass being built is not kept.
                return false;
            }
            low = *earlier;
        }
        if (pass.riseFound) {
            // above is negative at low and not negative at high, so the pair brackets the rise.
            const std::optional<Sample> rise = root(low, above(low), high, above(high), above);
            if (!rise) {
                return false;
            }
            high = *rise;
        }
        pass.aos = high.time;
        pass.aosAzimuth = high.look.azimuth;

        high = *top;
        low = after;
        // The set is found the same way, walking forward from the setting sample and stopping at
        // m_last.
        while (above(low) >= 0.0) {
            high = low;
            if (low.time >= m_last) {
                pass.setFound = false;
                break;
            }
            const std::optional<Sample> later = sample(std::min(low.time + step, m_last));
            if (!later) {
                return false;
            }
            low = *later;
        }
        if (pass.setFound) {
            // root needs its earlier end first: high comes first here, because passing the ends
            // the other way round would end its loop at once.
            const std::optional<Sample> set = root(high, above(high), low, above(low), above);
            if (!set) {
                return false;
            }
            high = *set;
        }
        pass.los = high.time;
        pass.losAzimuth = high.look.azimuth;
        // Passes are appended in the order of their tops, so the list is in time order.
        m_result.passes.push_back(pass);
        return true;
    }

    const Sgp4& m_model;
    const Observer& m_observer;
    double m_minElevation;
    double m_first = 0;
    double m_last = 0;
    PassSearch m_result;
};

} // namespace

PassSearch findPasses(const Sgp4& model, const Observer& observer, double from, double until,
                      double minElevation) {
    return PassFinder(model, observer, minElevation).search(from, until);
}

} // namespace kavetra::orbit

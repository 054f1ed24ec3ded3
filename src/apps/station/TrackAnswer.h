#pragma once

#include "core/orbit/Sgp4.h"

#include <optional>
#include <string>

namespace kavetra {

// /api/track?since&until&step: the range, UTC seconds since 1970, and the spacing of its points.
struct TrackQuery {
    double since = 0;
    double until = 0;
    double step = 30;
};

// What one answer may cover: at most two days, points at least 10 s and at most an hour apart,
// so that no client asks the station for more than some 17,000 propagations.
inline constexpr double maxTrackRangeSeconds = 2 * 86400.0;
inline constexpr double minTrackStepSeconds = 10.0;
inline constexpr double maxTrackStepSeconds = 3600.0;

// since and until as /api/passes takes them; step in whole seconds. By default the last and the
// next orbit around `now` (`periodSeconds` each way) every 30 s. None when a value is not one,
// until is not after since, the range is longer than maxTrackRangeSeconds or the step is out
// of bounds.
std::optional<TrackQuery> trackQuery(const std::optional<std::string>& since,
                                     const std::optional<std::string>& until,
                                     const std::optional<std::string>& step, double now,
                                     double periodSeconds);

// {"track": [{"time", "lat", "lon", "height_km"}]}: the point below the satellite at since,
// since + step, ... up to until, times as isoUtcTenths, degrees to 0.0001° and km to 0.001 km.
// A moment the model has no position for (a decayed orbit) has no point.
std::string trackAnswer(const orbit::Sgp4& model, const TrackQuery& query);

} // namespace kavetra

/*
 * MapDots collects one dot for each record that has both a parseable receive time and a position,
 * together with the chosen channel's value, and it remembers the latest receive time. draw()
 * builds a scene from the dots, the channel caption, the last revolution's ground track and the
 * station's horizon, then renders it. encodePng turns the image into PNG bytes in memory with
 * libpng's simplified API. writeMap writes those bytes through an OutputFile and reports either
 * failure through Messages.
 */
#include "apps/decode/MapOutput.h"

#include "apps/decode/OutputFile.h"
#include "core/map/MapGeometry.h"
#include "core/telemetry/ChannelTable.h"
#include "core/telemetry/ReceiveTime.h"

#include <png.h>

#include <cmath>
#include <cstring>

namespace kavetra::cli {

MapDots::MapDots(const DecodePlan& plan) : m_plan(plan) {
    if (plan.positions) {
        m_cursor.emplace(*plan.positions);
    }
}

void MapDots::add(const TelemetryRecord& record, long long number,
                  const std::optional<orbit::RecordPosition>& known) {
    // Number 1 empties the dots and the last time, so that a second pass over the records starts
    // over.
    if (number == 1) {
        m_dots.clear();
        m_lastTime.reset();
    }
    // Without --tle no dot is ever added, though the reset at number 1 still happens.
    if (!m_cursor) {
        return;
    }
    const std::optional<UtcMilliseconds> time = receiveTimeMilliseconds(record.rxTimeText);
    if (!time) {
        return;
    }
    // Milliseconds to seconds: 1,700,000,000,123 ms gives 1,700,000,000.123 s.
    const double seconds = static_cast<double>(*time) / 1000.0;
    // A position the caller already has is used instead of asking the cursor again.
    const std::optional<orbit::RecordPosition> position = known ? known : m_cursor->at(seconds);
    if (!position) {
        return;
    }
    m_dots.push_back({{position->latitude, position->longitude},
                      record.channelValues[static_cast<size_t>(m_plan.map.channel)]});
    // The maximum keeps the latest time even when records come out of order: 100 s and then 90 s
    // leave 100 s.
    m_lastTime = std::max(m_lastTime.value_or(seconds), seconds);
}

void MapDots::addStore(const RecordStore& store) {
    for (int n = 1; n <= store.recordCount(); ++n) {
        // Numbering starts at 1, so adding a store replaces any earlier dots.
        add(store.recordAt(n), n);
    }
}

map::MapImage MapDots::draw() const {
    map::MapScene scene;
    scene.dots = m_dots;
    const ChannelInfo& channel = ChannelTable::channel(m_plan.map.channel);
    scene.scaleCaption = std::string(channel.caption);
    if (!channel.unit.empty()) {
        scene.scaleCaption += " (" + std::string(channel.unit) + ")";
    }
    if (m_plan.positions) {
        const orbit::Sgp4& model = m_plan.positions->model();
        // The track spans one orbital period that ends at the last time: a 95-minute period starts
        // it 5,700 s earlier.
        if (m_lastTime) {
            scene.track =
                map::groundTrack(model, *m_lastTime - model.periodMinutes() * 60.0, *m_lastTime);
        }
        if (m_plan.station) {
            scene.station = m_plan.station;
            // The horizon for the satellite's height at the last record, or at the epoch.
            const double at = m_lastTime.value_or(model.elements().epochUnixSeconds());
            const orbit::SatellitePosition position = orbit::satellitePosition(model, at);
            // 500.0 stands in for the height when propagation at that time fails.
            const double height = position.ok() ? position.subPoint.height : 500.0;
            scene.horizon = map::horizonCircle(*m_plan.station, height, 0.0);
        }
    }
    map::MapImage image(m_plan.map.width, m_plan.map.height);
    map::drawMap(image, scene);
    return image;
}

PngEncoding encodePng(const map::MapImage& image) {
    PngEncoding result;
    // Three bytes per pixel, so an 800 by 400 map needs 960,000 bytes.
    std::vector<unsigned char> rgbRows(static_cast<size_t>(image.width()) * image.height() * 3);
    size_t at = 0;
    for (const map::Rgb pixel : image.pixels()) {
        // Bits 16 to 23 go first, then bits 8 to 15, then the low byte; each cast keeps 8 bits.
        rgbRows[at++] = static_cast<unsigned char>(pixel >> 16);
        rgbRows[at++] = static_cast<unsigned char>(pixel >> 8);
        rgbRows[at++] = static_cast<unsigned char>(pixel);
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = PNG_FORMAT_RGB;
    // A map is mostly flat colour: the fast filters compress it nearly as well, in a fraction of
    // the time.
    png.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = 0;
    // First the size, then the bytes.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, rgbRows.data(), 0, nullptr) == 0) {
        result.error = std::string("cannot make the PNG image: ") + png.message;
        png_image_free(&png);
        return result;
    }
    // The buffer is sized from the first call, then trimmed to the size the second call reports.
    result.bytes.resize(size);
    if (png_image_write_to_memory(&png, result.bytes.data(), &size, 0, rgbRows.data(), 0,
                                  nullptr) == 0) {
        result.error = std::string("cannot make the PNG image: ") + png.message;
        result.bytes.clear();
    } else {
        result.bytes.resize(size);
    }
    // Freed on both the success and the failure path.
    png_image_free(&png);
    return result;
}

bool writeMap(const OutputRequest& output, const MapDots& dots, const Messages& messages) {
    // An encoding error is reported under the output's name before any file is opened.
    const PngEncoding png = encodePng(dots.draw());
    if (!png.error.empty()) {
        messages.fileError(output.name(), png.error);
        return false;
    }
    OutputFile file;
    if (!(file.open(output.path) && file.write(png.bytes) && file.commit())) {
        messages.fileError(output.name(), file.error());
        return false;
    }
    return true;
}

} // namespace kavetra::cli

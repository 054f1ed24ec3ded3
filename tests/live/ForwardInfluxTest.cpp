// Forwarding into a real InfluxDB 1.x (Debian's influxdb package), started for the test on free
// loopback ports with its data in a temporary folder.

#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/ChannelKeys.h"
#include "live/ForwardService.h"
#include "support/InfluxServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

namespace kavetra {
namespace {

using namespace std::chrono_literals;
using test::call;
using test::HttpResult;
using test::InfluxServer;
using test::waitFor;

// Starts influxd in a temporary folder, forwards seven synthetic beacons through a ForwardService,
// waits for its queue to drain, then reads every point back with a query and compares its time,
// station tag, flags and each channel with what the decoder yields for the same payload.
TEST(ForwardInflux, PointsWrittenThroughTheForwarderReadBackAsTheDecodedValues) {
    // Skipping rather than failing keeps the suite usable on machines without the server program.
    if (InfluxServer::program().isEmpty()) {
        GTEST_SKIP() << "influxd is not installed (Debian package influxdb; tools/setup.sh "
                        "installs it)";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QNetworkAccessManager network;
    InfluxServer influx(folder.path());
    ASSERT_TRUE(influx.waitUntilUp(network)) << "influxd did not answer on /ping";
    ASSERT_TRUE(influx.createDatabase(network));

    Configuration configuration;
    // Without a precision: the forwarder names its own.
    configuration.influxUrl = influx.url(QStringLiteral("/write?db=kavetra")).toStdString();
    configuration.influxToken = "any-token";
    configuration.callsign = "DL0ABC";
    ForwardOptions options;
    options.timeout = 20s;
    options.schedule.initial = 50ms;
    options.schedule.maximum = 500ms;
    // Seven points with a limit of three need at least three write requests, so batching is
    // exercised.
    options.maxBatch = 3;
    ForwardService service(configuration,
                           std::filesystem::path(folder.path().toStdString()) / "state", options);
    QStringList log;
    // The log is collected so that a drain timeout prints what the forwarder said.
    QObject::connect(&service, &ForwardService::logLine,
                     [&log](const QString& line) { log << line; });
    service.start();
    const int count = 7;
    // Receive times one second apart, in milliseconds; each must come back as its point's time.
    const std::int64_t firstMs = 1797130900123;
    for (int i = 0; i < count; ++i) {
        service.take(
            "\x01\x02" + synthetic::payload(i),
            std::chrono::system_clock::time_point(std::chrono::milliseconds(firstMs + i * 1000)));
    }
    ASSERT_TRUE(service.syncAndSend());
    ASSERT_TRUE(waitFor([&] { return service.targets()[0]->queue().empty(); }))
        << log.join('\n').toStdString();
    EXPECT_EQ(service.targets()[0]->deliveredCount(), static_cast<unsigned long long>(count));

    const HttpResult result = call(network, influx.selectAllUrl());
    ASSERT_EQ(result.status, 200) << result.body.toStdString();
    const auto json = nlohmann::json::parse(result.body.toStdString());
    const auto& series = json["results"][0]["series"][0];
    const auto& columns = series["columns"];
    const auto column = [&columns](const std::string& name) {
        return test::columnIndex(columns, name);
    };
    ASSERT_EQ(series["values"].size(), static_cast<size_t>(count)) << result.body.toStdString();
    for (int i = 0; i < count; ++i) {
        const auto& row = series["values"][static_cast<size_t>(i)];
        // Equality with the millisecond receive time shows the time survives both the write and
        // the query.
        EXPECT_EQ(row[column("time")], firstMs + i * 1000);
        EXPECT_EQ(row[column("station")], "DL0ABC");
        // Byte 4 of the payload is the flags value; the row must hold it as a number.
        EXPECT_EQ(row[column("flags")], static_cast<unsigned char>(synthetic::payload(i)[4]));

        const TelemetryRecord record = test::decodedRecord(synthetic::payload(i));
        for (int c = 0; c < channelCount; ++c) {
            // Exact double equality: any rounding between decoding and storage fails here.
            EXPECT_EQ(row[column(std::string(channelKey(c)))].get<double>(),
                      record.channelValues[static_cast<size_t>(c)])
                << i << " " << channelKey(c);
        }
    }
}

} // namespace
} // namespace kavetra

// The passes' JSON form (a contract that scripts read) and their table.

#include "core/orbit/PassReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kavetra::orbit {
namespace {

// 2026-12-14 01:24:05.7 UTC and on.
constexpr double kAos = 1797211445.7;

// AOS at 05.7 s plus 301.26 s is 306.96 s, which rounds to a culmination of 01:29:07.0. Plus
// 647.04 s gives 652.74 s, so LOS is 01:34:52.7.
Pass aPass() {
    Pass pass;
    pass.aos = kAos;
    pass.culmination = kAos + 301.26;
    pass.los = kAos + 647.04;
    pass.maxElevation = 10.2871;
    pass.aosAzimuth = 152.27536;
    pass.culminationAzimuth = 80.0;
    pass.losAzimuth = 351.98333;
    return pass;
}

// The elements' epoch is 2.5 days before since, so they are not stale.
PassReportContext aContext() {
    PassReportContext context;
    context.catalogueNumber = 99871;
    context.elementsEpoch = 1796990400.0; // 2026-12-11 12:00 UTC
    context.since = 1797206400.0;         // 2026-12-14 00:00 UTC
    context.until = context.since + 86400.0;
    context.minElevation = 0;
    context.latitude = 49.0;
    context.longitude = 8.4;
    context.altitudeMetres = 115;
    return context;
}

// The whole time is rounded to the tenth before it is split into fields. 1797206399.96 therefore
// becomes exactly 1797206400.0 and lands on the next day.
TEST(PassReport, TimesAreUtcToTheTenthRoundedAcrossTheMinute) {
    const struct {
        double time;
        const char* text;
    } cases[] = {
        {kAos, "2026-12-14T01:24:05.7Z"},
        {1797206399.96, "2026-12-14T00:00:00.0Z"}, // the tenth carries into the next day
        {1797206400.04, "2026-12-14T00:00:00.0Z"},
        {0.0, "1970-01-01T00:00:00.0Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isoUtcTenths(c.time), c.text);
    }
}

// Numbers are rounded to two decimals: 10.2871 becomes 10.29 and 152.27536 becomes 152.28. The
// culmination azimuth is not written.
TEST(PassReport, JsonFormIsTheContract) {
    EXPECT_EQ(
        passesJson({aPass()}, aContext()),
        R"({"passes":[{"aos":"2026-12-14T01:24:05.7Z","culmination":"2026-12-14T01:29:07.0Z",)"
        R"("los":"2026-12-14T01:34:52.7Z","max_elevation":10.29,"aos_azimuth":152.28,)"
        R"("los_azimuth":351.98}],"since":"2026-12-14T00:00:00.0Z",)"
        R"("until":"2026-12-15T00:00:00.0Z","norad_id":99871,)"
        R"("elements_epoch":"2026-12-11T12:00:00.0Z","elements_stale":false,)"
        R"("min_elevation":0.0,"station":{"latitude":49.0,"longitude":8.4,"altitude":115.0}})");
    // Moving the epoch back 12 days gives 2026-11-29 12:00, 14.5 days before since, and the report
    // must then mark the elements stale.
    PassReportContext old = aContext();
    old.elementsEpoch -= 12 * 86400.0; // 14.5 days before the range
    EXPECT_NE(passesJson({}, old).find(R"("passes":[],)"), std::string::npos);
    EXPECT_NE(passesJson({}, old).find(R"("elements_stale":true)"), std::string::npos);
}

// A POSIX TZ of CET-1 (UTC+1) fixes the local time. TZ is restored right after the calls, so later
// tests see the original zone.
TEST(PassReport, TableGivesLocalTimeUtcAndStaleElements) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TZ", "CET-1", 1);
    // tzset is called so that localtime picks up the changed TZ.
    tzset();
    PassReportContext context = aContext();
    const std::string table = passesTable({aPass()}, context);
    context.elementsEpoch -= 12 * 86400.0;
    const std::string stale = passesTable({}, context);
    if (previous != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    // The table rounds to whole seconds: 05.7 s becomes 06 and 647.04 s becomes 10:47. The
    // elevation shows one decimal and the azimuths none.
    EXPECT_EQ(table,
              "Passes of 99871 above 0° over 49.0000° N, 8.4000° E, 115 m, from 2026-12-14 "
              "00:00:00 to 2026-12-15 00:00:00 UTC\n"
              "Elements of 2026-12-11 12:00:00 UTC (2.5 days old)\n"
              "Start (local time)        Start (UTC)          Duration  Max. elevation  Rise az.  "
              "Set az.\n"
              "2026-12-14 02:24:06 CET   2026-12-14 01:24:06   10:47           10.3°      152°     "
              "352°\n");
    // Skips the heading line, which is the same for both tables.
    EXPECT_EQ(stale.substr(stale.find('\n') + 1),
              "Elements of 2026-11-29 12:00:00 UTC (14.5 days old: stale, the predictions drift "
              "by kilometres a day)\nNo pass.\n");
}

} // namespace
} // namespace kavetra::orbit

/*
 * Checks how a KISS source line becomes a TCP or serial source with a name, and the exact reason
 * given for each malformed one. parseConfiguration must carry every such reason into sourceErrors
 * with the file name and line, and stationSources must refuse to start on them. stationSources is
 * also tested for how it orders and names sources: the TCP_SERVER and TCP_PORT pair comes first,
 * then each KISS_SOURCE, and command-line sources replace the file's sources. The last test checks
 * the range checks on DUPLICATE_WINDOW and TCP_NAME.
 */
#include "core/config/KissSource.h"
#include "core/config/ConfigFile.h"
#include "core/config/StationSources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavetra {
namespace {

// One accepted text and the fields it must give; the fields of the other kind are expected to stay
// empty or 0.
struct GoodSource {
    const char* text;
    KissSource::Kind kind;
    std::string host;
    int port;
    std::string device;
    int baud;
    std::string name;
};

// The cases show that the scheme's case does not matter and that IPv6 hosts are stored without
// brackets. A space or tab may come before name=. Without name= the name is the address as
// written, brackets included (as in "[fe80::1]:1"), or the device path. A serial source without
// baud= gets defaultSerialBaud.
TEST(KissSource, TcpAndSerialAddressesWithTheirNames) {
    const GoodSource cases[] = {
        {"tcp://10.0.0.5:8001 name=roof", KissSource::Kind::Tcp, "10.0.0.5", 8001, "", 0, "roof"},
        {"tcp://localhost:8001", KissSource::Kind::Tcp, "localhost", 8001, "", 0, "localhost:8001"},
        {"TCP://[::1]:8001  name=v6", KissSource::Kind::Tcp, "::1", 8001, "", 0, "v6"},
        {"tcp://[fe80::1]:1", KissSource::Kind::Tcp, "fe80::1", 1, "", 0, "[fe80::1]:1"},
        {"serial:///dev/ttyUSB0?baud=9600 name=tnc", KissSource::Kind::Serial, "", 0,
         "/dev/ttyUSB0", 9600, "tnc"},
        {"serial:///dev/ttyACM0?baud=115200", KissSource::Kind::Serial, "", 0, "/dev/ttyACM0",
         115200, "/dev/ttyACM0"},
        {"serial:///dev/serial/by-id/usb-Mobilinkd_TNC3-if00\tname=tnc3", KissSource::Kind::Serial,
         "", 0, "/dev/serial/by-id/usb-Mobilinkd_TNC3-if00", defaultSerialBaud, "tnc3"},
    };
    for (const GoodSource& c : cases) {
        // Labels any failure below with the text of the case at hand.
        SCOPED_TRACE(c.text);
        const KissSourceRead read = parseKissSource(c.text);
        // An ASSERT in this loop ends the whole test on the first case that fails, so later cases
        // are not checked.
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.source.kind, c.kind);
        EXPECT_EQ(read.source.host, c.host);
        EXPECT_EQ(read.source.port, c.port);
        EXPECT_EQ(read.source.device, c.device);
        EXPECT_EQ(read.source.baud, c.baud);
        EXPECT_EQ(read.source.name, c.name);
    }
}

// Each bad line is told with its line number and why; none of them is a source.
TEST(KissSource, MalformedLinesAreToldWithTheirLineAndReason) {
    // A text that must be refused, with the exact reason parseKissSource gives for it.
    struct Bad {
        const char* value;
        const char* reason;
    };
    const Bad cases[] = {
        {"", "empty: give tcp://HOST:PORT or serial:///dev/DEVICE"},
        {"10.0.0.5:8001",
         "\"10.0.0.5:8001\" is no tcp://HOST:PORT or serial:///dev/DEVICE address"},
        {"udp://10.0.0.5:8001",
         "\"udp://10.0.0.5:8001\" is no tcp://HOST:PORT or serial:///dev/DEVICE address"},
        {"tcp://10.0.0.5", "no port: give tcp://HOST:PORT"},
        {"tcp://:8001", "no host: give tcp://HOST:PORT"},
        {"tcp://10.0.0.5:0", "the port \"0\" is not a number from 1 to 65535"},
        {"tcp://10.0.0.5:65536", "the port \"65536\" is not a number from 1 to 65535"},
        {"tcp://10.0.0.5:80x1", "the port \"80x1\" is not a number from 1 to 65535"},
        {"tcp://::1:8001", "an IPv6 address goes in brackets: tcp://[::1]:8001"},
        {"tcp://[::1:8001", "the IPv6 address has no closing ]"},
        {"tcp://host:8001/path", "a tcp:// source is tcp://HOST:PORT, without a path or options"},
        {"serial://dev/ttyUSB0",
         "the device is no absolute path: give serial:///dev/ttyUSB0 (three slashes)"},
        {"serial:///dev/ttyUSB0?baud=9601",
         "the speed \"9601\" is none a serial port takes (1200, 9600, 19200, 38400, 57600, "
         "115200, ...)"},
        {"serial:///dev/ttyUSB0?baud=", "the speed \"\" is none a serial port takes (1200, 9600, "
                                        "19200, 38400, 57600, 115200, ...)"},
        {"serial:///dev/ttyUSB0?parity=even",
         "unknown option \"parity=even\" (a serial source takes baud=N)"},
        {"tcp://10.0.0.5:8001 roof", "unknown option \"roof\" (only name=NAME follows)"},
        {"tcp://10.0.0.5:8001 name=",
         "the name \"\" is not 1 to 64 letters, digits and - _ . : @ /"},
        {"tcp://10.0.0.5:8001 name=a\"b",
         "the name \"a\"b\" is not 1 to 64 letters, digits and - _ . : @ /"},
        {"tcp://10.0.0.5:8001 name=a name=b", "name= given twice"},
    };
    // Each bad text is checked three ways: alone, as a conf.ini line, and through stationSources.
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parseKissSource(c.value).error, c.reason);
        const Configuration configuration = parseConfiguration(
            "TCP_SERVER=127.0.0.1\n# a source\nKISS_SOURCE = " + std::string(c.value) + "\n",
            "conf.ini");
        // A refused line adds no source at all.
        EXPECT_TRUE(configuration.kissSources.empty());
        // The message is the file name, the line number, the key, the quoted value and then the
        // reason, as one string.
        EXPECT_EQ(configuration.sourceErrors,
                  std::vector<std::string>{std::string("conf.ini line 3: KISS_SOURCE \"") +
                                           c.value + "\": " + c.reason});
        // The station does not start on it.
        EXPECT_EQ(stationSources(configuration, {}).error, configuration.sourceErrors.front());
    }
}

// Keeps the order of read.sources, so comparing against the expected list also checks the order.
std::vector<std::string> namesOf(const StationSourcesRead& read) {
    std::vector<std::string> names;
    for (const KissSource& source : read.sources) {
        names.push_back(source.name);
    }
    return names;
}

// Besides the order, the cases show several rules. The key is matched in any case (kiss_source).
// Command-line sources drop all of conf.ini's, TCP_SERVER included. A server with no port is an
// error even beside valid sources. A default name that clashes with the server's "host:port" is a
// duplicate. A command-line error is prefixed with --kiss-source. Several bad lines are joined
// with a newline in line order, and a good line between them is not reported. Whenever an error is
// given, no source is returned.
TEST(StationSources, TcpServerFirstThenEveryKissSourceOrTheCommandLineAlone) {
    struct Case {
        const char* name;
        std::string conf;
        std::vector<std::string> commandLine;
        std::vector<std::string> names;
        std::string error;
    };
    const Case cases[] = {
        {"one server as always",
         "TCP_SERVER=127.0.0.1\nTCP_PORT=8001\n",
         {},
         {"127.0.0.1:8001"},
         ""},
        {"the first source named",
         "TCP_SERVER=127.0.0.1\nTCP_PORT=8001\nTCP_NAME=sdr\nKISS_SOURCE=serial:///dev/ttyUSB0 "
         "name=tnc\nKISS_SOURCE=tcp://10.0.0.5:8001\n",
         {},
         {"sdr", "tnc", "10.0.0.5:8001"},
         ""},
        {"sources without TCP_SERVER",
         "KISS_SOURCE=tcp://10.0.0.5:8001 name=roof\nkiss_source=tcp://10.0.0.6:8001 name=mast\n",
         {},
         {"roof", "mast"},
         ""},
        {"the command line replaces conf.ini's",
         "TCP_SERVER=127.0.0.1\nTCP_PORT=8001\nKISS_SOURCE=tcp://10.0.0.5:8001 name=roof\n",
         {"serial:///dev/ttyS0 name=trial"},
         {"trial"},
         ""},
        {"nothing",
         "# empty\n",
         {},
         {},
         "conf.ini names no TCP_SERVER and no TCP_PORT: nothing to connect to"},
        {"a server without its port beside a source",
         "TCP_SERVER=127.0.0.1\nKISS_SOURCE=tcp://10.0.0.5:8001\n",
         {},
         {},
         "conf.ini names no TCP_PORT (1 to 65535): nothing to connect to"},
        {"the same name twice",
         "TCP_SERVER=10.0.0.5\nTCP_PORT=8001\nKISS_SOURCE=tcp://10.0.0.5:8001\n",
         {},
         {},
         "two sources are named \"10.0.0.5:8001\": give each its own name="},
        {"a bad command-line source",
         "",
         {"tcp://x:1 name=a", "tcp://y"},
         {},
         "--kiss-source \"tcp://y\": no port: give tcp://HOST:PORT"},
        {"two bad lines, both told",
         "KISS_SOURCE=tcp://a\nKISS_SOURCE=tcp://b:1\nKISS_SOURCE=serial:dev\n",
         {},
         {},
         "conf.ini line 1: KISS_SOURCE \"tcp://a\": no port: give tcp://HOST:PORT\nconf.ini line "
         "3: KISS_SOURCE \"serial:dev\": \"serial:dev\" is no tcp://HOST:PORT or "
         "serial:///dev/DEVICE address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty conf is passed as a lone "#" comment line, so parseConfiguration still reads a
        // file with no settings.
        const StationSourcesRead read = stationSources(
            parseConfiguration(c.conf.empty() ? "#" : c.conf, "conf.ini"), c.commandLine);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(namesOf(read), c.names);
    }
}

// DUPLICATE_WINDOW takes 0 to 3600 seconds and defaults to 30, with spaces allowed around "=".
// Each out-of-range line, and a TCP_NAME holding a space, is skipped and reported in problems,
// leaving the default or an empty name.
TEST(ConfigFile, DuplicateWindowAndTcpName) {
    const Configuration good =
        parseConfiguration("DUPLICATE_WINDOW = 0\nTCP_NAME = roof-sdr\n", "conf.ini");
    EXPECT_EQ(good.duplicateWindowSeconds, 0);
    EXPECT_EQ(good.tcpName, "roof-sdr");
    EXPECT_TRUE(good.problems.empty());
    EXPECT_EQ(parseConfiguration("#\n", "conf.ini").duplicateWindowSeconds, 30);

    const Configuration bad = parseConfiguration(
        "DUPLICATE_WINDOW = 3601\nDUPLICATE_WINDOW=-1\nTCP_NAME=roof top\n", "conf.ini");
    EXPECT_EQ(bad.duplicateWindowSeconds, 30);
    EXPECT_EQ(bad.tcpName, "");
    EXPECT_EQ(bad.problems,
              (std::vector<std::string>{
                  "conf.ini line 1: DUPLICATE_WINDOW \"3601\" is not a number of seconds from 0 "
                  "to 3600, line skipped",
                  "conf.ini line 2: DUPLICATE_WINDOW \"-1\" is not a number of seconds from 0 to "
                  "3600, line skipped",
                  "conf.ini line 3: TCP_NAME \"roof top\" is not 1 to 64 letters, digits and - _ . "
                  ": @ /, line skipped"}));
}

} // namespace
} // namespace kavetra

/*
 * Feeds project text to ParseProject and example files to LoadProject, then checks the LinkConfig
 * fields that come out or the error that explains a refusal. One long project covers the accepted
 * keys and the defaults, and a table of small faulty ones covers the messages, each run as a test
 * of its own. Parsing opens no port and loads no driver, so device paths and addresses in the
 * texts need not exist. The example files do have to be present.
 */
#include "config/project.h"

#include <gtest/gtest.h>

namespace mbhost {
namespace {

TEST(Project, ReadsLinksWithTheirSettingsAndTags)
{
    // The first link spells out its settings; the second gives just a protocol, an address and a
    // timeout, so that its other fields show the defaults. A tag or set table belongs to the link
    // last opened above it.
    const char* text = R"toml(
[[link]]
name = "bus"
protocol = "Haiwell"
serial = "/dev/ttyS1"
baud = 19200
station = 3
retries = 5
retry_delay = 40
timeout = 150
data_bits = 7
parity = "E"
stop_bits = 2
rs485 = true
rts_delay = [2, 3]
echo = true
  [[link.set]]
  tag = "3@RsIt:0"
  values = [5, -1]
  [[link.tag]]
  name = "level"
  tag = "V:100"
  count = 4
  [[link.tag]]
  tag = "2@Y:10"
  [[link.tag]]
  tag = "V:200"
  format = "float"
  word_order = "CDAB"

[[link]]
protocol = "ModBus RTU Slave(ETH)"
tcp = "127.0.0.1:1502"
connect_timeout = 2500
)toml";
    Project p;
    std::string error;
    // ASSERT rather than EXPECT: the checks below index into p.links and would read past its end
    // after a failed parse.
    ASSERT_TRUE(ParseProject(text, "bench.toml", p, error)) << error;
    ASSERT_EQ(p.links.size(), 2u);
    const LinkConfig& a = p.links[0];
    EXPECT_EQ(a.name, "bus");
    EXPECT_EQ(a.protocol, "Haiwell");
    EXPECT_EQ(a.serial, "/dev/ttyS1");
    EXPECT_EQ(a.baud, 19200u);
    EXPECT_EQ(a.station, 3u);
    EXPECT_EQ(a.retries, 5);
    EXPECT_EQ(a.retryDelayMs, 40u);
    EXPECT_EQ(a.timeoutMs, 150);
    EXPECT_EQ(a.dataBits, 7);
    EXPECT_EQ(a.parity, 'E');
    EXPECT_EQ(a.stopBits, 2);
    EXPECT_TRUE(a.rs485);
    EXPECT_EQ(a.rtsBeforeMs, 2);
    EXPECT_EQ(a.rtsAfterMs, 3);
    EXPECT_TRUE(a.echo);
    ASSERT_EQ(a.sets.size(), 1u);
    EXPECT_EQ(a.sets[0].tag, "3@RsIt:0");
    // Set values may be written signed: -1 is stored as the 16-bit pattern 0xFFFF, which is 65535.
    // A value that fits no register, such as 70000, is refused, as the table of faults shows.
    EXPECT_EQ(a.sets[0].values, (std::vector<uint16_t>{5, 65535}));
    ASSERT_EQ(a.tags.size(), 3u);
    EXPECT_EQ(a.tags[0].name, "level");
    EXPECT_EQ(a.tags[0].tag, "V:100");
    EXPECT_EQ(a.tags[0].count, 4);
    // A tag without a name keeps an empty one, unlike a link, which is given a name by its
    // position. A count left out is 1.
    EXPECT_EQ(a.tags[1].name, "");
    EXPECT_EQ(a.tags[1].count, 1);
    EXPECT_FALSE(a.tags[1].format); // the command line's
    EXPECT_FALSE(a.tags[1].order);
    EXPECT_EQ(a.tags[2].format, ValueFormat::Float);
    EXPECT_EQ(a.tags[2].order, WordOrder::CDAB);

    const LinkConfig& b = p.links[1];
    EXPECT_EQ(b.name, "link2"); // unnamed links are numbered
    EXPECT_EQ(b.tcp, "127.0.0.1:1502");
    EXPECT_EQ(b.connectTimeoutMs, 2500);
    // Compared with a default LinkConfig, not with a number, so a changed default needs no change
    // here.
    EXPECT_EQ(b.station, LinkConfig{}.station);
    EXPECT_FALSE(b.rs485);
    EXPECT_FALSE(b.echo);
    EXPECT_TRUE(b.tags.empty());
}

TEST(Project, CommandLineSettingsOverrideTheFile)
{
    LinkConfig link;
    link.serial = "/dev/ttyS1";
    link.station = 3;
    link.baud = 19200;
    LinkOverrides o;
    o.tcp = "host:502";
    o.station = 9;
    // Both transports can't stand together, so a TCP address from the command line has to clear
    // the file's serial port. Settings not given there stay as they were: station goes from 3 to
    // 9, baud remains 19200.
    ApplyOverrides(link, o);
    EXPECT_EQ(link.tcp, "host:502");
    EXPECT_EQ(link.serial, ""); // one transport per link
    EXPECT_EQ(link.station, 9u);
    EXPECT_EQ(link.baud, 19200u);
}

// A faulty project and a fragment that its error message must hold.
struct BadProject {
    const char* text;
    const char* why;
};

// Has no body because a case is nothing more than its parameter; the TEST_P below runs once for
// each BadProject.
class BadProjectTest : public ::testing::TestWithParam<BadProject> { };

TEST_P(BadProjectTest, IsRefusedWithWhereAndWhy)
{
    Project p;
    std::string error;
    EXPECT_FALSE(ParseProject(GetParam().text, "p.toml", p, error));
    // rfind with position 0 can match just at the start, so this asks whether the message begins
    // with the file name.
    EXPECT_EQ(error.rfind("p.toml", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
}

// Most entries hold one fault and little else. A link with neither serial nor tcp parses, as the
// parity test below relies on, so a bare [[link]] adds no second fault. Links, tags and sets are
// counted from 1 in the messages. A single-bracket [link] is a table, not a list entry, and counts
// as no link. The name "link1" clashes with the one that the unnamed first link receives. The
// function at the end names each test by its index, since gtest allows no spaces or punctuation in
// test names.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadProjectTest,
    ::testing::Values(
        BadProject{"", "no links"}, BadProject{"[link]\nserial = \"x\"\n", "no links"},
        BadProject{"[[link]]\nserial = \"x\"\nbaud = \"fast\"\n", "'baud' must be an integer"},
        BadProject{"[[link]]\nstation = 256\n", "'station' must be an integer from 0 to 255"},
        BadProject{"[[link]]\nstation = 1.5\n", "'station' must be an integer"},
        BadProject{"[[link]]\nbuad = 9600\n", "link 1: unknown key 'buad'"},
        BadProject{"[[link]]\nparity = \"X\"\n", "'parity'"},
        BadProject{"[[link]]\nserial = \"a\"\ntcp = \"b:1\"\n", "not both"},
        BadProject{"[[link]]\nrs485 = 1\n", "'rs485' must be true or false"},
        BadProject{"[[link]]\necho = \"yes\"\n", "'echo' must be true or false"},
        BadProject{"[[link]]\nrts_delay = [1, 2, 3]\n", "'rts_delay' must be [BEFORE]"},
        BadProject{"[[link]]\nrts_delay = [-1]\n", "'rts_delay' must be an integer from 0"},
        BadProject{"[[link]]\n[[link.tag]]\nname = \"t\"\n", "link 1 tag 1: 'tag' is missing"},
        BadProject{"[[link]]\n[[link.tag]]\ntag = \"4100\"\n", "bad tag '4100'"},
        BadProject{"[[link]]\n[[link.tag]]\ntag = \"4:1\"\ncount = 0\n", "'count'"},
        BadProject{"[[link]]\n[[link]]\n[[link.tag]]\ntag = \"4:1\"\nunit = 1\n", "link 2 tag 1: unknown key 'unit'"},
        BadProject{"title = \"x\"\n[[link]]\n", "unknown key 'title'"},
        BadProject{"[[link]]\n[[link.set]]\ntag = \"RsIt:0\"\n", "link 1 set 1: a set needs"},
        BadProject{"[[link]]\n[[link.set]]\ntag = \"RsIt:0\"\nvalues = [70000]\n", "'values'"},
        BadProject{"[[link]]\n[[link.set]]\ntag = \"RsIt\"\nvalues = [1]\n", "bad tag 'RsIt'"},
        BadProject{"[[link]]\nparity = \"evn\"\n", "(or \"none\", \"even\", \"odd\")"},
        BadProject{"[[link]]\nname = \"a\"\n[[link]]\nname = \"a\"\n", "link 2: name 'a' is already link 1's"},
        BadProject{"[[link]]\n[[link]]\nname = \"link1\"\n", "name 'link1' is already link 1's"},
        BadProject{"[[link]]\n[[link.tag]]\ntag = \"4:0.20\"\n", "bit must be 0 to 15"},
        BadProject{"[[link]]\n[[link.tag]]\ntag = \"4:0\"\nformat = \"real\"\n",
                   "link 1 tag 1: 'format' must be one of unsigned, hex, signed, binary, bcd, u32"},
        BadProject{"[[link]]\n[[link.tag]]\ntag = \"4:0\"\nformat = 2\n", "'format' must be a string"},
        BadProject{"[[link]]\n[[link.tag]]\ntag = \"4:0\"\nword_order = \"CDBA\"\n", "'word_order' must be"},
        BadProject{"[[link]]\n[[link.tag]]\ntag = \"4:0\"\nformat = \"hex\"\nword_order = \"CDAB\"\n",
                   "'word_order' needs a format of more than one register per value or a string, not 'hex'"},
        BadProject{"[[link]]\n[[link.tag]]\ntag = \"4:0\"\nword_order = \"CDAB\"\n", "not 'unsigned'"},
        BadProject{"[[link]]\nbaud = \n", "p.toml:2:"}), // TOML syntax: line and column
    [](const ::testing::TestParamInfo<BadProject>& info) { return std::to_string(info.index); });

TEST(Project, ParityTakesLettersAndWords)
{
    // Words are taken in either case, as "Even" shows, and are stored as the same single letter as
    // the short form.
    const std::pair<const char*, char> cases[] = {{"N", 'N'},    {"E", 'E'},   {"O", 'O'},   {"none", 'N'},
                                                  {"even", 'E'}, {"odd", 'O'}, {"Even", 'E'}};
    for (const auto& [text, parity] : cases) {
        Project p;
        std::string error;
        ASSERT_TRUE(ParseProject(std::string("[[link]]\nparity = \"") + text + "\"\n", "p.toml", p, error)) << error;
        EXPECT_EQ(p.links[0].parity, parity) << text;
    }
}

TEST(Project, TheExampleProjectsParse)
{
    for (const char* file :
         {MBHOST_EXAMPLES "/bench.toml", MBHOST_EXAMPLES "/dead_station.toml", MBHOST_EXAMPLES "/typed.toml"}) {
        Project p;
        std::string error;
        // Stops at the first file that fails to load; the error then says which and why.
        ASSERT_TRUE(LoadProject(file, p, error)) << error;
        EXPECT_FALSE(p.links.empty()) << file;
        for (const LinkConfig& link : p.links) {
            // An example link without tags would parse but give a poll nothing to read.
            EXPECT_FALSE(link.tags.empty()) << file << ": " << link.name;
        }
    }
}

// The back-off of stations 3 and 4 is set per station, as the host sets it.
TEST(Project, TheDeadStationExampleSetsItsBackoff)
{
    Project p;
    std::string error;
    ASSERT_TRUE(LoadProject(MBHOST_EXAMPLES "/dead_station.toml", p, error)) << error;
    ASSERT_EQ(p.links.size(), 1u);
    const std::vector<SetEntry>& sets = p.links[0].sets;
    // Entries keep the order of the file, so they can be checked by index. Each starts at station
    // 3 and holds two values, the first for station 3 and the second for station 4.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].tag, "3@RsCnt:0");
    EXPECT_EQ(sets[0].values, (std::vector<uint16_t>{2, 2}));
    EXPECT_EQ(sets[1].tag, "3@RsIt:0");
    EXPECT_EQ(sets[1].values, (std::vector<uint16_t>{10, 10}));
}

TEST(Project, AMissingFileIsNamed)
{
    Project p;
    std::string error;
    EXPECT_FALSE(LoadProject("/nonexistent/x.toml", p, error));
    // Just the path is required in the message; the system's wording of the cause is left open.
    EXPECT_NE(error.find("/nonexistent/x.toml"), std::string::npos);
}

} // namespace
} // namespace mbhost

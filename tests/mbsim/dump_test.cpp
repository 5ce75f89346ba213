// The values at exit as scenario lines, and back.
#include <gtest/gtest.h>

#include "dump.h"
#include "options.h"
#include "wire.h"

namespace mbsim_test {
namespace {

using mbsim::Area;
using mbsim::Bus;

TEST(Dump, ListsNonzeroAndGivenValuesAsSetLines)
{
    Bus bus;
    // The ids have gaps so that the station line shows both forms: runs as 1-3 and 9-10, and 7
    // alone.
    for (uint8_t id : {1, 2, 3, 7, 9, 10})
        bus.Add(id);
    mbsim::Station& s = *bus.Find(1);
    s.Set(Area::Holding, 0, {0x1234, 0, 5}); // the 0 was given: listed
    s.Set(Area::Coil, 65534, {1, 1});
    bus.Handle(Framed("03 10 00 14 00 02 04 00 07 00 00")); // written 7 and 0: only the 7
    bus.Handle(Framed("03 05 00 02 FF 00"));
    // Seventeen values in a row, one more than fits a "set" line: sixteen go from 100 to 115 and
    // the last gets its own line at 116.
    for (uint32_t i = 0; i < 17; ++i)
        bus.Find(9)->input[100 + i] = static_cast<uint16_t>(i + 1);
    bus.Find(10)->discrete[3] = 1;
    EXPECT_EQ(mbsim::DumpText(bus),
              "# mbsim: the values at exit, nonzero or given with --set; --scenario reads them back\n"
              "station 1-3,7,9-10\n"
              "set 1:coil:65534=1,1\n"
              "set 1:hr:0=4660,0,5\n"
              "set 3:coil:2=1\n"
              "set 3:hr:20=7\n"
              "set 9:ir:100=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n"
              "set 9:ir:116=17\n"
              "set 10:di:3=1\n");
}

TEST(Dump, ReadsBackAsAScenario)
{
    Bus bus;
    // Six values from 65530 end on 65535, the last address there is.
    bus.Add(4).Set(Area::Input, 65530, {1, 2, 3, 4, 5, 6});
    bus.Add(5);
    // Registers 65520 to 65522 with a 0 in the middle: it was written by the master and not given,
    // so the run is broken there when dumped.
    bus.Handle(Framed("05 10 FF F0 00 03 06 AB CD 00 00 12 34"));
    bus.Handle(Framed("05 0F 00 0A 00 0A 02 FF 03"));
    mbsim::Options o;
    mbsim::ApplyScenario(mbsim::DumpText(bus), "dump", o);
    Bus again;
    mbsim::BuildBus(o, again);
    ASSERT_EQ(again.Stations().size(), 2u);
    // Compares the whole address space of both stations, so a value restored to a wrong place is
    // found as well as a lost one.
    for (uint8_t id : {4, 5})
        for (Area area : mbsim::kAreas)
            for (uint32_t a = 0; a < mbsim::Station::kSize; ++a)
                ASSERT_EQ(again.Find(id)->Value(area, a), bus.Find(id)->Value(area, a))
                    << int(id) << " " << mbsim::AreaName(area) << " " << a;
    EXPECT_EQ(mbsim::DumpText(again), mbsim::DumpText(bus)) << "and the same text again";
}

} // namespace
} // namespace mbsim_test

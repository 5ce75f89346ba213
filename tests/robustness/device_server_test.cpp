// The Ethernet variant behind a serial device server (ser2net in front of
// mbsim's serial line): the TCP connection ends with PLC_Close, but the
// line and the station behind the server go on, and an answer the station
// owed still comes, on the next connection. The new connection keeps what
// is owed: the next read of the late one's shape sends a settling read
// first and never returns the late read's values.
#include "wire_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace robust {
namespace {

const Step kTwo0 = Read("1@4:0", {0x1111, 0x2222});
const Step kTwo100 = Read("1@4:100", {0xAAAA, 0xBBBB}); // the same shape
const Step kRead2 = Read("2@4:0", {0x5555, 0x6666});

// The read of 4:100 answered 1.8 port timeouts late, within the first read
// on the new connection, or 4 late, after it.
std::vector<Case> DeviceServerCases()
{
    std::vector<Case> cases;
    for (int late : {180, 400}) {
        cases.push_back(Case::Named("late_answer_then_a_new_connection_late_by_" + std::to_string(late) + "_ms")
                            .Faults({"1:delay:" + std::to_string(late) + ":fn=3:addr=100:only=1"})
                            .Steps({kTwo0, kTwo100.Fails(Sends(1).NoEcho(1, 1)),
                                    kTwo0.Port(PortAction::Reconnect).NoWrongValue().Moves(kSettlingReads, 1),
                                    kTwo100.Within(3), kTwo0.AnyCounters(), kRead2})
                            .BehindDeviceServer());
    }
    return cases;
}

class DeviceServerLine : public ::testing::TestWithParam<Case> { };

TEST_P(DeviceServerLine, KeepsWhatIsOwedAcrossConnections)
{
    RunCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Wire, DeviceServerLine, ::testing::ValuesIn(DeviceServerCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
} // namespace robust

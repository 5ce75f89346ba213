// Cutting the master's byte stream into requests.
#include <gtest/gtest.h>

#include "framer.h"
#include "wire.h"

namespace mbsim_test {
namespace {

using mbsim::Framer;
using mbsim::FramerEvent;

constexpr int64_t kGap = 5000;

// Events as text: "F:<hex>", "C:<hex>" (bad CRC), "G:<n>" (dropped bytes).
class Stream {
public:
    Stream& Feed(const Bytes& bytes, int64_t at_us)
    {
        framer_.Feed(bytes.data(), bytes.size(), at_us, events_);
        return *this;
    }
    Stream& Idle(int64_t at_us)
    {
        framer_.Idle(at_us, events_);
        return *this;
    }
    std::vector<std::string> Events() const
    {
        std::vector<std::string> out;
        for (const FramerEvent& e : events_) {
            if (e.kind == FramerEvent::Frame)
                out.push_back("F:" + ToHex(e.bytes));
            if (e.kind == FramerEvent::BadCrc)
                out.push_back("C:" + ToHex(e.bytes));
            if (e.kind == FramerEvent::Garbage)
                out.push_back("G:" + std::to_string(e.bytes.size()));
        }
        return out;
    }
    Framer& framer() { return framer_; }

private:
    Framer framer_{kGap};
    std::vector<FramerEvent> events_;
};

using Events = std::vector<std::string>;

TEST(Framer, KnowsEachRequestLengthFromItsFunction)
{
    const char* requests[] = {
        "01 01 00 00 00 0A",          "01 02 00 00 00 0A",          "01 03 00 00 00 0A",
        "01 04 00 00 00 0A",          "01 05 00 01 FF 00",          "01 06 00 01 12 34",
        "01 0F 00 00 00 0A 02 CD 01", "01 10 00 00 00 01 02 12 34", "01 6C 01 02 03 04 05 06 07",
        "01 16 00 04 00 F2 00 25",
    };
    for (const char* r : requests) {
        const Bytes frame = Framed(r);
        Stream s;
        s.Feed(Bytes(frame.begin(), frame.end() - 1), 0);
        EXPECT_TRUE(s.Events().empty()) << r;
        s.Feed({frame.back()}, 100);
        EXPECT_EQ(s.Events(), Events{"F:" + ToHex(frame)}) << r;
        EXPECT_EQ(s.framer().Deadline(), -1) << r;
    }
}

TEST(Framer, TwoRequestsInOneBurst)
{
    Bytes burst = Framed("01 03 00 00 00 01");
    const Bytes second = Framed("02 06 00 01 00 02");
    burst.insert(burst.end(), second.begin(), second.end());
    Stream s;
    s.Feed(burst, 0);
    EXPECT_EQ(s.Events(), (Events{"F:01 03 00 00 00 01 84 0A", "F:" + ToHex(second)}));
}

TEST(Framer, DropsGarbageUntilInStep)
{
    Bytes burst = Hex("FF 00 03 11");
    const Bytes frame = Framed("01 03 00 00 00 01");
    burst.insert(burst.end(), frame.begin(), frame.end());
    Stream s;
    s.Feed(burst, 0);
    EXPECT_EQ(s.Events(), (Events{"G:4", "F:01 03 00 00 00 01 84 0A"}));
}

TEST(Framer, ReportsABadCrcOnceAndFindsTheNextRequest)
{
    Bytes bad = Hex("01 03 00 00 00 01 84 0B");
    Stream s;
    s.Feed(bad, 0);
    EXPECT_TRUE(s.Events().empty());
    s.Idle(kGap - 1);
    EXPECT_TRUE(s.Events().empty()) << "silence shorter than the gap";
    s.Idle(kGap);
    EXPECT_EQ(s.Events(), Events{"C:01 03 00 00 00 01 84 0B"});

    Stream t;
    t.Feed(bad, 0).Feed(Framed("01 03 00 00 00 01"), 100);
    EXPECT_EQ(t.Events(), (Events{"C:01 03 00 00 00 01 84 0B", "F:01 03 00 00 00 01 84 0A"}));
}

TEST(Framer, SilenceEndsUnknownFunctionsAndCutOffRequests)
{
    Stream s;
    s.Feed(Framed("01 07"), 0);
    EXPECT_TRUE(s.Events().empty());
    EXPECT_EQ(s.framer().Deadline(), kGap);
    s.Idle(kGap);
    EXPECT_EQ(s.Events(), Events{"F:" + ToHex(Framed("01 07"))});

    Stream cut;
    cut.Feed(Hex("01 03 00 00"), 0).Idle(kGap).Feed(Framed("01 03 00 00 00 01"), kGap + 10);
    EXPECT_EQ(cut.Events(), (Events{"G:4", "F:01 03 00 00 00 01 84 0A"}));

    // A late byte after the gap starts a new frame; the old part is dropped.
    Stream late;
    late.Feed(Hex("01 03 00 00 00 01 84"), 0).Feed(Framed("01 03 00 00 00 01"), 2 * kGap);
    EXPECT_EQ(late.Events(), (Events{"G:7", "F:01 03 00 00 00 01 84 0A"}));
}

TEST(Framer, LongestRequestAndEndlessNoiseStayBounded)
{
    Bytes coils = Hex("01 0F 00 00 07 F8 FF");
    coils.resize(7 + 255, 0x55);
    const Bytes frame = WithCrc(coils);
    ASSERT_EQ(frame.size(), 264u);
    Stream s;
    s.Feed(frame, 0);
    EXPECT_EQ(s.Events().size(), 1u);

    Stream noise;
    const Bytes junk(1000, 0x10); // function 0x10 with byte count 0x10: never a good CRC
    for (int i = 0; i < 10; ++i)
        noise.Feed(junk, i);
    size_t dropped = 0;
    for (const std::string& e : noise.Events())
        dropped += std::stoul(e.substr(2));
    EXPECT_GE(dropped, 10000u - 2 * Framer::kMaxFrame);
    EXPECT_LE(dropped, 10000u);
}

} // namespace
} // namespace mbsim_test

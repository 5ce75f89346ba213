// The frame writer stops at the room the CRC needs, whatever is put.
#include "modbus/frame_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks that the writer fills a frame from the front, high byte first, and keeps the last two
// bytes for the CRC. A put, or a Take of a block, that goes past that room or has a negative size
// makes Fits false, and a later put does not restore it. HoldsAnswer asks the same question about
// a length without writing.
TEST(FrameWriter, FillsHighByteFirstUpToTheCrcAndNoFurther)
{
    uint8_t frame[kShortFrameSize];
    // The filler shows that the zeros seen below come from the writer's constructor.
    std::fill(std::begin(frame), std::end(frame), 0xEE);
    FrameWriter writer(frame);
    EXPECT_EQ(Bytes(frame, frame + 8), Bytes(8, 0x00)) << "the frame starts zeroed";
    writer.PutHead(0x01, 0x06, 0x1234, 0xABCD);
    EXPECT_TRUE(writer.Fits());
    EXPECT_EQ(writer.Length(), 6);

    writer.PutU8(0x77); // one byte too many
    EXPECT_FALSE(writer.Fits());
    // The refused byte neither counts nor lands: the length stays 6 and the two CRC bytes stay
    // zero.
    EXPECT_EQ(writer.Length(), 6);
    EXPECT_EQ(Bytes(frame, frame + 8), (Bytes{0x01, 0x06, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x00}));
    writer.PutU8(0x77);
    EXPECT_FALSE(writer.Fits()) << "a spoiled writer stays spoiled";
}

TEST(FrameWriter, TakeRefusesWhatDoesNotFit)
{
    FrameBuffer frame;
    {
        FrameWriter writer(frame);
        writer.PutU8(0x01);
        EXPECT_NE(writer.Take(kFrameBufferSize - kCrcSize - 1), nullptr) << "exactly the room left";
        EXPECT_TRUE(writer.Fits());
        EXPECT_EQ(writer.Length(), kFrameBufferSize - kCrcSize);
    }
    {
        // A new writer on the same buffer starts at the front again.
        FrameWriter writer(frame);
        writer.PutU8(0x01);
        EXPECT_EQ(writer.Take(kFrameBufferSize - kCrcSize), nullptr) << "one byte more than the room";
        EXPECT_FALSE(writer.Fits());
    }
    {
        FrameWriter writer(frame);
        EXPECT_EQ(writer.Take(-1), nullptr);
        EXPECT_FALSE(writer.Fits());
    }
}

TEST(FrameWriter, AnswersMustFitWithTheirCrc)
{
    FrameBuffer frame;
    const FrameWriter big(frame);
    EXPECT_TRUE(big.HoldsAnswer(kFrameBufferSize - kCrcSize));
    EXPECT_FALSE(big.HoldsAnswer(kFrameBufferSize - kCrcSize + 1));
    uint8_t shortFrame[kShortFrameSize];
    const FrameWriter small(shortFrame);
    EXPECT_TRUE(small.HoldsAnswer(6));
    EXPECT_FALSE(small.HoldsAnswer(7));
    EXPECT_FALSE(small.HoldsAnswer(-1));
}

} // namespace

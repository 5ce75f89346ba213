// The CRC that closes every frame: known vectors, the byte order on the wire,
// agreement with a bitwise reference, and the largest frame.
#include "frame/frame.h"
#include "rtu/crc.h"
#include "support/fake_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using test::Bytes;

// The data excludes the CRC, and the two last fields are its bytes in the order they travel. Data
// may be at most 14 bytes long, as the test puts it and the CRC into a frame of 16.
struct Vector {
    const char* name;
    Bytes data;
    uint8_t sentFirst;
    uint8_t sentSecond;
};

// With no data the CRC keeps its start value, 0xFFFF. The nine digits have the well-known CRC
// 0x4B37, whose low byte travels first: 37, then 4B.
const Vector kVectors[] = {
    {"empty", {}, 0xFF, 0xFF},
    {"read one holding register", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x84, 0x0A},
    {"ASCII digits 1 to 9", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x37, 0x4B},
};

TEST(Crc, KnownVectorsInWireOrder)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.name);
        uint8_t frame[16] = {};
        std::copy(v.data.begin(), v.data.end(), frame);
        const int32_t n = static_cast<int32_t>(v.data.size());
        // For the read request 0x84 and 0x0A make 0x840A, so the returned value has its halves the
        // other way round from the usual notation.
        const uint16_t value = static_cast<uint16_t>((v.sentFirst << 8) | v.sentSecond);
        EXPECT_EQ(RTU_CRC16(frame, n), value) << "the byte sent first is the high half";
        EXPECT_EQ(RTU_AppendCRC(frame, n), value);
        EXPECT_EQ(frame[n], v.sentFirst);
        EXPECT_EQ(frame[n + 1], v.sentSecond);
        // Depends on the append above, which put the CRC at frame[n] where the check looks for it.
        EXPECT_EQ(RTU_CheckCRC(frame, n), 1);
    }
}

TEST(Crc, NegativeLengthIsTheEmptyCrcAndTouchesNothing)
{
    uint8_t frame[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(RTU_CRC16(frame, -1), 0xFFFF);
    EXPECT_EQ(RTU_AppendCRC(frame, -1), 0xFFFF);
    EXPECT_EQ(test::Hex(Bytes(frame, frame + 4)), "11 22 33 44");
    // Unlike length 0, where FF FF is a valid CRC, a negative length is refused outright.
    EXPECT_EQ(RTU_CheckCRC(frame, -1), 0);
}

// Every index of both tables is reached by the one-byte frames.
TEST(Crc, AgreesWithTheBitwiseReference)
{
    // With the start value 0xFFFF, byte b looks up index b ^ 0xFF, so 256 different bytes reach
    // 256 different indexes.
    for (int b = 0; b < 256; ++b) {
        const Bytes one{static_cast<uint8_t>(b)};
        const Bytes expected = test::WithCrc(one);
        uint8_t frame[3] = {static_cast<uint8_t>(b), 0, 0};
        RTU_AppendCRC(frame, 1);
        ASSERT_EQ(test::Hex(Bytes(frame, frame + 3)), test::Hex(expected)) << "byte " << b;
    }
    Bytes longer;
    for (int i = 0; i < 200; ++i) {
        // 37 is odd, so the 200 values are all different modulo 256. The long frame also tests how
        // the CRC carries over from byte to byte, which one-byte frames cannot.
        longer.push_back(static_cast<uint8_t>(i * 37 + 11));
    }
    const Bytes expected = test::WithCrc(longer);
    Bytes frame = longer;
    frame.resize(longer.size() + 2);
    RTU_AppendCRC(frame.data(), static_cast<int32_t>(longer.size()));
    EXPECT_EQ(test::Hex(frame), test::Hex(expected));
}

TEST(Crc, CheckRefusesSwappedCrcAndEveryChangedByte)
{
    const Bytes good = test::WithCrc({0x01, 0x03, 0x02, 0x12, 0x34}); // CRC bytes differ
    const int32_t n = static_cast<int32_t>(good.size()) - 2;
    Bytes frame = good;
    ASSERT_EQ(RTU_CheckCRC(frame.data(), n), 1);

    std::swap(frame[n], frame[n + 1]);
    // With two equal CRC bytes the swap would change nothing, and the check below would rightly
    // accept the frame.
    ASSERT_NE(frame[n], frame[n + 1]);
    EXPECT_EQ(RTU_CheckCRC(frame.data(), n), 0) << "exchanged CRC bytes";

    // Runs over all seven bytes, the two of the CRC included, and flips the lowest and then the
    // highest bit of each. A CRC detects any single changed bit.
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t flip : {0x01, 0x80}) {
            frame = good;
            frame[i] ^= flip;
            EXPECT_EQ(RTU_CheckCRC(frame.data(), n), 0) << "byte " << i << " flip " << int(flip);
        }
    }
}

// Function 15 for 2040 coils: 7 header bytes and 255 data bytes, 262 in all.
TEST(Crc, LargestRequestFillsTheFrameBufferExactly)
{
    // 0x07F8 is 2040 coils, eight to a byte, which gives the byte count 0xFF (255).
    Bytes request{0x01, 0x0F, 0x00, 0x00, 0x07, 0xF8, 0xFF};
    for (int i = 0; i < 255; ++i) {
        request.push_back(static_cast<uint8_t>(i ^ 0x5A));
    }
    ASSERT_EQ(request.size(), 262u);
    const Bytes expected = test::WithCrc(request);

    // The guard lies directly behind the frame, so a write past its end changes a 0xA5 there. With
    // its two CRC bytes the request takes 262 + 2 = 264 bytes, which leaves no room to spare.
    struct {
        FrameBuffer frame;
        uint8_t guard[32];
    } area;
    std::memset(&area, 0xA5, sizeof(area));
    std::memcpy(area.frame, request.data(), request.size());
    RTU_AppendCRC(area.frame, 262);

    EXPECT_EQ(test::Hex(Bytes(area.frame, area.frame + kFrameBufferSize)), test::Hex(expected));
    for (uint8_t g : area.guard) {
        ASSERT_EQ(g, 0xA5) << "nothing beyond the 264 bytes";
    }
    EXPECT_EQ(RTU_CheckCRC(area.frame, 262), 1);
}

} // namespace

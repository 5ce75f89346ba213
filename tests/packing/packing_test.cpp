// Conversions between host elements and frame bytes, words and the station
// bitmap. Buffers have exactly the size a conversion may touch, so a step past
// them shows under the sanitizers.
#include "packing/packing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Elements = std::vector<uint16_t>;

// Names the instances case0, case1 and so on. GoogleTest accepts only letters, digits and
// underscores in these names, so the descriptions, which hold spaces, cannot be used and are
// printed by PrintTo instead.
template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return "case" + std::to_string(info.index);
}
using Units = std::vector<uint16_t>; // bytes or words, held as u16 for one table

// Runs the bit-run conversion of the given unit width over a copy of units.
struct Outcome {
    int width; // 8: bytes, 16: words
    Units units;
    Elements elements;
    int32_t result;
};

// The result holds the elements after the call. They start as 0x5A5A, which is neither 0 nor 1, so
// an element the conversion skipped stands out from one it stored.
Outcome ReadBits(int width, const Units& units, int32_t count, int32_t startBit, uint16_t fill = 0x5A5A)
{
    // A count of 0 or less gets one element. That avoids turning a negative number into a huge
    // vector size and leaves something whose value proves that nothing was stored.
    Outcome run{width, units, Elements(count > 0 ? count : 1, fill), 0};
    if (width == 8) {
        // The byte conversions need real bytes, so the units are narrowed into a vector of exactly
        // their number. Table entries for width 8 must therefore stay at 0xFF or below.
        std::vector<uint8_t> bytes(units.begin(), units.end());
        run.result = Bits_FromBytes(bytes.data(), run.elements.data(), count, startBit);
    } else {
        run.result = Bits_FromWords(run.units.data(), run.elements.data(), count, startBit);
    }
    return run;
}

// The conversion reads elements itself, not the copy placed in run. That copy keeps the values
// from before the call, which is what lets BitRunWrite notice a change to the source.
Outcome WriteBits(int width, const Units& units, const Elements& elements, int32_t count, int32_t startBit)
{
    Outcome run{width, units, elements, 0};
    if (width == 8) {
        std::vector<uint8_t> bytes(units.begin(), units.end());
        run.result = Bits_ToBytes(elements.data(), bytes.data(), count, startBit);
        // Widens the changed bytes back to u16, so callers compare both widths with the same type.
        // The word branch needs no such step because it works on run.units directly.
        run.units.assign(bytes.begin(), bytes.end());
    } else {
        run.result = Bits_ToWords(elements.data(), run.units.data(), count, startBit);
    }
    return run;
}

// A run to extract and the elements it must yield. There is no count field: the test takes it from
// the size of expected.
struct ReadCase {
    const char* what;
    int width;
    Units units;
    int32_t startBit;
    Elements expected;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.what;
}

class BitRunRead : public ::testing::TestWithParam<ReadCase> { };

TEST_P(BitRunRead, TakesTheRunLeastSignificantBitFirst)
{
    const ReadCase& c = GetParam();
    const Outcome run = ReadBits(c.width, c.units, static_cast<int32_t>(c.expected.size()), c.startBit);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.elements, c.expected);
}

// In the first row bits 6 and 7 of 0xC0 are followed by bits 0 and 1 of 0x03, so all four elements
// are 1. A start bit beyond the first unit selects a later one: 9 is 8 + 1, hence bit 1 of byte 1.
// The first unit is all ones there, so a run that failed to move on would give {1, 1} instead of
// {1, 0}.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitRunRead,
    ::testing::Values(ReadCase{"crosses into the second byte", 8, {0xC0, 0x03}, 6, {1, 1, 1, 1}},
                      ReadCase{"from bit 0", 8, {0xCD, 0x01}, 0, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0}},
                      ReadCase{"start bit 9 is bit 1 of byte 1", 8, {0xFF, 0x02}, 9, {1, 0}},
                      ReadCase{"last bit of a word then the next word", 16, {0x8000, 0x0001}, 15, {1, 1, 0}},
                      ReadCase{"start bit 17 is bit 1 of word 1", 16, {0xFFFF, 0x0002}, 17, {1, 0}}),
    CaseName<ReadCase>);

// The state of the units before and after a run is written. Both list every unit, including those
// outside the run, so a stray change fails the comparison.
struct WriteCase {
    const char* what;
    int width;
    Units before;
    Elements elements;
    int32_t startBit;
    Units after;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.what;
}

class BitRunWrite : public ::testing::TestWithParam<WriteCase> { };

TEST_P(BitRunWrite, ChangesOnlyTheBitsOfTheRun)
{
    const WriteCase& c = GetParam();
    const Outcome run = WriteBits(c.width, c.before, c.elements, static_cast<int32_t>(c.elements.size()), c.startBit);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.units, c.after) << c.what;
    EXPECT_EQ(run.elements, c.elements) << "the source is only read";
}

const Elements kTwentyOnes(20, 1);
const Elements kTwentyZeros(20, 0);

// Runs are merged, not stored over whole units. From bit 4, 20 elements take the upper 12 bits of
// word 0 and the lower 8 of word 1, giving 0xFFF0 and 0x00FF when set. The third word, 0x1234,
// lies past the run and must survive. In the first row element 0 clears bit 7 of 0xFF, leaving
// 0x7F, and the 2 sets bit 0 of the next byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitRunWrite,
    ::testing::Values(
        WriteCase{"any nonzero element sets its bit", 8, {0xFF, 0x00}, {0, 2}, 7, {0x7F, 0x01}},
        WriteCase{"0xFFFF counts as set", 8, {0x00}, {0xFFFF, 0, 0x8000}, 0, {0x05}},
        WriteCase{"20 set bits from bit 4", 16, {0x0000, 0x0000, 0x1234}, kTwentyOnes, 4, {0xFFF0, 0x00FF, 0x1234}},
        WriteCase{"20 clear bits from bit 4", 16, {0xFFFF, 0xFFFF, 0x1234}, kTwentyZeros, 4, {0x000F, 0xFF00, 0x1234}},
        WriteCase{"start bit 10 of bytes is bit 2 of byte 1", 8, {0x00, 0x00, 0x00}, {1, 1}, 10, {0x00, 0x0C, 0x00}},
        WriteCase{"start bit 16 of words is bit 0 of word 1", 16, {0x0000, 0x0000}, {1}, 16, {0x0000, 0x0001}}),
    CaseName<WriteCase>);

TEST(BitRuns, CountZeroOrNegativeTouchesNothingAndSucceeds)
{
    // The last value is the smallest int32_t, written as a subtraction because 2147483648 does not
    // fit in an int. It covers arithmetic on the count that would overflow before the sign is
    // looked at.
    for (int32_t count : {0, -1, -2147483647 - 1}) {
        for (int width : {8, 16}) {
            const Outcome read = ReadBits(width, {0xFF}, count, 0);
            EXPECT_EQ(read.result, 1);
            EXPECT_EQ(read.elements, Elements{0x5A5A});
            // The source element is 0 and bit 0 of 0xA5 is set, so writing even one bit would show
            // as 0xA4.
            const Outcome write = WriteBits(width, {0xA5}, {0}, count, 0);
            EXPECT_EQ(write.result, 1);
            EXPECT_EQ(write.units, Units{0xA5});
        }
    }
}

// The count is a valid 1, so the negative start bit alone causes the result 0. An empty run, in
// contrast, counts as success.
TEST(BitRuns, NegativeStartBitIsRefusedWithoutTouchingAnything)
{
    for (int width : {8, 16}) {
        const Outcome read = ReadBits(width, {0xFF}, 1, -1);
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.elements, Elements{0x5A5A});
        const Outcome write = WriteBits(width, {0xA5}, {0}, 1, -1);
        EXPECT_EQ(write.result, 0);
        EXPECT_EQ(write.units, Units{0xA5});
    }
}

// Both functions take the registers first and the bytes second, whichever of them is the
// destination. The bit conversions put the source first, so the two groups must not be called by
// the same habit.
TEST(Registers, HighByteFirstBothWays)
{
    const std::vector<uint8_t> bytes{0x12, 0x34, 0x00, 0xFF, 0x80, 0x01};
    Elements regs(3, 0);
    EXPECT_EQ(Regs_FromBytes(regs.data(), bytes.data(), 3), 1);
    EXPECT_EQ(regs, (Elements{0x1234, 0x00FF, 0x8001}));

    const Elements source{0xABCD, 0x0102};
    std::vector<uint8_t> out(4, 0);
    EXPECT_EQ(Regs_ToBytes(source.data(), out.data(), 2), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xAB, 0xCD, 0x01, 0x02}));

    for (int32_t count : {0, -5}) {
        Elements untouched{0x5A5A};
        std::vector<uint8_t> kept{0x77, 0x77};
        EXPECT_EQ(Regs_FromBytes(untouched.data(), bytes.data(), count), 1);
        EXPECT_EQ(Regs_ToBytes(source.data(), kept.data(), count), 1);
        EXPECT_EQ(untouched, Elements{0x5A5A});
        EXPECT_EQ(kept, (std::vector<uint8_t>{0x77, 0x77}));
    }
}

// A call of RegPairs_ToBytes with the host's elements before and after it. The size of bytes also
// fixes the size of the destination buffer.
struct PairCase {
    const char* what;
    Elements before;
    int32_t count;
    std::vector<uint8_t> bytes; // what the destination holds afterwards
    Elements after;
};

void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.what;
}

class RegPairs : public ::testing::TestWithParam<PairCase> { };

TEST_P(RegPairs, HighWordFirstWithSignFillOfTheHostsHighWord)
{
    const PairCase& c = GetParam();
    Elements values = c.before;
    // The filler 0xEE marks bytes the conversion did not write. Rows with a half pair or no pair
    // expect it back unchanged.
    std::vector<uint8_t> bytes(c.bytes.size(), 0xEE);
    EXPECT_EQ(RegPairs_ToBytes(values.data(), bytes.data(), c.count), 1);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(values, c.after);
}

// The sign fill is written back to the host's high word, but the words keep their order: {0x8000,
// 0x0001} becomes {0x8000, 0xFFFF} while the bytes are FF FF 80 00. The swap seen after MB_Write
// is thus not part of this conversion. A count of 3 covers one pair; the third element stays as it
// is even though its bit 15 is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegPairs,
    ::testing::Values(
        PairCase{"negative low word", {0x8000, 0x0001}, 2, {0xFF, 0xFF, 0x80, 0x00}, {0x8000, 0xFFFF}},
        PairCase{
            "positive low word keeps its high word", {0x7FFF, 0x1234}, 2, {0x12, 0x34, 0x7F, 0xFF}, {0x7FFF, 0x1234}},
        PairCase{"negative high word already", {0xFFFB, 0x0000}, 2, {0xFF, 0xFF, 0xFF, 0xFB}, {0xFFFB, 0xFFFF}},
        PairCase{"a trailing half pair is left alone",
                 {0x0001, 0x0002, 0x8000},
                 3,
                 {0x00, 0x02, 0x00, 0x01, 0xEE, 0xEE},
                 {0x0001, 0x0002, 0x8000}},
        PairCase{"a lone half pair", {0x8000, 0x0001}, 1, {0xEE, 0xEE}, {0x8000, 0x0001}},
        PairCase{"no elements", {0x8000, 0x0001}, 0, {0xEE}, {0x8000, 0x0001}},
        PairCase{"negative count", {0x8000, 0x0001}, -2, {0xEE}, {0x8000, 0x0001}}),
    CaseName<PairCase>);

using Bitmap = std::vector<uint8_t>; // exactly 32 bytes, like the record's

Bitmap EmptyBitmap()
{
    // 32 bytes give one bit for each station number from 0 to 255.
    return Bitmap(32, 0);
}

TEST(StationBits, ElementIsTheFaultBitOfStationPlusIndex)
{
    Bitmap bitmap = EmptyBitmap();
    // Station 10 is bit 2 and station 12 bit 4 of byte 1, so the byte is 0x04 + 0x10 = 0x14.
    bitmap[1] = 0x14;  // stations 10 and 12
    bitmap[31] = 0x80; // station 255
    Elements three(3, 9);
    EXPECT_EQ(StationBits_Read(bitmap.data(), 10, three.data(), 3), 1);
    EXPECT_EQ(three, (Elements{1, 0, 1}));
    Elements one(1, 9);
    EXPECT_EQ(StationBits_Read(bitmap.data(), 255, one.data(), 1), 1);
    EXPECT_EQ(one, Elements{1});

    Bitmap written = EmptyBitmap();
    // The temporary vector lives until the end of the full expression, so its data is valid
    // throughout the call. The 7 must set its bit just as 1 does, or the bitmap would differ from
    // the one above.
    EXPECT_EQ(StationBits_Write(written.data(), 10, Elements{1, 0, 7}.data(), 3), 1);
    EXPECT_EQ(StationBits_Write(written.data(), 255, Elements{1}.data(), 1), 1);
    EXPECT_EQ(written, bitmap);
}

// A run that goes past the last station is cut short and still reports success. The caller cannot
// learn from the result that elements were left out; an output element such as the fourth here
// simply keeps its old value.
TEST(StationBits, RunsStopAtStation255)
{
    Bitmap bitmap = EmptyBitmap();
    bitmap[31] = 0xC0; // stations 254 and 255
    Elements values(4, 9);
    EXPECT_EQ(StationBits_Read(bitmap.data(), 253, values.data(), 4), 1);
    EXPECT_EQ(values, (Elements{0, 1, 1, 9})) << "only stations 253-255 are read";

    Bitmap written = EmptyBitmap();
    const Elements ones(300, 1);
    EXPECT_EQ(StationBits_Write(written.data(), 250, ones.data(), 300), 1);
    Bitmap expected = EmptyBitmap();
    // Station 250 is bit 2 of byte 31, so the first six elements set bits 2 to 7 and the remaining
    // 294 are dropped.
    expected[31] = 0xFC; // stations 250-255
    EXPECT_EQ(written, expected);

    Bitmap all = EmptyBitmap();
    EXPECT_EQ(StationBits_Write(all.data(), 0, ones.data(), 300), 1);
    EXPECT_EQ(all, Bitmap(32, 0xFF));
}

TEST(StationBits, NullBitmapIsRefusedAndNothingChanges)
{
    Elements values{1, 0, 1};
    EXPECT_EQ(StationBits_Read(nullptr, 10, values.data(), 3), 0);
    EXPECT_EQ(StationBits_Write(nullptr, 10, values.data(), 3), 0);
    EXPECT_EQ(values, (Elements{1, 0, 1}));
    // A null bitmap is refused even for a count of 0, which succeeds with a real one. The pointer
    // therefore has to be checked before the count.
    EXPECT_EQ(StationBits_Read(nullptr, 0, values.data(), 0), 0);
}

TEST(StationBits, CountZeroOrNegativeTouchesNothingAndSucceeds)
{
    Bitmap bitmap(32, 0xA5);
    Elements values{9};
    for (int32_t count : {0, -1}) {
        EXPECT_EQ(StationBits_Read(bitmap.data(), 8, values.data(), count), 1);
        EXPECT_EQ(StationBits_Write(bitmap.data(), 8, values.data(), count), 1);
    }
    EXPECT_EQ(values, Elements{9});
    EXPECT_EQ(bitmap, Bitmap(32, 0xA5));
}

} // namespace

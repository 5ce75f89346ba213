// The book of answers a station owes: oldest first, one entry per shape with
// how many of it are owed, settled from the front.
#include "status_block/late_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shapes told apart by their function alone; enough for the book.
AnswerShape Shape(uint8_t function)
{
    AnswerShape s{};
    s.Function = function;
    s.Length = 5;
    return s;
}

// The book as text: "function×owed" per entry, oldest first.
std::string Text(const LateBook& book)
{
    std::string out;
    for (int i = 0; i < book.Count; ++i) {
        out += (i != 0 ? " " : "") + std::to_string(book.Entries[i].Function) + "x" + std::to_string(book.Owed[i]);
    }
    return out;
}

struct BookCase {
    const char* name;
    std::vector<uint8_t> added;
    int settleThrough; // -1: nothing settled
    std::string after;
};

const BookCase kBookCases[] = {
    {"entries in the order their first request was owed", {3, 4, 3, 6}, -1, "3x2 4x1 6x1"},
    {"a frame of the oldest shape settles one of its requests", {3, 4, 3}, 0, "3x1 4x1"},
    {"a frame of a later shape settles every entry before it", {3, 4, 6}, 1, "6x1"},
    {"the last request of a shape settled: the entry goes", {3, 4}, 0, "4x1"},
    {"beyond the last entry: nothing", {3}, 5, "3x1"},
    {"more shapes than entries: the oldest makes room",
     {1, 2, 3, 4, 5, 6, 7, 8, 9},
     -1,
     "2x1 3x1 4x1 5x1 6x1 7x1 8x1 9x1"},
};

TEST(LateBook, KeepsOwedShapesOldestFirstAndSettlesFromTheFront)
{
    for (const BookCase& c : kBookCases) {
        SCOPED_TRACE(c.name);
        LateBook book{};
        for (uint8_t f : c.added) {
            LateBook_Add(book, Shape(f));
        }
        LateBook_SettleThrough(book, c.settleThrough);
        EXPECT_EQ(Text(book), c.after);
    }
}

TEST(LateBook, CountsOwedRequestsOfOneShapeUpTo255)
{
    LateBook book{};
    for (int i = 0; i < 300; ++i) {
        LateBook_Add(book, Shape(3));
    }
    EXPECT_EQ(Text(book), "3x255");
    EXPECT_EQ(LateBook_Find(book, Shape(3)), 0);
    EXPECT_EQ(LateBook_Find(book, Shape(4)), -1);
    LateBook_Clear(book);
    EXPECT_EQ(book.Count, 0);
}

// A shape is its function, length and every byte it must carry.
TEST(LateBook, ShapesDifferInAnyField)
{
    const AnswerShape base{0x06, 4, 6, {0x00, 0x10, 0x12, 0x34, 0, 0}};
    EXPECT_TRUE(AnswerShape_Equal(base, base));
    for (auto change : {+[](AnswerShape& s) { s.Function = 0x05; }, +[](AnswerShape& s) { s.Length = 8; },
                        +[](AnswerShape& s) { s.KeyLength = 3; }, +[](AnswerShape& s) { s.Key[3] = 0x35; }}) {
        AnswerShape other = base;
        change(other);
        EXPECT_FALSE(AnswerShape_Equal(base, other));
    }
    AnswerShape beyondKey = base;
    beyondKey.Key[5] = 0xFF;
    EXPECT_TRUE(AnswerShape_Equal(base, beyondKey)) << "bytes past the key length are no part of it";
}

} // namespace

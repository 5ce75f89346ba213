// The requests of one station whose answers may still come: RTU frames carry
// no transaction id, so a late answer can only be told from the answer of the
// request at hand by its shape. A station answers in order and at most once
// per request: once a frame is known to answer a request, every request sent
// before it is settled too.
#ifndef MBRTU_STATUS_BLOCK_LATE_BOOK_H
#define MBRTU_STATUS_BLOCK_LATE_BOOK_H

#include <cstdint>

// What an answer looks like, enough to tell whether a frame could be it: its
// function, its length without CRC (0: any, for payloads that say their own
// length), and the bytes from byte 2 on that it must carry (a read's byte
// count, a write's echo).
constexpr int kShapeKeyBytes = 6;
struct AnswerShape {
    uint8_t Function;
    uint8_t KeyLength;
    uint16_t Length;
    uint8_t Key[kShapeKeyBytes];
};

// A station's book, oldest request first: each entry one shape, with how many
// requests of that shape are owed since the oldest of them. A station whose
// owed answers take more than this many shapes is beyond what the book keeps:
// the oldest entry makes room for a new one.
constexpr int kLateBookEntries = 8;
struct LateBook {
    AnswerShape Entries[kLateBookEntries];
    uint8_t Owed[kLateBookEntries]; // 1 or more, up to 255
    uint8_t Count;
};

bool AnswerShape_Equal(const AnswerShape& a, const AnswerShape& b);

// A request that got no answer: its answer may still come.
void LateBook_Add(LateBook& book, const AnswerShape& shape);
// Every request in the book is settled.
void LateBook_Clear(LateBook& book);
// A frame answered a request of entry index's shape: the entries before it
// are settled, and one of its requests (the oldest, or one before the one
// answered).
void LateBook_SettleThrough(LateBook& book, int index);
// The oldest entry whose answer looks like shape, or -1.
int LateBook_Find(const LateBook& book, const AnswerShape& shape);

#endif

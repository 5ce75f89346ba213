/*
 * Keeps a queue of expected answers in parallel arrays, of which only the first Count slots are
 * live. Removals shift both arrays, so an index from the search holds only until the next one.
 */
#include "status_block/late_book.h"

#include <cstring>

bool AnswerShape_Equal(const AnswerShape& a, const AnswerShape& b)
{
    return a.Function == b.Function && a.Length == b.Length && a.KeyLength == b.KeyLength &&
           std::memcmp(a.Key, b.Key, a.KeyLength) == 0;
}

namespace {

// Needs 0 <= n <= Count: a negative remainder would turn into a huge size.
void DropFirst(LateBook& book, int n)
{
    const size_t left = static_cast<size_t>(book.Count - n);
    std::memmove(book.Entries, book.Entries + n, sizeof(AnswerShape) * left);
    std::memmove(book.Owed, book.Owed + n, left);
    book.Count = static_cast<uint8_t>(book.Count - n);
}

} // namespace

void LateBook_Add(LateBook& book, const AnswerShape& shape)
{
    const int at = LateBook_Find(book, shape);
    if (at >= 0) {
        // Stops at 255, since a wrap to 0 would break the countdown in LateBook_SettleThrough.
        if (book.Owed[at] < UINT8_MAX) {
            ++book.Owed[at];
        }
        return;
    }
    if (book.Count == kLateBookEntries) {
        DropFirst(book, 1);
    }
    book.Entries[book.Count] = shape;
    book.Owed[book.Count] = 1;
    ++book.Count;
}

void LateBook_Clear(LateBook& book)
{
    book.Count = 0;
}

void LateBook_SettleThrough(LateBook& book, int index)
{
    if (index < 0 || index >= book.Count) {
        return;
    }
    DropFirst(book, index);
    // With Owed {2, 3} and index 1, the 3 is now in slot 0 and becomes 2, so its entry stays.
    if (--book.Owed[0] == 0) {
        DropFirst(book, 1);
    }
}

int LateBook_Find(const LateBook& book, const AnswerShape& shape)
{
    for (int i = 0; i < book.Count; ++i) {
        if (AnswerShape_Equal(book.Entries[i], shape)) {
            return i;
        }
    }
    return -1;
}

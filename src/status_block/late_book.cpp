#include "status_block/late_book.h"

#include <cstring>

bool AnswerShape_Equal(const AnswerShape& a, const AnswerShape& b)
{
    return a.Function == b.Function && a.Length == b.Length && a.KeyLength == b.KeyLength &&
           std::memcmp(a.Key, b.Key, a.KeyLength) == 0;
}

void LateBook_Add(LateBook& book, const AnswerShape& shape)
{
    if (book.Count == kLateBookEntries) {
        LateBook_SettleThrough(book, 0);
    }
    book.Entries[book.Count] = shape;
    ++book.Count;
}

void LateBook_Clear(LateBook& book)
{
    book.Count = 0;
}

void LateBook_SettleThrough(LateBook& book, int index)
{
    if (index < 0) {
        return;
    }
    const int drop = index + 1 < book.Count ? index + 1 : book.Count;
    std::memmove(book.Entries, book.Entries + drop, sizeof(AnswerShape) * static_cast<size_t>(book.Count - drop));
    book.Count = static_cast<uint8_t>(book.Count - drop);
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

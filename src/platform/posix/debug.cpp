// POSIX debugger output: the text goes to standard error as UTF-8, one line
// per message; locale.
#include "platform/platform.h"

#include <clocale>
#include <cstdio>

namespace platform {

namespace {

// The text goes out through a small buffer of its own: the failed read that
// sends it lies on the transaction path, which allocates nothing.
class Utf8Out {
public:
    ~Utf8Out() { Flush(); }

    void Put(uint32_t cp)
    {
        if (cp < 0x80) {
            Byte(cp);
        } else if (cp < 0x800) {
            Byte(0xC0 | (cp >> 6));
            Byte(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            Byte(0xE0 | (cp >> 12));
            Byte(0x80 | ((cp >> 6) & 0x3F));
            Byte(0x80 | (cp & 0x3F));
        } else {
            Byte(0xF0 | (cp >> 18));
            Byte(0x80 | ((cp >> 12) & 0x3F));
            Byte(0x80 | ((cp >> 6) & 0x3F));
            Byte(0x80 | (cp & 0x3F));
        }
    }

private:
    void Byte(uint32_t b)
    {
        if (used_ == sizeof(bytes_)) {
            Flush();
        }
        bytes_[used_++] = static_cast<char>(b);
    }

    void Flush()
    {
        std::fwrite(bytes_, 1, used_, stderr);
        used_ = 0;
    }

    char bytes_[64];
    size_t used_ = 0;
};

} // namespace

void OutputDebugStringW(const char16_t* text)
{
    if (text == nullptr) {
        return;
    }
    // One clean line: the driver's text ends in CR, LF and a blank, which
    // would begin the next line on a terminal or in a pipe.
    const char16_t* end = text;
    while (*end != 0) {
        ++end;
    }
    while (end != text && (end[-1] == u'\r' || end[-1] == u'\n' || end[-1] == u' ')) {
        --end;
    }
    if (end == text) {
        return;
    }
    {
        Utf8Out out;
        for (const char16_t* p = text; p != end; ++p) {
            uint32_t cp = *p;
            if (cp == u'\r') {
                continue; // a line ends in LF alone here
            }
            if (cp >= 0xD800 && cp < 0xDC00 && p + 1 != end && p[1] >= 0xDC00 && p[1] < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
                ++p;
            }
            out.Put(cp);
        }
        out.Put('\n');
    }
    std::fflush(stderr);
}

void SetLocaleC()
{
    std::setlocale(LC_ALL, "C");
}

} // namespace platform

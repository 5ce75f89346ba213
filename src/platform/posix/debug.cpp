// POSIX debugger output: the text goes to standard error as UTF-8; locale.
#include "platform/platform.h"

#include <clocale>
#include <cstdio>
#include <string>

namespace platform {

namespace {

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

void OutputDebugStringW(const char16_t* text)
{
    if (text == nullptr) {
        return;
    }
    std::string out;
    for (const char16_t* p = text; *p != 0; ++p) {
        uint32_t cp = *p;
        if (cp >= 0xD800 && cp < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
            ++p;
        }
        AppendUtf8(out, cp);
    }
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

void SetLocaleC()
{
    std::setlocale(LC_ALL, "C");
}

} // namespace platform

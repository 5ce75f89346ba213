// The POSIX backend's debugger output: the UTF-16 text reaches standard error
// as UTF-8, one line per message, and sending it allocates nothing, since a failed read on the
// transaction path sends it.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>

namespace {

bool g_counting = false;
int g_allocations = 0;

// Standard error redirected into a temporary file for the length of one call.
std::string CaptureStderr(const char16_t* text)
{
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(sink), 2);
    g_allocations = 0;
    g_counting = true;
    platform::OutputDebugStringW(text);
    g_counting = false;
    ::dup2(saved, 2);
    ::close(saved);
    std::string out;
    std::rewind(sink);
    for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink)) {
        out += static_cast<char>(c);
    }
    std::fclose(sink);
    return out;
}

struct DebugCase {
    const char* what;
    std::u16string text;
    std::string utf8;
};

TEST(DebugOutput, ReachesStandardErrorAsUtf8WithoutAllocating)
{
    const DebugCase cases[] = {
        {"the read failure line, as one line", u"ReadRegs error\r\n ", "ReadRegs error\n"},
        {"a text without an end of line gets one", u"a b", "a b\n"},
        {"inner line ends in LF alone", u"a\r\nb\n", "a\nb\n"},
        {"two- and three-byte forms", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC\n"},
        {"a surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80\n"},
        {"a high surrogate cut off by the blanks at the end", u"\xD83D \r\n", "\xED\xA0\xBD\n"},
        {"longer than any small buffer", std::u16string(300, u'x') + u"\u00E9", std::string(300, 'x') + "\xC3\xA9\n"},
        {"nothing", u"", ""},
        {"only the line end", u"\r\n ", ""},
    };
    for (const DebugCase& c : cases) {
        EXPECT_EQ(CaptureStderr(c.text.c_str()), c.utf8) << c.what;
        EXPECT_EQ(g_allocations, 0) << c.what;
    }
}

} // namespace

void* operator new(std::size_t size)
{
    if (g_counting) {
        ++g_allocations;
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

/*
 * Writes a timestamped log of the bytes and notes on a link, one line per event. Bytes and Note
 * both start with Stamp, which leaves the line open for them to finish.
 */
#include "trace.h"

#include <sys/time.h>
#include <time.h>

namespace mbhost {

std::string HexBytes(const uint8_t* bytes, int32_t count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        if (i != 0) {
            text.push_back(' ');
        }
        // High digit first: 0x01 and 0xAB give "01 AB".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

void Trace::Stamp()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    std::fprintf(out_, "%02d:%02d:%02d.%03ld ", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<long>(now.tv_usec / 1000));
}

void Trace::Bytes(const std::string& link, const char* direction, const uint8_t* bytes,
                  int32_t got, int32_t asked)
{
    Stamp();
    std::fprintf(out_, "%s %s %s", link.c_str(), direction,
                 got > 0 ? HexBytes(bytes, got).c_str() : "--");
    // The counts appear only when they differ, so 5 bytes of 8 asked for end in "(5 of 8)".
    if (got != asked) {
        std::fprintf(out_, "  (%d of %d)", got, asked);
    }
    std::fputc('\n', out_);
    // Flushed per line, so the trace is current even if the program ends abruptly.
    std::fflush(out_);
}

void Trace::Note(const std::string& link, const char* text)
{
    Stamp();
    std::fprintf(out_, "%s %s\n", link.c_str(), text);
    std::fflush(out_);
}

} // namespace mbhost

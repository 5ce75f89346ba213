#include "host/trace.h"

#include "os/process.h"

namespace mbhost {

std::string HexBytes(const uint8_t* bytes, int32_t count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        if (i != 0) {
            text.push_back(' ');
        }
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

void Trace::Stamp()
{
    TimeOfDay now = LocalTimeOfDay();
    std::fprintf(out_, "%02d:%02d:%02d.%03d ", now.hour, now.minute, now.second, now.millisecond);
}

void Trace::Bytes(const std::string& link, const char* direction, const uint8_t* bytes, int32_t got, int32_t asked)
{
    Stamp();
    std::fprintf(out_, "%s %s %s", link.c_str(), direction, got > 0 ? HexBytes(bytes, got).c_str() : "--");
    if (got != asked) {
        std::fprintf(out_, "  (%d of %d)", got, asked);
    }
    std::fputc('\n', out_);
    std::fflush(out_);
}

void Trace::Note(const std::string& link, const char* text)
{
    Stamp();
    std::fprintf(out_, "%s %s\n", link.c_str(), text);
    std::fflush(out_);
}

} // namespace mbhost

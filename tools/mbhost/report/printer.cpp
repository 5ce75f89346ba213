/*
 * Writes text to the output stream and flushes it at once, keeping the first failure so that later
 * Put calls write nothing.
 */
#include "report/printer.h"

#include "report/output.h"

#include <cerrno>
#include <cstdio>

namespace mbhost {

std::string Printable(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Unsigned, so bytes of UTF-8 text from 0x80 up are not taken for negative values below
        // 0x20; a newline becomes \x0A.
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

bool Printer::Put(std::string text)
{
    if (Failed()) {
        return false;
    }
    if (json_ && first_ && text.rfind("{\"type\":", 0) == 0) {
        // After the type: {"type":"read","schema":1,"time":...
        text.insert(text.find(',') + 1, "\"schema\":1,");
    }
    // Empty text does not use up the first line's schema mark.
    first_ = first_ && text.empty();
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
    // The flush comes first in the condition so that it runs even after a short write.
    written = std::fflush(out_) == 0 && written && std::ferror(out_) == 0;
    if (!written) {
        // EIO stands in when errno was not set, because Failed() reads 0 as success.
        failedErrno_ = errno != 0 ? errno : EIO;
    }
    return written;
}

bool Printer::ReaderGone() const
{
    return failedErrno_ == EPIPE;
}

void Printer::Tell(const std::string& message) const
{
    std::fprintf(err_, "mbhost: %s\n", Printable(message).c_str());
    std::fflush(err_);
}

int Printer::Error(const std::string& message, int exitCode)
{
    Tell(message);
    if (json_) {
        Put(ErrorJson(Printable(message), exitCode));
    }
    errorTold_ = true;
    return exitCode;
}

} // namespace mbhost

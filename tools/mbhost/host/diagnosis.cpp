#include "host/diagnosis.h"

#include "host/trace.h"

#include <algorithm>
#include <cstdio>

namespace mbhost {
namespace {

struct ExceptionName {
    uint8_t code;
    const char* text;
};

constexpr ExceptionName kExceptions[] = {
    {0x01, "illegal function"},
    {0x02, "illegal data address"},
    {0x03, "illegal data value"},
    {0x04, "server device failure"},
    {0x05, "acknowledge"},
    {0x06, "server device busy"},
    {0x08, "memory parity error"},
    {0x0A, "gateway path unavailable"},
    {0x0B, "gateway target device failed to respond"},
};

// Registers a strict station takes in one request, by function.
struct StrictLimit {
    uint8_t function;
    uint16_t registers;
};

constexpr uint8_t kUserFunction = 0x6C;
constexpr uint8_t kMaskWriteFunction = 0x16;

constexpr StrictLimit kStrictLimits[] = {{0x03, 125}, {0x04, 125}, {0x10, 123}};

std::string Hex2(uint8_t b)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

std::string ExceptionText(uint8_t code)
{
    for (const ExceptionName& e : kExceptions) {
        if (e.code == code) {
            return "exception " + Hex2(code) + " (" + e.text + ")";
        }
    }
    return "exception " + Hex2(code);
}

uint16_t Quantity(const std::vector<uint8_t>& request)
{
    return request.size() >= 6 ? static_cast<uint16_t>(request[4] << 8 | request[5]) : 0;
}

// Bytes of a whole answer to `request`, CRC included; 0 when unknown.
std::size_t AnswerLength(const std::vector<uint8_t>& request)
{
    if (request.size() < 2) {
        return 0;
    }
    uint16_t n = Quantity(request);
    switch (request[1]) {
    case 0x01:
    case 0x02:
        return 5u + (n + 7u) / 8u;
    case 0x03:
    case 0x04:
        return 5u + 2u * n;
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        return 8;
    case kMaskWriteFunction: // the whole request echoed
        return 10;
    default:
        return 0;
    }
}

std::string Hint(const std::vector<uint8_t>& request, uint8_t exception)
{
    if (exception != 0x03) {
        return {};
    }
    for (const StrictLimit& limit : kStrictLimits) {
        if (request[1] == limit.function && Quantity(request) > limit.registers) {
            std::string n = std::to_string(limit.registers);
            return "the station takes at most " + n + " registers per request: set ReadLen to " + n + " (write " +
                   std::to_string(request[0]) + "@ReadLen:0 " + n + ")";
        }
    }
    return {};
}

bool CrcMatches(const std::vector<uint8_t>& frame, std::size_t length)
{
    uint16_t crc = ModbusCrc(frame.data(), length - 2);
    return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

Diagnosis Of(const char* kind, std::string text, std::string hint = {})
{
    return Diagnosis{kind, std::move(text), std::move(hint)};
}

// A device server's banner ("Device open failure: ...") or a console on the
// line: printable ASCII with at most line ends, at least a word of it.
constexpr std::size_t kShortestText = 4;
constexpr std::size_t kLongestShown = 80;

bool IsText(const std::vector<uint8_t>& rx)
{
    if (rx.size() < kShortestText) {
        return false;
    }
    for (uint8_t b : rx) {
        if ((b < 0x20 || b > 0x7E) && b != '\r' && b != '\n' && b != '\t') {
            return false;
        }
    }
    return true;
}

std::string Quoted(const std::vector<uint8_t>& rx)
{
    std::string text;
    for (uint8_t b : rx) {
        text.push_back(b == '\r' || b == '\n' || b == '\t' ? ' ' : static_cast<char>(b));
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    if (text.size() > kLongestShown) {
        text = text.substr(0, kLongestShown) + "...";
    }
    return "\"" + text + "\"";
}

// The line gave the request back as it was sent before anything else: it
// hears itself (a two-wire adapter with local echo). 05 and 06 answers are
// copies of their requests, so only the other functions tell. An answer
// shorter than its request (a read of one register or a few coils) is read
// as far as its own length: those bytes of the echo tell too.
bool EchoesRequest(const std::vector<uint8_t>& request, const std::vector<uint8_t>& rx, std::size_t expected)
{
    constexpr std::size_t kEvidence = 5; // station, function and three bytes more
    std::size_t compared = std::min(request.size(), std::max(expected, kEvidence));
    return request.size() >= 2 && request[1] != 0x05 && request[1] != 0x06 && rx.size() >= compared &&
           std::equal(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(compared), rx.begin());
}

// An answer to `request` from another station: its station byte, then the
// function (or its exception) and what an answer to this request carries
// next: the byte count of a read, the address of a write. A whole one must
// have a good CRC; the hunt may have stopped before the end of a long one.
bool FromOtherStation(const std::vector<uint8_t>& request, const std::vector<uint8_t>& rx, std::size_t expected)
{
    if (rx.size() < 3 || rx[0] == request[0] || request.size() < 4) {
        return false;
    }
    std::size_t length = 0;
    if (rx[1] == (request[1] | 0x80)) {
        length = 5;
    } else if (rx[1] == request[1] && expected != 0) {
        length = expected;
        bool read = request[1] <= 0x04;
        bool head = read ? rx[2] == expected - 5 : rx.size() >= 4 && rx[2] == request[2] && rx[3] == request[3];
        if (!head) {
            return false;
        }
    }
    if (length == 0) {
        return false;
    }
    return rx.size() < length ? rx[1] == request[1] : CrcMatches(rx, length);
}

Diagnosis DiagnoseAnswer(const PortActivity& a, int32_t timeoutMs, const std::string& sends);

} // namespace

uint16_t ModbusCrc(const uint8_t* bytes, std::size_t length)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 1u) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

Diagnosis Diagnose(const PortActivity& a, int32_t timeoutMs)
{
    if (a.writes == 0) {
        return Of("refused", "refused by the driver, nothing sent");
    }
    const std::vector<uint8_t>& request = a.request;
    std::string sends = a.writes > 1 ? ", " + std::to_string(a.writes) + " sends" : "";
    if (a.requestSent < static_cast<int32_t>(request.size()) || request.size() < 2) {
        Diagnosis d = Of("write_failed", "the port sent " + std::to_string(a.requestSent) + " of " +
                                             std::to_string(request.size()) + " bytes" +
                                             (a.writeBroken ? " (the line broke)" : "") + sends);
        d.wire = a.requestSent > 0 || a.writes > 1;
        return d;
    }
    Diagnosis d = DiagnoseAnswer(a, timeoutMs, sends);
    d.wire = true;
    return d;
}

namespace {

Diagnosis DiagnoseAnswer(const PortActivity& a, int32_t timeoutMs, const std::string& sends)
{
    const std::vector<uint8_t>& request = a.request;
    uint8_t station = request[0];
    uint8_t function = request[1];
    const std::vector<uint8_t>& rx = a.answer;
    std::vector<uint8_t> seen(a.before);
    seen.insert(seen.end(), rx.begin(), rx.end());
    seen.insert(seen.end(), a.waiting.begin(), a.waiting.end());
    if (IsText(seen)) {
        return Of("text", "the line sent text, not an answer: " + Quoted(seen) + sends,
                  "a device server or a console speaks on the line: see that it can open its serial device, and its "
                  "settings");
    }
    if (rx.empty()) {
        return Of("no_answer", (a.broken ? std::string("the line broke, no answer")
                                         : "no answer within " + std::to_string(timeoutMs) + " ms") +
                                   sends);
    }
    if (EchoesRequest(request, rx, AnswerLength(request))) {
        return Of("echo", "the line echoes the request: give --echo (a two-wire adapter that hears itself)" + sends);
    }
    if (FromOtherStation(request, rx, AnswerLength(request))) {
        return Of("other_station", "station " + std::to_string(rx[0]) + " answered a request to station " +
                                       std::to_string(station) + sends);
    }
    // The driver hunts for the station byte; what comes before it is noise.
    std::size_t start = 0;
    while (start < rx.size() && rx[start] != station) {
        ++start;
    }
    if (start == rx.size()) {
        std::string shown = HexBytes(rx.data(), static_cast<int32_t>(rx.size() < 8 ? rx.size() : 8));
        return Of("other_station", "no answer from station " + std::to_string(station) + " (got " + shown +
                                       (rx.size() > 8 ? " ..." : "") + ")" + sends);
    }
    std::vector<uint8_t> frame(rx.begin() + static_cast<std::ptrdiff_t>(start), rx.end());
    if (frame.size() >= 2 && frame[1] == (function | 0x80)) {
        if (frame.size() < 3) {
            return Of("short_answer", "short exception answer (2 of 5 bytes)" + sends);
        }
        return Of("exception", ExceptionText(frame[2]), Hint(request, frame[2]));
    }
    std::size_t expected = AnswerLength(request);
    if (function == kUserFunction && frame.size() >= 4) {
        expected = 6u + frame[3]; // station, 6C, 00, length, the payload, CRC
    }
    if (frame.size() >= 2 && frame[1] != function) {
        return Of("wrong_function",
                  "answer with function " + Hex2(frame[1]) + " to a request " + Hex2(function) + sends);
    }
    if (expected == 0) {
        return Of("bad_answer", "the driver refused the answer" + sends);
    }
    if (frame.size() < expected) {
        return Of("short_answer", "short answer (" + std::to_string(frame.size()) + " of " + std::to_string(expected) +
                                      " bytes)" + sends);
    }
    if (!CrcMatches(frame, expected)) {
        return Of("crc_error", "CRC error" + sends);
    }
    if (function <= 0x04 && frame[2] != expected - 5) {
        return Of("bad_answer",
                  "byte count " + std::to_string(frame[2]) + ", expected " + std::to_string(expected - 5) + sends);
    }
    if (function > 0x04 && function != kUserFunction) { // the writes echo the request
        const std::size_t echoed = function == kMaskWriteFunction ? 8 : 6;
        for (std::size_t i = 0; i < echoed && i < request.size(); ++i) {
            if (frame[i] != request[i]) {
                return Of("bad_answer", "the echo differs from the request" + sends);
            }
        }
    }
    return Of("bad_answer", "the driver refused the answer" + sends);
}

} // namespace

} // namespace mbhost

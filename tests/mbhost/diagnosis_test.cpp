// Why a call failed, from what the port saw: each case is the last request
// and the bytes that came back after it, written out with their CRCs
// (CRC-16/MODBUS computed apart from the code under test).
#include "host/diagnosis.h"

#include <gtest/gtest.h>

#include <vector>

namespace mbhost {
namespace {

using Bytes = std::vector<uint8_t>;

// Read 2 holding registers at 100 from station 1.
const Bytes kRead2 = {0x01, 0x03, 0x00, 0x64, 0x00, 0x02, 0x85, 0xD4};
// Read 127 holding registers at 0: a strict station takes 125.
const Bytes kRead127 = {0x01, 0x03, 0x00, 0x00, 0x00, 0x7F, 0x04, 0x2A};
// Write 2 registers at 0 with 10 and 11.
const Bytes kWrite2 = {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x00, 0x0B, 0x92, 0x6A};
// The user-defined command 0x6C with the data bytes 01 02 03.
const Bytes kUser = {0x01, 0x6C, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x54, 0x3F};
// Write 7 into register 7 (function 06).
const Bytes kWrite06 = {0x01, 0x06, 0x00, 0x07, 0x00, 0x05, 0xF8, 0x08};
// Mask write (22) of register 16: AND FFC7, OR 0028.
const Bytes kMask22 = {0x01, 0x16, 0x00, 0x10, 0xFF, 0xC7, 0x00, 0x28, 0xB6, 0x32};
// The commonest first reads: one holding register at 0, one coil at 0.
// Their answers (7 and 6 bytes) are shorter than the requests (8 bytes).
const Bytes kRead1 = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
// One coil fills one data byte, so station, function, byte count, data and two CRC bytes make the
// 6-byte answer.
const Bytes kCoil1 = {0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0xFD, 0xCA};

// One row of the table: what the port saw on the left of the expectation, then the diagnosis it
// must give. The rows below are positional, so a field added or moved here shifts all of them.
struct DiagnosisCase {
    const char* what;
    // How often the request was sent. Above 1 the number is added to the text, as in "no answer
    // within 300 ms, 3 sends"; 0 means that the driver refused the call itself.
    int32_t writes;
    Bytes request;
    int32_t sent; // -1: all of it
    // Everything that came back after the request, as it came: it may start with noise or an echo,
    // stop in the middle of a frame, or belong to another station.
    Bytes answer;
    // The line broke while waiting. Without any bytes this replaces the timeout in the text; in
    // the banner case bytes did arrive, and they decide the diagnosis.
    bool broken;
    // The short word for the class of failure. Several texts share one: "other_station" covers a
    // station that could be named as well as bytes that fit no answer at all.
    const char* kind;
    // Compared whole, so any change in the wording has to be made here too.
    const char* text;
    const char* hint; // part of the hint, or "" for none
};

// Empty, and needed only to tie the tests to their parameter type.
class DiagnosisTest : public ::testing::TestWithParam<DiagnosisCase> { };

// Turns a row into the port's record and compares all three parts of the diagnosis. The row's
// description goes with every failure, as the rows share these few lines.
TEST_P(DiagnosisTest, NamesWhatThePortSaw)
{
    const DiagnosisCase& c = GetParam();
    PortActivity a;
    a.preExchange = true;
    a.writes = c.writes;
    a.request = c.request;
    // A row says -1 for a complete send, which becomes the request's length. The short write gives
    // 3 of the 8 bytes of kRead2, and the row with no request comes to 0.
    a.requestSent = c.sent < 0 ? static_cast<int32_t>(c.request.size()) : c.sent;
    a.answer = c.answer;
    a.broken = c.broken;
    // The timeout in milliseconds, which the texts repeat: "no answer within 300 ms".
    Diagnosis d = Diagnose(a, 300);
    EXPECT_EQ(d.kind, c.kind) << c.what;
    EXPECT_EQ(d.text, c.text) << c.what;
    // An empty hint needs a check of its own: searching for an empty string succeeds in any hint,
    // so the branch below would let an unwanted one pass.
    if (c.hint[0] == '\0') {
        EXPECT_EQ(d.hint, "") << c.what;
    } else {
        EXPECT_NE(d.hint.find(c.hint), std::string::npos) << c.what << ": " << d.hint;
    }
}

// The expected length follows from the request. A read of n registers is answered with 5 + 2n
// bytes, 9 for two and 7 for one; a mask write with 10; the user-defined command gives its own
// length, 4 + 5 + 2 = 11. An echo is told from an answer by the same means: kWrite2 coming back
// whole is an echo, since function 16 answers in 8 bytes, while a function 06 answer equals its
// request and is judged as an answer. For ten registers a byte count of 0x14 (20) fits, 0x12 does
// not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiagnosisTest,
    ::testing::Values(
        DiagnosisCase{"nothing sent", 0, {}, -1, {}, false, "refused", "refused by the driver, nothing sent", ""},
        DiagnosisCase{"a short write", 1, kRead2, 3, {}, false, "write_failed", "the port sent 3 of 8 bytes", ""},
        DiagnosisCase{"silence", 1, kRead2, -1, {}, false, "no_answer", "no answer within 300 ms", ""},
        DiagnosisCase{
            "silence after three sends", 3, kRead2, -1, {}, false, "no_answer", "no answer within 300 ms, 3 sends", ""},
        DiagnosisCase{"a line that broke", 1, kRead2, -1, {}, true, "no_answer", "the line broke, no answer", ""},
        DiagnosisCase{"exception 02",
                      1,
                      kRead2,
                      -1,
                      {0x01, 0x83, 0x02, 0xC0, 0xF1},
                      false,
                      "exception",
                      "exception 02 (illegal data address)",
                      ""},
        DiagnosisCase{"noise before an exception",
                      1,
                      kRead2,
                      -1,
                      {0xA5, 0x74, 0x01, 0x83, 0x02, 0xC0, 0xF1},
                      false,
                      "exception",
                      "exception 02 (illegal data address)",
                      ""},
        DiagnosisCase{"exception 03 on 127 registers",
                      1,
                      kRead127,
                      -1,
                      {0x01, 0x83, 0x03, 0x01, 0x31},
                      false,
                      "exception",
                      "exception 03 (illegal data value)",
                      "set ReadLen to 125 (write 1@ReadLen:0 125)"},
        DiagnosisCase{"exception 03 on 2 registers: no hint",
                      1,
                      kRead2,
                      -1,
                      {0x01, 0x83, 0x03, 0x01, 0x31},
                      false,
                      "exception",
                      "exception 03 (illegal data value)",
                      ""},
        DiagnosisCase{
            "an unnamed exception", 1, kWrite2, -1, {0x01, 0x90, 0x0C}, false, "exception", "exception 0C", ""},
        DiagnosisCase{"a short answer",
                      1,
                      kRead2,
                      -1,
                      {0x01, 0x03, 0x04, 0x00, 0x0A},
                      false,
                      "short_answer",
                      "short answer (5 of 9 bytes)",
                      ""},
        DiagnosisCase{
            "the station byte alone", 1, kRead2, -1, {0x01}, false, "short_answer", "short answer (1 of 9 bytes)", ""},
        DiagnosisCase{"a bad CRC",
                      1,
                      kRead2,
                      -1,
                      {0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B, 0x9B, 0xF7},
                      false,
                      "crc_error",
                      "CRC error",
                      ""},
        DiagnosisCase{"another station",
                      1,
                      kRead2,
                      -1,
                      {0x02, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B, 0xA8, 0xF6},
                      false,
                      "other_station",
                      "station 2 answered a request to station 1",
                      ""},
        // Station 4 answers a read of one register meant for station 2; the
        // hunt would find 02 in its byte count.
        DiagnosisCase{"another station whose answer holds the station byte",
                      2,
                      {0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x39},
                      -1,
                      {0x04, 0x03, 0x02, 0x00, 0x02, 0xF5, 0x85},
                      false,
                      "other_station",
                      "station 4 answered a request to station 2, 2 sends",
                      ""},
        DiagnosisCase{"another station's exception",
                      1,
                      {0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x39},
                      -1,
                      {0x04, 0x83, 0x02, 0xD0, 0xF0},
                      false,
                      "other_station",
                      "station 4 answered a request to station 2",
                      ""},
        // The hunt stops after the first bytes of a long answer: its head tells.
        DiagnosisCase{"the head of another station's long answer",
                      1,
                      {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD},
                      -1,
                      {0x02, 0x03, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                      false,
                      "other_station",
                      "station 2 answered a request to station 1",
                      ""},
        DiagnosisCase{"a head that fits no answer to the request",
                      1,
                      {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD},
                      -1,
                      {0x02, 0x03, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                      false,
                      "other_station",
                      "no answer from station 1 (got 02 03 12 00 00 00 00 00 ...)",
                      ""},
        DiagnosisCase{"bytes of no station",
                      1,
                      kRead2,
                      -1,
                      {0x02, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B, 0xA8, 0xF7},
                      false,
                      "other_station",
                      "no answer from station 1 (got 02 03 04 00 0A 00 0B A8 ...)",
                      ""},
        DiagnosisCase{
            "the request echoed, then the answer",
            2,
            kRead2,
            -1,
            {0x01, 0x03, 0x00, 0x64, 0x00, 0x02, 0x85, 0xD4, 0x01, 0x03, 0x04, 0x00, 0x0B, 0x00, 0x16, 0x0A, 0x3F},
            false,
            "echo",
            "the line echoes the request: give --echo (a two-wire adapter that hears itself), 2 sends",
            ""},
        // The driver reads as many bytes as the answer has: the echo's first 7.
        DiagnosisCase{"one register's echo, read as far as its answer",
                      2,
                      kRead1,
                      -1,
                      {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84},
                      false,
                      "echo",
                      "the line echoes the request: give --echo (a two-wire adapter that hears itself), 2 sends",
                      ""},
        DiagnosisCase{"one coil's echo, read as far as its answer",
                      1,
                      kCoil1,
                      -1,
                      {0x01, 0x01, 0x00, 0x00, 0x00, 0x01},
                      false,
                      "echo",
                      "the line echoes the request: give --echo (a two-wire adapter that hears itself)",
                      ""},
        // Four bytes that begin as the request does are too few to tell: a short answer.
        DiagnosisCase{"the head of one register's answer",
                      1,
                      kRead1,
                      -1,
                      {0x01, 0x03, 0x00, 0x00},
                      false,
                      "short_answer",
                      "short answer (4 of 7 bytes)",
                      ""},
        DiagnosisCase{"a write echoed alone", 1, kWrite2, -1, kWrite2, false, "echo",
                      "the line echoes the request: give --echo (a two-wire adapter that hears itself)", ""},
        DiagnosisCase{
            "a device server's banner",
            1,
            kRead2,
            -1,
            {'D', 'e', 'v', 'i', 'c', 'e', ' ', 'o', 'p', 'e', 'n', ' ', 'f', 'a', 'i', 'l', 'u', 'r', 'e', '\r', '\n'},
            true,
            "text",
            "the line sent text, not an answer: \"Device open failure\"",
            "a device server"},
        DiagnosisCase{"another function",
                      1,
                      kRead2,
                      -1,
                      {0x01, 0x04, 0x04, 0x00, 0x0A, 0x00, 0x0B, 0x9A, 0x41},
                      false,
                      "wrong_function",
                      "answer with function 04 to a request 03",
                      ""},
        DiagnosisCase{"a wrong byte count",
                      1,
                      kRead2,
                      -1,
                      {0x01, 0x03, 0x05, 0x00, 0x0A, 0x00, 0x0B, 0xA6, 0x36},
                      false,
                      "bad_answer",
                      "byte count 5, expected 4",
                      ""},
        DiagnosisCase{"an echo that differs",
                      1,
                      kWrite06,
                      -1,
                      {0x01, 0x06, 0x00, 0x07, 0x00, 0x04, 0x39, 0xC8},
                      false,
                      "bad_answer",
                      "the echo differs from the request",
                      ""},
        DiagnosisCase{"a 22 answer that echoes another OR mask",
                      1,
                      kMask22,
                      -1,
                      {0x01, 0x16, 0x00, 0x10, 0xFF, 0xC7, 0x00, 0x29, 0x77, 0xF2},
                      false,
                      "bad_answer",
                      "the echo differs from the request",
                      ""},
        DiagnosisCase{"a 22 answer of a short write's length",
                      1,
                      kMask22,
                      -1,
                      {0x01, 0x16, 0x00, 0x10, 0xFF, 0xC7, 0x00, 0x28},
                      false,
                      "short_answer",
                      "short answer (8 of 10 bytes)",
                      ""},
        DiagnosisCase{"a user-defined answer cut short of its own length",
                      1,
                      kUser,
                      -1,
                      {0x01, 0x6C, 0x00, 0x05, 0x48, 0x45},
                      false,
                      "short_answer",
                      "short answer (6 of 11 bytes)",
                      ""},
        DiagnosisCase{"a user-defined answer with a bad CRC",
                      1,
                      kUser,
                      -1,
                      {0x01, 0x6C, 0x00, 0x05, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x40, 0xAA},
                      false,
                      "crc_error",
                      "CRC error",
                      ""},
        DiagnosisCase{"a good answer the driver still refused",
                      1,
                      kWrite06,
                      -1,
                      {0x01, 0x06, 0x00, 0x07, 0x00, 0x05, 0xF8, 0x08},
                      false,
                      "bad_answer",
                      "the driver refused the answer",
                      ""}),
    [](const ::testing::TestParamInfo<DiagnosisCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a parameterized test's name, so
        // "exception 02" becomes exception_02. The names must also be unique: two descriptions
        // that differ only in punctuation or spaces would collide.
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            // Spelled out as ASCII ranges, so the result does not depend on the locale.
            bool alnum = (*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z');
            name += alnum ? *p : '_';
        }
        return name;
    });

// What went to the wire: a call that sent nothing is no lost request.
TEST(Diagnosis, TellsWhetherTheRequestReachedTheWire)
{
    // Smaller than the table above: no answer ever comes, and only how far the send got changes.
    struct Case {
        int32_t writes;
        int32_t sent;
        // The line broke during the write, not while waiting for the answer; it adds "(the line
        // broke)" to the text of a short send.
        bool writeBroken;
        const char* text;
        // Whether a station may have seen any of the request.
        bool wire;
    };
    // One byte is enough to count: 0 of 8 bytes did not reach the wire, broken line or not, while
    // 3 of 8 did, even though the send failed.
    const Case cases[] = {
        {0, 0, false, "refused by the driver, nothing sent", false},
        {1, 0, false, "the port sent 0 of 8 bytes", false},
        {1, 0, true, "the port sent 0 of 8 bytes (the line broke)", false},
        {1, 3, false, "the port sent 3 of 8 bytes", true},
        {1, 8, false, "no answer within 300 ms", true},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so fields that the case does not set keep their defaults.
        PortActivity a;
        a.writes = c.writes;
        // With no write there is no request either, as in the first row of the big table.
        a.request = c.writes > 0 ? kRead2 : Bytes{};
        a.requestSent = c.sent;
        a.writeBroken = c.writeBroken;
        Diagnosis d = Diagnose(a, 300);
        EXPECT_EQ(d.text, c.text);
        // Several rows differ little in their text, so the text is printed to tell which one
        // failed.
        EXPECT_EQ(d.wire, c.wire) << c.text;
    }
}

// Anchors the checksum to a fixed value. The frames above carry their CRCs as literal bytes, so a
// fault in ModbusCrc would show up there as wrong diagnoses; here it shows directly.
TEST(Diagnosis, CrcOfAKnownFrame)
{
    // The frame of kRead2 without its last two bytes: the CRC covers everything from the station
    // byte up to itself.
    const uint8_t frame[] = {0x01, 0x03, 0x00, 0x64, 0x00, 0x02};
    // Modbus RTU sends the CRC's low byte first, so 0xD485 as a number is 85 followed by D4 at the
    // end of kRead2.
    EXPECT_EQ(ModbusCrc(frame, sizeof frame), 0xD485); // 85 D4 on the wire
}

} // namespace
} // namespace mbhost

#pragma once
// A serial line's settings, and those a master set on the far side of the
// simulator's pty (--strict-line): bytes sent at other settings than the
// bus's do not decode, as on a real line.
#include <string>

namespace mbsim {

struct LineSettings {
    long baud = 9600;
    char parity = 'N'; // N, E, O; on a pty '-' for none or even (see below)
    int stop_bits = 1;
};

// The settings a master set on the pty whose far end is `fd`; false when it
// has none. A pty keeps the rate, the stop bits and odd parity (PARODD), but
// its kernel driver clears the parity switch (PARENB) and the data bits:
// even parity and none look alike there, '-'.
bool ReadPtySettings(int fd, LineSettings& out);

// Whether bytes sent at `sent` decode at `bus`: the same parity and stop
// bits, and rates within 2 % of each other, as a UART's sampling allows.
bool Decodes(const LineSettings& sent, const LineSettings& bus);

// "9600 8N1"; "9600 8N1/8E1" for a pty's '-'.
std::string LineText(const LineSettings& settings);

} // namespace mbsim

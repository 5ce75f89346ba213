// One link as the host configures it: the DriverRecord fields, the port it
// owns, and the tags it polls.
#pragma once

#include "config/format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mbhost {

struct TagEntry {
    std::string name;  // label shown in output; the tag text when empty
    std::string tag;   // compact form, see tag_syntax.h
    int32_t count = 1; // values; a string's length in registers
    // The tag's own type and word order; absent: the command line's.
    std::optional<ValueFormat> format;
    std::optional<WordOrder> order;
};

// Values written once when the link starts, as an HMI sets up its driver
// (internal registers such as "RsIt", "ReadLen", "IoDelay", "Ctrl").
struct SetEntry {
    std::string tag;
    std::vector<uint16_t> values;
};

struct LinkConfig {
    std::string name = "link";
    std::string protocol = "ModBus RTU Slave";
    uint32_t station = 1;
    uint32_t baud = 9600;
    int32_t retries = 3;
    uint32_t retryDelayMs = 10;
    int32_t connectTimeoutMs = 1000;
    std::string serial;      // device path
    std::string tcp;         // HOST:PORT
    int32_t timeoutMs = 300; // the port's Read timeout
    int32_t dataBits = 8;
    char parity = 'N'; // N, E or O
    int32_t stopBits = 1;
    bool rs485 = false;      // the kernel's RS-485 mode (RTS while sending)
    int32_t rtsBeforeMs = 0; // its RTS delays
    int32_t rtsAfterMs = 0;
    std::string rtsDelayGiven; // the option or key that set the RTS delays; empty when none did
    bool echo = false;         // the line hears its own requests: strip and check them
    std::vector<SetEntry> sets;
    std::vector<TagEntry> tags;
};

// Settings given on the command line; they override every link's own.
struct LinkOverrides {
    std::optional<std::string> protocol;
    std::optional<uint32_t> station;
    std::optional<uint32_t> baud;
    std::optional<int32_t> retries;
    std::optional<uint32_t> retryDelayMs;
    std::optional<int32_t> connectTimeoutMs;
    std::optional<std::string> serial;
    std::optional<std::string> tcp;
    std::optional<int32_t> timeoutMs;
    std::optional<int32_t> dataBits;
    std::optional<char> parity;
    std::optional<int32_t> stopBits;
    std::optional<bool> rs485;
    std::optional<int32_t> rtsBeforeMs;
    std::optional<int32_t> rtsAfterMs;
    std::optional<bool> echo;
};

void ApplyOverrides(LinkConfig& link, const LinkOverrides& o);

// false with a message naming the option when settings that go together do
// not: RTS delays without the RS-485 mode they belong to.
bool CheckLinkSettings(const LinkConfig& link, std::string& error);

// N, E, O or none, even, odd (any letter case) as N, E or O: mbsim takes the
// same spellings.
bool ParseParity(const std::string& text, char& out);

} // namespace mbhost

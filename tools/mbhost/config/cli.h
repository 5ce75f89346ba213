// The command line: options (mirroring the DriverRecord and the port), then
// a command and its arguments.
#pragma once

#include "config/link_config.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mbhost {

struct Command {
    std::string name; // read, write, poll, status, udc
    std::vector<std::string> args;
};

struct Options {
    // Commands joined by "+" run in turn on one link (one PLC_Init), so that
    // status shows what the commands before it did.
    std::vector<Command> commands;
    LinkOverrides link;
    std::string library; // empty: libmbrtu.so beside mbhost
    bool json = false;
    bool trace = false;
    int32_t cycles = 0;  // poll: 0 = until interrupted
    int32_t intervalMs = 1000;
    bool help = false;
    bool listProtocols = false;
};

// false with a message for the user.
bool ParseCommandLine(int argc, char** argv, Options& out, std::string& error);
std::string Usage();

// Decimal or 0x hex; -32768..65535 for register values (negatives as two's
// complement), 0..255 for bytes.
bool ParseValue(const std::string& text, uint16_t& out);
bool ParseByte(const std::string& text, uint8_t& out);
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t& out);

} // namespace mbhost

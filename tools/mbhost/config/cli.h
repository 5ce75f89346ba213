// The command line: options (mirroring the DriverRecord and the port), then
// commands joined by "+", each with its arguments.
//
// Where an option stands decides what it applies to: before the first
// command, to the whole run; after a command, to that command only. Options
// that concern the whole run (the link, the library, the output's form) may
// follow the command only on a line of one command. The option table in
// cli.cpp gives each option its scope; nothing else decides it.
#pragma once

#include "config/format.h"
#include "config/link_config.h"
#include "config/numbers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mbhost {

struct Command;

// When a poll loop exits 1: tags failed in its last cycle (the default), in
// any cycle, or never.
enum class FailExit {
    Last,
    Any,
    Never
};

struct Options {
    // Commands joined by "+" run in turn on one link (one PLC_Init), so that
    // status shows what the commands before it did. Only the run's options
    // hold commands.
    std::vector<Command> commands;
    LinkOverrides link;
    std::string library; // empty: libmbrtu.so beside mbhost
    bool json = false;
    bool trace = false;
    int32_t cycles = 0; // poll: 0 = until interrupted
    int32_t intervalMs = 1000;
    bool repeat = false; // --cycles or --interval given: read polls its tag
    FailExit failExit = FailExit::Last;
    DisplayFormat display;
    std::string logFile;    // --log: every reading as a row; empty: none
    std::string logFormat;  // --log-format csv|jsonl; empty: by the file's extension
    bool quiet = false;     // the driver's debugger lines off the terminal
    std::string reportFile; // --report: the run as one HTML page; empty: none
    // Requests larger than a Modbus frame carries go out as the driver makes
    // them (to try a device's limits) instead of being refused.
    bool sendOversized = false;
    bool help = false;
    bool version = false;
    bool listProtocols = false;
    // Every --baud, --parity and --stop-bits given as a list (one for every
    // command but scan, which tries each), and scan's --stations.
    std::vector<uint32_t> bauds;
    std::vector<char> parities;
    std::vector<int32_t> stopBits;
    std::vector<uint8_t> stations;
};

struct Command {
    std::string name; // read, write, poll, watch, status, udc, scan
    std::vector<std::string> args;
    Options options; // the run's options with this command's own over them
};

// false with a message for the user.
bool ParseCommandLine(int argc, char** argv, Options& out, std::string& error);
std::string Usage();
// The reference part of --help: areas, vocabularies, data types, the line.
std::string Reference();
// "mbhost 0.1.0".
std::string VersionText();

} // namespace mbhost

#pragma once
// The simulator's settings, from the command line and scenario files. A
// scenario file holds the same options, one per line, without the dashes.
#include <cstdint>
#include <string>
#include <vector>

#include "bus.h"

namespace mbsim {

struct Options {
    enum class Transport {
        Pty,
        Serial,
        Tcp
    };
    Transport transport = Transport::Pty;
    int transports_named = 0;
    std::string link; // symlink to the pty
    std::string serial_device;
    std::string tcp_host = "127.0.0.1";
    int tcp_port = 0;
    long baud = 9600;  // the same line as mbhost by default: 9600 8N1
    char parity = 'N'; // 'N', 'E', 'O'
    int stop_bits = 1;
    bool pace = false;
    bool half_duplex = false; // implies pace
    long gap_ms = 0;          // 0: from the baud rate
    bool lenient = false;
    bool echo = false;           // the master's bytes come back, as with local echo
    long echo_corrupt_every = 0; // 0: never; N: a bit flipped in every Nth echo
    long chatter_ms = 0;         // 0: none; N: a foreign byte every N ms
    uint8_t chatter_byte = 0x00; // no station sends it: station 0 never answers
    bool verbose = false;
    bool stats = false;
    bool dump = false; // the values at exit, to dump_file or stdout
    std::string dump_file;
    bool animate_poll = false; // every station
    long animate_ms = 0;
    std::vector<std::string> animates; // ID:poll and ID:MS, per station
    long duration_ms = 0;              // 0: until a signal
    long max_requests = 0;             // 0: no limit
    uint32_t seed = 1;                 // for faults with a chance, and random values without a seed
    bool strict_line = false;          // pty: bytes at the master's other line settings do not decode
    std::string control;               // a Unix socket path for commands, "-" for standard input
    bool help = false;
    bool version = false;
    // Station lists in the order given; applied by BuildBus.
    std::vector<std::string> stations, sets, faults, udcs, maps, unmaps, refuses, deafs, busies, flips, ramps, randoms;
};

// Throws ConfigError naming the bad option or line.
Options ParseCommandLine(int argc, const char* const* argv);
// Adds the options of a scenario text; `source` names it in messages.
void ApplyScenario(const std::string& text, const std::string& source, Options& options);
// Puts the stations, values, faults and payloads on the bus (station 1 alone
// when none is named). Throws ConfigError.
void BuildBus(const Options& options, Bus& bus);

// One --set, --fault, --ramp or --random on a bus that is built already (the
// control commands use them too); `seed` as --seed. Throws ConfigError.
void SetValues(Bus& bus, const std::string& arg);
void SetFault(Bus& bus, const std::string& arg, uint32_t seed);
void SetLive(Bus& bus, const std::string& arg, LiveRule::Kind kind, uint32_t seed);
// ID:queue|drop, as --busy.
void SetBusy(Bus& bus, const std::string& arg);
// The stations of an ID or ID range before the first ':' of `arg`, each on
// the bus; the rest goes to `body`. `option` names the option in messages.
std::vector<Station*> StationsOf(Bus& bus, const std::string& arg, const std::string& option, std::string& body);

// Bits on the line per character: start, 8 data, parity, stop bits.
int BitsPerChar(const Options& options);
// The silence that ends a request frame, in microseconds.
long GapMicros(const Options& options);

std::string UsageText();

} // namespace mbsim

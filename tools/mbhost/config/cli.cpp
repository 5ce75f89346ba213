#include "config/cli.h"

#include <cerrno>
#include <cstdlib>
#include <getopt.h>

namespace mbhost {
namespace {

enum OptionId {
    kProtocol = 256, kStation, kBaud, kRetries, kRetryDelay, kConnectTimeout, kSerial, kTcp,
    kTimeout, kDataBits, kParity, kStopBits, kLib, kJson, kTrace, kCycles, kInterval, kHelp,
    kListProtocols
};

const option kOptions[] = {
    {"protocol", required_argument, nullptr, kProtocol},
    {"station", required_argument, nullptr, kStation},
    {"baud", required_argument, nullptr, kBaud},
    {"retries", required_argument, nullptr, kRetries},
    {"retry-delay", required_argument, nullptr, kRetryDelay},
    {"connect-timeout", required_argument, nullptr, kConnectTimeout},
    {"serial", required_argument, nullptr, kSerial},
    {"tcp", required_argument, nullptr, kTcp},
    {"timeout", required_argument, nullptr, kTimeout},
    {"data-bits", required_argument, nullptr, kDataBits},
    {"parity", required_argument, nullptr, kParity},
    {"stop-bits", required_argument, nullptr, kStopBits},
    {"lib", required_argument, nullptr, kLib},
    {"json", no_argument, nullptr, kJson},
    {"trace", no_argument, nullptr, kTrace},
    {"cycles", required_argument, nullptr, kCycles},
    {"interval", required_argument, nullptr, kInterval},
    {"help", no_argument, nullptr, kHelp},
    {"list-protocols", no_argument, nullptr, kListProtocols},
    {nullptr, 0, nullptr, 0},
};

constexpr int64_t kI32 = 2147483647;

struct Range {
    int id;
    int64_t low;
    int64_t high;
};

constexpr Range kRanges[] = {
    {kStation, 0, 255},     {kBaud, 1, kI32},    {kRetries, 0, kI32},   {kRetryDelay, 0, kI32},
    {kConnectTimeout, 0, kI32}, {kTimeout, 1, kI32}, {kDataBits, 5, 8}, {kStopBits, 1, 2},
    {kCycles, 1, kI32},     {kInterval, 0, kI32},
};

bool Number(int id, const char* name, const std::string& text, int64_t& out, std::string& error)
{
    for (const Range& r : kRanges) {
        if (r.id == id) {
            if (ParseInteger(text, r.low, r.high, out)) {
                return true;
            }
            error = "--" + std::string(name) + " must be an integer from " + std::to_string(r.low) +
                    " to " + std::to_string(r.high) + ", not '" + text + "'";
            return false;
        }
    }
    return false;
}

} // namespace

bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t& out)
{
    // Decimal or 0x hex; a leading 0 is not octal.
    std::size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
    bool hex = text.size() > digits + 2 && text[digits] == '0' &&
               (text[digits + 1] == 'x' || text[digits + 1] == 'X');
    if (text.size() <= digits) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) {
        return false;
    }
    out = v;
    return true;
}

bool ParseValue(const std::string& text, uint16_t& out)
{
    int64_t v = 0;
    if (!ParseInteger(text, -32768, 65535, v)) {
        return false;
    }
    out = static_cast<uint16_t>(v & 0xFFFF);
    return true;
}

bool ParseByte(const std::string& text, uint8_t& out)
{
    int64_t v = 0;
    if (!ParseInteger(text, 0, 255, v)) {
        return false;
    }
    out = static_cast<uint8_t>(v);
    return true;
}

bool ParseCommandLine(int argc, char** argv, Options& out, std::string& error)
{
    out = Options{};
    optind = 1;
    opterr = 0;
    // '+' stops at the command, so that values such as -5 after it stay arguments.
    int id = 0;
    int index = 0;
    while ((id = getopt_long(argc, argv, "+:h", kOptions, &index)) != -1) {
        std::string arg = optarg != nullptr ? optarg : "";
        int64_t n = 0;
        const char* name = kOptions[index].name;
        switch (id) {
        case kProtocol: out.link.protocol = arg; break;
        case kSerial: out.link.serial = arg; break;
        case kTcp: out.link.tcp = arg; break;
        case kLib: out.library = arg; break;
        case kJson: out.json = true; break;
        case kTrace: out.trace = true; break;
        case kHelp:
        case 'h': out.help = true; break;
        case kListProtocols: out.listProtocols = true; break;
        case kParity: {
            char parity = 0;
            if (!ParseParity(arg, parity)) {
                error = "--parity must be N, E or O (or none, even, odd), not '" + arg + "'";
                return false;
            }
            out.link.parity = parity;
            break;
        }
        case '?':
            error = optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                                : std::string("unknown option '") + argv[optind - 1] + "'";
            return false;
        case ':':
            error = std::string("option '") + argv[optind - 1] + "' needs a value";
            return false;
        default:
            if (!Number(id, name, arg, n, error)) {
                return false;
            }
            switch (id) {
            case kStation: out.link.station = static_cast<uint32_t>(n); break;
            case kBaud: out.link.baud = static_cast<uint32_t>(n); break;
            case kRetries: out.link.retries = static_cast<int32_t>(n); break;
            case kRetryDelay: out.link.retryDelayMs = static_cast<uint32_t>(n); break;
            case kConnectTimeout: out.link.connectTimeoutMs = static_cast<int32_t>(n); break;
            case kTimeout: out.link.timeoutMs = static_cast<int32_t>(n); break;
            case kDataBits: out.link.dataBits = static_cast<int32_t>(n); break;
            case kStopBits: out.link.stopBits = static_cast<int32_t>(n); break;
            case kCycles: out.cycles = static_cast<int32_t>(n); break;
            case kInterval: out.intervalMs = static_cast<int32_t>(n); break;
            default: break;
            }
        }
    }
    if (out.help || out.listProtocols) {
        return true;
    }
    if (optind >= argc) {
        error = "no command given";
        return false;
    }
    for (int i = optind; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "+") {
            if (out.commands.empty() || out.commands.back().name.empty()) {
                error = "'+' must stand between two commands";
                return false;
            }
            out.commands.emplace_back();
        } else if (out.commands.empty() || out.commands.back().name.empty()) {
            if (out.commands.empty()) {
                out.commands.emplace_back();
            }
            out.commands.back().name = word;
        } else {
            out.commands.back().args.push_back(word);
        }
    }
    if (out.commands.back().name.empty()) {
        error = "'+' must stand between two commands";
        return false;
    }
    if (out.link.serial && out.link.tcp) {
        error = "give either --serial or --tcp, not both";
        return false;
    }
    return true;
}

std::string Usage()
{
    return R"(usage: mbhost [OPTIONS] COMMAND [ARGS] [+ COMMAND [ARGS]]...

Drives the mbrtu driver library as the HMI runtime does.

commands:
  read TAG [COUNT]        read COUNT values (default 1)
  write TAG VALUE...      write the values (decimal, 0x hex, negatives as 16-bit)
  poll FILE               poll every tag of a project file (TOML)
  status [STATION...]     lamps, fault bits and the ErrCnt counters
  udc STATION [BYTE...]   send the user-defined command, show its answer
  Commands joined by + run in turn on one link, e.g.
    mbhost --serial /dev/ttyUSB0 write 4:100 5 + read 4:100 + status

tags: [STATION@]NAME:NUMBER[.BIT][/TYPE][#SECOND]
  e.g. 1@4:100  W16:10  MX:5.3  2@V:100  ErrCnt:0  0:16/X  1@ReadLen:0

options (they override a project file's link settings):
  --serial DEV            serial device or COMn  --tcp HOST:PORT   TCP peer
  --protocol NAME         protocol name (default "ModBus RTU Slave")
  --station N             default station (1)    --baud N          baud rate (9600)
  --data-bits N (8)  --parity N|E|O or none|even|odd (N)  --stop-bits N (1)
  --retries N (3)  --retry-delay MS (10)  --connect-timeout MS (1000)
  --timeout MS            port read timeout (300)
  --lib PATH              driver library (default: libmbrtu.so or mbrtu.dll
                          beside mbhost)
  --json                  one JSON object per line on stdout
  --trace                 every port Write and Read as hex on stderr
  --cycles N              poll: stop after N cycles (default: until Ctrl-C)
  --interval MS           poll: pause between cycles (1000)
  --list-protocols        every protocol name the driver knows

exit status: 0 done, 1 an exchange failed or the driver skipped it (no value),
2 bad input, a read or write the driver refused without sending, or a setup
failure
)";
}

} // namespace mbhost

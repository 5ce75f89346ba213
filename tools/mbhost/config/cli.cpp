#include "config/cli.h"

#include "config/scan_options.h"

#include <algorithm>
#include <getopt.h>

namespace mbhost {
namespace {

enum OptionId {
    kProtocol = 256,
    kStation,
    kBaud,
    kRetries,
    kRetryDelay,
    kConnectTimeout,
    kSerial,
    kTcp,
    kTimeout,
    kDataBits,
    kParity,
    kStopBits,
    kLib,
    kJson,
    kTrace,
    kCycles,
    kInterval,
    kHelp,
    kFormat,
    kWordOrder,
    kColumns,
    kFailExit,
    kRs485,
    kRtsDelay,
    kEcho,
    kVersion,
    kListProtocols,
    kStations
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
    {"format", required_argument, nullptr, kFormat},
    {"word-order", required_argument, nullptr, kWordOrder},
    {"columns", required_argument, nullptr, kColumns},
    {"fail-exit", required_argument, nullptr, kFailExit},
    {"rs485", no_argument, nullptr, kRs485},
    {"rts-delay", required_argument, nullptr, kRtsDelay},
    {"echo", no_argument, nullptr, kEcho},
    {"version", no_argument, nullptr, kVersion},
    {"list-protocols", no_argument, nullptr, kListProtocols},
    {"stations", required_argument, nullptr, kStations},
    {nullptr, 0, nullptr, 0},
};

constexpr int64_t kI32 = 2147483647;

struct Range {
    int id;
    int64_t low;
    int64_t high;
};

constexpr Range kRanges[] = {
    {kStation, 0, 255}, {kRetries, 0, kI32}, {kRetryDelay, 0, kI32}, {kConnectTimeout, 0, kI32}, {kTimeout, 1, kI32},
    {kDataBits, 5, 8},  {kStopBits, 1, 2},   {kCycles, 1, kI32},     {kInterval, 0, kI32},       {kColumns, 1, 1000},
};

struct FailExitRow {
    const char* name;
    FailExit value;
};

constexpr FailExitRow kFailExits[] = {{"last", FailExit::Last}, {"any", FailExit::Any}, {"never", FailExit::Never}};

bool ParseFailExit(const std::string& text, FailExit& out)
{
    for (const FailExitRow& row : kFailExits) {
        if (text == row.name) {
            out = row.value;
            return true;
        }
    }
    return false;
}

// --rts-delay BEFORE[,AFTER], milliseconds.
bool ParseRtsDelay(const std::string& text, LinkOverrides& link)
{
    std::size_t comma = text.find(',');
    int64_t before = 0;
    int64_t after = 0;
    if (!ParseInteger(text.substr(0, comma), 0, 1000, before) ||
        (comma != std::string::npos && !ParseInteger(text.substr(comma + 1), 0, 1000, after))) {
        return false;
    }
    link.rtsBeforeMs = static_cast<int32_t>(before);
    link.rtsAfterMs = static_cast<int32_t>(after);
    return true;
}

const option* FindLong(const std::string& word)
{
    std::string name = word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
    for (const option* o = kOptions; o->name != nullptr; ++o) {
        if (name == o->name) {
            return o;
        }
    }
    return nullptr;
}

// Options may follow the command too: from the command on, every "--NAME"
// word (with its value) moves in front of it, after the options given there,
// so that a later one still wins. A lone "--" keeps the rest as they stand.
// `dangling` names an option at the end that lacks its value.
std::vector<std::string> OptionsFirst(int argc, char** argv, std::string& dangling)
{
    std::vector<std::string> words(argv, argv + argc);
    std::size_t command = 1;
    while (command < words.size() && words[command].size() > 1 && words[command][0] == '-') {
        const std::string& w = words[command];
        if (w == "--") {
            return words;
        }
        const option* o = w.rfind("--", 0) == 0 ? FindLong(w) : nullptr;
        bool takesValue = o != nullptr && o->has_arg == required_argument && w.find('=') == std::string::npos;
        command += takesValue ? 2 : 1;
    }
    std::vector<std::string> front(words.begin(),
                                   words.begin() + static_cast<std::ptrdiff_t>(std::min(command, words.size())));
    std::vector<std::string> rest;
    for (std::size_t i = command; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") {
            rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            break;
        }
        if (w.size() > 2 && w.rfind("--", 0) == 0) {
            front.push_back(w);
            const option* o = FindLong(w);
            if (o != nullptr && o->has_arg == required_argument && w.find('=') == std::string::npos) {
                if (i + 1 == words.size()) {
                    dangling = w;
                    break;
                }
                front.push_back(words[++i]);
            }
        } else {
            rest.push_back(w);
        }
    }
    // getopt stops at the first word that is no option: mark where the command starts.
    if (!rest.empty()) {
        front.push_back("--");
        front.insert(front.end(), rest.begin(), rest.end());
    }
    return front;
}

bool Number(int id, const char* name, const std::string& text, int64_t& out, std::string& error)
{
    for (const Range& r : kRanges) {
        if (r.id == id) {
            if (ParseInteger(text, r.low, r.high, out)) {
                return true;
            }
            error = "--" + std::string(name) + " must be an integer from " + std::to_string(r.low) + " to " +
                    std::to_string(r.high) + ", not '" + text + "'";
            return false;
        }
    }
    return false;
}

} // namespace

bool ParseCommandLine(int argc, char** argv, Options& out, std::string& error)
{
    out = Options{};
    std::string dangling;
    std::vector<std::string> words = OptionsFirst(argc, argv, dangling);
    if (!dangling.empty()) {
        error = "option '" + dangling + "' needs a value";
        return false;
    }
    std::vector<char*> reordered;
    for (std::string& w : words) {
        reordered.push_back(w.data());
    }
    reordered.push_back(nullptr);
    argc = static_cast<int>(words.size());
    argv = reordered.data();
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
        case kProtocol:
            out.link.protocol = arg;
            break;
        case kSerial:
            out.link.serial = arg;
            break;
        case kTcp:
            out.link.tcp = arg;
            break;
        case kLib:
            out.library = arg;
            break;
        case kJson:
            out.json = true;
            break;
        case kTrace:
            out.trace = true;
            break;
        case kHelp:
        case 'h':
            out.help = true;
            break;
        case kListProtocols:
            out.listProtocols = true;
            break;
        case kVersion:
            out.version = true;
            break;
        case kRs485:
            out.link.rs485 = true;
            break;
        case kEcho:
            out.link.echo = true;
            break;
        case kFormat:
            if (!ParseValueFormat(arg, out.display.format)) {
                error = "--format must be unsigned, hex, signed, u32, s32 or float";
                return false;
            }
            break;
        case kWordOrder:
            if (!ParseWordOrder(arg, out.display.order)) {
                error = "--word-order must be ABCD, CDAB, BADC or DCBA";
                return false;
            }
            break;
        case kFailExit:
            if (!ParseFailExit(arg, out.failExit)) {
                error = "--fail-exit must be last, any or never";
                return false;
            }
            break;
        case kRtsDelay:
            if (!ParseRtsDelay(arg, out.link)) {
                error = "--rts-delay must be BEFORE[,AFTER] in ms, 0 to 1000 each";
                return false;
            }
            break;
        case kParity:
            // A list of them is for scan, which tries each.
            if (!ParseParityList(arg, out.parities)) {
                error = "--parity must be N, E or O (or none, even, odd), not '" + arg + "'";
                return false;
            }
            out.link.parity = out.parities.front();
            break;
        case kBaud:
            if (!ParseBaudList(arg, out.bauds)) {
                error = "--baud must be an integer from 1 to " + std::to_string(kI32) +
                        " (scan: a list, 9600,19200), not '" + arg + "'";
                return false;
            }
            out.link.baud = out.bauds.front();
            break;
        case kStations:
            if (!ParseStationList(arg, out.stations)) {
                error = "--stations must list stations 1 to 255 (1-247, 1,2,5-9), not '" + arg + "'";
                return false;
            }
            break;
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
            case kStation:
                out.link.station = static_cast<uint32_t>(n);
                break;
            case kRetries:
                out.link.retries = static_cast<int32_t>(n);
                break;
            case kRetryDelay:
                out.link.retryDelayMs = static_cast<uint32_t>(n);
                break;
            case kConnectTimeout:
                out.link.connectTimeoutMs = static_cast<int32_t>(n);
                break;
            case kTimeout:
                out.link.timeoutMs = static_cast<int32_t>(n);
                break;
            case kDataBits:
                out.link.dataBits = static_cast<int32_t>(n);
                break;
            case kStopBits:
                out.link.stopBits = static_cast<int32_t>(n);
                break;
            case kCycles:
                out.cycles = static_cast<int32_t>(n);
                out.repeat = true;
                break;
            case kInterval:
                out.intervalMs = static_cast<int32_t>(n);
                out.repeat = true;
                break;
            case kColumns:
                out.display.columns = static_cast<int32_t>(n);
                break;
            default:
                break;
            }
        }
    }
    if (out.help || out.version || out.listProtocols) {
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

Drives the mbrtu driver library as the HMI runtime does. Options may stand
before or after the command.

commands:
  read TAG [COUNT]        read COUNT values (default 1); with --cycles or
                          --interval it polls them as watch does
  write TAG VALUE...      write the values (decimal, 0x hex, negatives as
                          16-bit; with --format u32, s32 or float one value
                          per pair of registers)
  poll FILE               poll every tag of a project file (TOML)
  watch TAG [COUNT]...    poll the tags given here, as poll does
  status [STATION...]     lamps, fault bits and the ErrCnt counters
  udc STATION [BYTE...]   send the user-defined command, show its answer
  scan                    which stations answer at which line settings:
                          --stations LIST (1-247), --baud LIST (9600),
                          --parity LIST (N), e.g. --baud 9600,19200 --parity N,E
  Commands joined by + run in turn on one link, e.g.
    mbhost --serial /dev/ttyUSB0 write 4:100 5 + read 4:100 + status

tags: [STATION@]NAME:NUMBER[.BIT][/TYPE][#SECOND]
  e.g. 1@4:100  W16:10  MX:5.3  2@V:100  ErrCnt:0  0:16/X  1@ReadLen:0

options (they override a project file's link settings):
  --serial DEV            serial device or COMn  --tcp HOST:PORT   TCP peer
  --protocol NAME         protocol name (default "ModBus RTU Slave")
  --station N             default station (1)   --baud N   baud rate (9600)
  --data-bits N (8)  --parity N|E|O or none|even|odd (N)  --stop-bits N (1)
  --rs485                 the port's RS-485 mode: RTS raised while sending
  --rts-delay MS[,MS]     with --rs485: RTS delays before and after a send (0,0)
  --echo                  the line hears its own requests: strip and check them
  --retries N (3)  --retry-delay MS (10)  --connect-timeout MS (1000)
  --timeout MS            port read timeout (300)
  --lib PATH              driver library (default: libmbrtu.so or mbrtu.dll
                          beside mbhost)

output:
  --json                  one JSON object per line on stdout
  --trace                 every port Write and Read as hex on stderr
  --format F              unsigned (default), hex, signed, or two registers as
                          one u32, s32 or float value (a COUNT counts values)
  --word-order O          ABCD (default), CDAB, BADC or DCBA for 32-bit values
  --columns N             N values per row beside their register numbers (long
                          reads do so by themselves above 80 characters)
  --cycles N              poll: stop after N cycles (default: until Ctrl-C)
  --interval MS           poll: pause between cycles (1000)
  --fail-exit WHEN        poll: exit 1 when tags got no value (failed or
                          skipped) in the last cycle (last, the default), in
                          any cycle (any), or never
  --list-protocols        every protocol name the driver knows
  --version               mbhost's version and build, and the driver library's
                          (with --lib, that library's)
  --help                  this text

exit status: 0 done, 1 an exchange failed or the driver skipped it (no value),
or a poll's last cycle left tags without a value (--fail-exit), 2 bad input,
a read or write the driver refused without sending, or a setup failure
)" + Reference();
}

std::string Reference()
{
    return R"TEXT(
reference:
  areas (generic vocabulary: plain, one-based, TianHong, Ethernet):
    0:N  coils            read 01, write 05 (one) or 15
    1:N  discrete inputs  read 02, read only
    3:N  input registers  read 04 (a write goes to the holding register N)
    4:N  holding registers read 03, write 06 (one) or 16
    W5 / W15  coils always written with 05 / 15; W6 / W16 registers with 06 / 16
    X:N  32-bit register pairs, low word first, written with 16 (even counts)
    4:N.B  bit B of each register: read as registers, written read-modify-write
    Lamp ReLamp Ctrl RsIt ReadLen IoDelay UDC UDCD ErrCnt SCtrl: the driver's
    own registers, per station (1@RsIt:0) or global (ErrCnt:0..7); \xFF:N the
    station fault bits. No exchange. Under the one-based protocol names every
    number but a fault bit's counts from 1.
  Haiwell: X Y M T C SM (bits), V AI AQ SV TCV CCV (registers), e.g. 2@V:100
  MIKOM: X Y (octal numbers) M S T C SM (bits), D Z SD U0-U7 T/W C/W C/D
    (registers; C:3/D is the double-word counter area)
  Modicon: IX QX MX (bits: MX:5.3), MW MD (registers; MD:n starts at
    register 2n), LAMP:n the fault bits; a second name (MX:5.3#MW) reads bit
    tags through whole registers and converts them
  /X bit data, one value per bit; /W /D /B register data: the driver treats
    them alike, one value per 16-bit register (/D only picks an area or a
    register number in the MIKOM and Modicon maps); for 32-bit values give
    --format u32, s32 or float and --word-order.
  --tcp is RTU over TCP: the same RTU frames with CRC on a TCP stream (as a
  serial-to-Ethernet gateway carries them), not Modbus/TCP with MBAP headers.
  Under "ModBus RTU Slave(ETH)" the driver connects in PLC_Open; under any
  other protocol mbhost connects and hands the driver the socket.
  --retries N (the record's retry count): a request that gets a short answer
  is sent up to N times (an exception answer ends it at once); a wrong answer
  (CRC, station, function) is sent once more whatever N is; a station that
  stays silent is not asked again in that exchange; the Nth answer that stops
  after the station byte puts the station offline (lamp lit; with RsIt set,
  skipped for RsIt seconds). --retry-delay is the pause before a resend;
  --timeout bounds each port Read.
)TEXT";
}

std::string VersionText()
{
    return std::string("mbhost ") + MBHOST_VERSION;
}

} // namespace mbhost

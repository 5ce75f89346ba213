#include "config/cli.h"

#include "config/scan_options.h"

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
    kLog,
    kLogFormat,
    kQuiet,
    kReport,
    kStations,
    kSendOversized
};

// What an option may apply to: the whole run (it stands before the first
// command, or after the only one), one command (after it; before the first
// command it applies to every command), or nothing but itself (it ends the
// run wherever it stands).
enum class Scope {
    Run,
    Command,
    Anywhere
};

struct OptionRow {
    const char* name;
    bool value; // takes a value: --NAME VALUE or --NAME=VALUE
    Scope scope;
    int id;
};

constexpr OptionRow kOptions[] = {
    {"protocol", true, Scope::Run, kProtocol},
    {"station", true, Scope::Run, kStation},
    {"baud", true, Scope::Run, kBaud},
    {"retries", true, Scope::Run, kRetries},
    {"retry-delay", true, Scope::Run, kRetryDelay},
    {"connect-timeout", true, Scope::Run, kConnectTimeout},
    {"serial", true, Scope::Run, kSerial},
    {"tcp", true, Scope::Run, kTcp},
    {"timeout", true, Scope::Run, kTimeout},
    {"data-bits", true, Scope::Run, kDataBits},
    {"parity", true, Scope::Run, kParity},
    {"stop-bits", true, Scope::Run, kStopBits},
    {"rs485", false, Scope::Run, kRs485},
    {"rts-delay", true, Scope::Run, kRtsDelay},
    {"echo", false, Scope::Run, kEcho},
    {"stations", true, Scope::Run, kStations},
    {"lib", true, Scope::Run, kLib},
    {"json", false, Scope::Run, kJson},
    {"trace", false, Scope::Run, kTrace},
    {"log", true, Scope::Run, kLog},
    {"log-format", true, Scope::Run, kLogFormat},
    {"quiet", false, Scope::Run, kQuiet},
    {"report", true, Scope::Run, kReport},
    {"format", true, Scope::Command, kFormat},
    {"word-order", true, Scope::Command, kWordOrder},
    {"columns", true, Scope::Command, kColumns},
    {"cycles", true, Scope::Command, kCycles},
    {"interval", true, Scope::Command, kInterval},
    {"fail-exit", true, Scope::Command, kFailExit},
    {"send-oversized", false, Scope::Command, kSendOversized},
    {"help", false, Scope::Anywhere, kHelp},
    {"version", false, Scope::Anywhere, kVersion},
    {"list-protocols", false, Scope::Anywhere, kListProtocols},
};

constexpr int64_t kI32 = 2147483647;

struct Range {
    int id;
    int64_t low;
    int64_t high;
};

constexpr Range kRanges[] = {
    {kStation, 0, 255}, {kRetries, 0, kI32}, {kRetryDelay, 0, kI32}, {kConnectTimeout, 0, kI32}, {kTimeout, 1, kI32},
    {kDataBits, 5, 8},  {kCycles, 1, kI32},  {kInterval, 0, kI32},   {kColumns, 1, 1000},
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

const OptionRow* FindOption(const std::string& name)
{
    for (const OptionRow& row : kOptions) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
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

// One option as it stood on the line.
struct Given {
    const OptionRow* row;
    std::string value;
};

// Sets what one option says in `out`.
bool Apply(const Given& given, Options& out, std::string& error)
{
    const std::string& arg = given.value;
    const char* name = given.row->name;
    int64_t n = 0;
    switch (given.row->id) {
    case kProtocol:
        out.link.protocol = arg;
        return true;
    case kSerial:
        out.link.serial = arg;
        return true;
    case kTcp:
        out.link.tcp = arg;
        return true;
    case kLib:
        out.library = arg;
        return true;
    case kJson:
        out.json = true;
        return true;
    case kTrace:
        out.trace = true;
        return true;
    case kLog:
        out.logFile = arg;
        return true;
    case kLogFormat:
        if (arg != "csv" && arg != "jsonl") {
            error = "--log-format must be csv or jsonl, not '" + arg + "'";
            return false;
        }
        out.logFormat = arg;
        return true;
    case kQuiet:
        out.quiet = true;
        return true;
    case kReport:
        out.reportFile = arg;
        return true;
    case kHelp:
        out.help = true;
        return true;
    case kListProtocols:
        out.listProtocols = true;
        return true;
    case kVersion:
        out.version = true;
        return true;
    case kRs485:
        out.link.rs485 = true;
        return true;
    case kEcho:
        out.link.echo = true;
        return true;
    case kSendOversized:
        out.sendOversized = true;
        return true;
    case kFormat:
        if (!ParseValueFormat(arg, out.display.format)) {
            error = "--format must be one of " + FormatNames() + ", not '" + arg + "'";
            return false;
        }
        return true;
    case kWordOrder:
        if (!ParseWordOrder(arg, out.display.order)) {
            error = "--word-order must be ABCD, CDAB, BADC or DCBA";
            return false;
        }
        return true;
    case kFailExit:
        if (!ParseFailExit(arg, out.failExit)) {
            error = "--fail-exit must be last, any or never";
            return false;
        }
        return true;
    case kRtsDelay:
        if (!ParseRtsDelay(arg, out.link)) {
            error = "--rts-delay must be BEFORE[,AFTER] in ms, 0 to 1000 each";
            return false;
        }
        return true;
    case kParity:
        // A list of them is for scan, which tries each.
        if (!ParseParityList(arg, out.parities)) {
            error = "--parity must be N, E or O (or none, even, odd), not '" + arg + "'";
            return false;
        }
        out.link.parity = out.parities.front();
        return true;
    case kBaud:
        if (!ParseBaudList(arg, out.bauds)) {
            error = "--baud must be an integer from 1 to " + std::to_string(kI32) +
                    " (scan: a list, 9600,19200), not '" + arg + "'";
            return false;
        }
        out.link.baud = out.bauds.front();
        return true;
    case kStopBits:
        if (!ParseStopBitsList(arg, out.stopBits)) {
            error = "--stop-bits must be 1 or 2 (scan: a list, 1,2), not '" + arg + "'";
            return false;
        }
        out.link.stopBits = out.stopBits.front();
        return true;
    case kStations:
        if (!ParseStationList(arg, out.stations)) {
            error = "--stations must list stations 1 to 254 (1-247, 1,2,5-9), not '" + arg + "'";
            return false;
        }
        return true;
    default:
        break;
    }
    if (!Number(given.row->id, name, arg, n, error)) {
        return false;
    }
    switch (given.row->id) {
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
    return true;
}

// The words of the line in their parts: the options before the first
// command, then each command with its arguments and the options after it.
struct Segment {
    std::string name;
    std::vector<std::string> args;
    std::vector<Given> options;
};

struct Split {
    std::vector<Given> global;
    std::vector<Segment> commands;
};

// An option word at `i` (--NAME, --NAME=VALUE, -h), its value taken from the
// next word when it needs one; `i` ends on the last word used.
bool TakeOption(const std::vector<std::string>& words, std::size_t& i, std::vector<Given>& out, std::string& error)
{
    const std::string& w = words[i];
    if (w == "-h") {
        out.push_back(Given{FindOption("help"), ""});
        return true;
    }
    if (w.rfind("--", 0) != 0) {
        error = "unknown option '" + w + "'";
        return false;
    }
    std::size_t equals = w.find('=');
    const OptionRow* row = FindOption(w.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
    if (row == nullptr) {
        error = "unknown option '" + w.substr(0, equals) + "'";
        return false;
    }
    if (!row->value) {
        if (equals != std::string::npos) {
            error = "option '--" + std::string(row->name) + "' takes no value";
            return false;
        }
        out.push_back(Given{row, ""});
        return true;
    }
    if (equals != std::string::npos) {
        out.push_back(Given{row, w.substr(equals + 1)});
        return true;
    }
    if (i + 1 == words.size() || words[i + 1] == "+") {
        error = "option '" + w + "' needs a value";
        return false;
    }
    out.push_back(Given{row, words[++i]});
    return true;
}

// Before the first command every word that begins with '-' is an option;
// after it only words that begin with "--" are (a value such as -5 stays an
// argument). A lone "--" makes the later words of its command arguments; the
// next "+" ends it, so that the rest of the chain keeps its options.
bool SplitLine(const std::vector<std::string>& words, Split& out, std::string& error)
{
    bool options = true;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") {
            options = false;
            ++i;
            break;
        }
        if (w.size() < 2 || w[0] != '-') {
            break;
        }
        if (!TakeOption(words, i, out.global, error)) {
            return false;
        }
    }
    bool expectName = true;
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "+") {
            if (expectName) {
                error = "'+' must stand between two commands";
                return false;
            }
            expectName = true;
            options = true;
            continue;
        }
        if (options && w == "--") {
            options = false;
            continue;
        }
        if (options && w.size() > 2 && w.rfind("--", 0) == 0) {
            if (expectName) {
                error = "'" + w + "' stands between '+' and a command: give it after the command it is for";
                return false;
            }
            if (!TakeOption(words, i, out.commands.back().options, error)) {
                return false;
            }
            continue;
        }
        if (expectName) {
            out.commands.emplace_back();
            out.commands.back().name = w;
            expectName = false;
        } else {
            out.commands.back().args.push_back(w);
        }
    }
    if (!out.commands.empty() && expectName) {
        error = "'+' must stand between two commands";
        return false;
    }
    return true;
}

constexpr const char* kOrdered = "32- and 64-bit values and strings";
constexpr const char* kOrderedFormats = "--format u32, s32, float, u64, s64, double or string";

bool SetsWordOrder(const std::vector<Given>& given)
{
    for (const Given& g : given) {
        if (g.row->id == kWordOrder) {
            return true;
        }
    }
    return false;
}

} // namespace

bool ParseCommandLine(int argc, char** argv, Options& out, std::string& error)
{
    out = Options{};
    Split split;
    if (!SplitLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), split, error)) {
        return false;
    }
    // A run-wide option after the only command is the run's.
    std::vector<Given> run = split.global;
    for (Segment& segment : split.commands) {
        for (const Given& g : segment.options) {
            if (g.row->scope == Scope::Command) {
                continue;
            }
            if (g.row->scope == Scope::Run && split.commands.size() > 1) {
                error = "--" + std::string(g.row->name) + " concerns the whole run (the link and output every " +
                        "command of the chain shares): give it before the first command";
                return false;
            }
            run.push_back(g);
        }
    }
    for (const Given& g : run) {
        if (!Apply(g, out, error)) {
            return false;
        }
    }
    if (out.help || out.version || out.listProtocols) {
        return true;
    }
    if (split.commands.empty()) {
        error = "no command given";
        return false;
    }
    if (out.link.serial && out.link.tcp) {
        error = "give either --serial or --tcp, not both";
        return false;
    }
    bool orderUsed = false;
    for (const Segment& segment : split.commands) {
        Command command{segment.name, segment.args, out};
        command.options.commands.clear();
        for (const Given& g : segment.options) {
            if (g.row->scope == Scope::Command && !Apply(g, command.options, error)) {
                return false;
            }
        }
        // A project's tags may take a word order with formats of their own.
        bool ordered = TakesWordOrder(command.options.display.format) || segment.name == "poll";
        if (SetsWordOrder(segment.options) && !ordered) {
            error = "--word-order after '" + segment.name + "' orders " + kOrdered + ": give " + kOrderedFormats +
                    " with it";
            return false;
        }
        orderUsed = orderUsed || ordered;
        out.commands.push_back(std::move(command));
    }
    if (SetsWordOrder(split.global) && !orderUsed) {
        error = std::string("--word-order orders ") + kOrdered + ": give " + kOrderedFormats + " with it";
        return false;
    }
    return true;
}

std::string Usage()
{
    return R"(usage: mbhost [OPTIONS] COMMAND [ARGS] [+ COMMAND [ARGS]]...

Drives the mbrtu driver library as the HMI runtime does. Options before the
first command apply to the whole run; an option after a command applies to
that command only (output options; the line, --lib, --json, --trace, --log,
--report and --quiet concern the whole run and stand before the first command, or
after the only one). Every command of a chain is checked before the first
one sends.

commands:
  read TAG [COUNT]        read COUNT values (default 1); with --cycles or
                          --interval it polls them as watch does
  write TAG VALUE...      write the values (decimal, 0x hex, negatives as
                          16-bit; with --format u32, s32 or float one value
                          per pair of registers; --format string: one text)
  poll FILE               poll every tag of a project file (TOML)
  watch TAG [COUNT]...    poll the tags given here, as poll does
  status [STATION...]     lamps, fault bits and own counters of the stations,
                          and the ErrCnt counters
  udc STATION [BYTE...]   send the user-defined command, show its answer
  scan                    which stations answer at which line settings:
                          --stations LIST (1-247), --baud LIST (9600),
                          --parity LIST (N), --stop-bits LIST (1), e.g.
                          --baud 9600,19200 --parity N,E --stop-bits 1,2
  Commands joined by + run in turn on one link, e.g.
    mbhost --serial /dev/ttyUSB0 write 4:100 5 + read 4:100 + status

tags: [STATION@]NAME:NUMBER[.BIT][/TYPE][#SECOND]
  e.g. 1@4:100  W16:10  MX:5.3  2@V:100  ErrCnt:0  0:16/X  1@ReadLen:0
  (STATION 1-254; Modicon's 400001 is 4:0; station 0, the broadcast, is
  --station 0: writes go out unanswered, reads are refused)

options of the whole run (they override a project file's link settings):
  --serial DEV            serial device or COMn  --tcp HOST:PORT   TCP peer
  --protocol NAME         protocol name (default "ModBus RTU Slave"), or its
                          short name: plain onebased velto haiwell tianhong
                          modicon mikom eth (--list-protocols)
  --station N             default station (1)   --baud N   baud rate (9600)
  --data-bits N (8)  --parity N|E|O or none|even|odd (N)  --stop-bits 1|2 (1)
  --rs485                 the port's RS-485 mode: RTS raised while sending
  --rts-delay MS[,MS]     with --rs485: RTS delays before and after a send (0,0)
  --echo                  the line hears its own requests: strip and check them
  --retries N (3)  --retry-delay MS (10)  --connect-timeout MS (1000)
  --timeout MS            port read timeout (300)
  --lib PATH              driver library (default: libmbrtu.so or mbrtu.dll
                          beside mbhost)

  --json                  one JSON object per line on stdout
  --trace                 every port Write and Read as hex on stderr
  --log FILE              append every reading to FILE, flushed each cycle:
                          CSV (.csv) or JSON lines (.jsonl)
  --log-format F          csv or jsonl, whatever FILE's extension
  --report FILE           poll, watch, a repeated read, scan: one HTML page of
                          the run (tables and plots, opens offline), written
                          at its end and on Ctrl-C, SIGTERM or SIGHUP
  --quiet                 the driver's debugger lines ("ReadRegs error") and
                          connect lines off the terminal (with --json they
                          stay, as events)

options of a command (before the first command: of every command):
  --format F              unsigned (default), hex, signed, binary (16 digits),
                          bcd (4 digits); two registers as one u32, s32 or
                          float, four as one u64, s64 (int64) or double (a
                          COUNT counts values); string: COUNT registers as
                          one ASCII string. A project tag's format wins
  --word-order O          ABCD (default), CDAB, BADC or DCBA for 32- and
                          64-bit values (BADC, DCBA: a string's low byte first;
                          with such a --format only, or for poll)
  --columns N             N values per row beside their register numbers (long
                          reads do so by themselves above 80 characters)
  --cycles N              poll: stop after N cycles (default: until Ctrl-C)
  --interval MS           poll: pause between cycles (1000)
  --fail-exit WHEN        poll: exit 1 when tags got no value (failed or
                          skipped) in the last cycle (last, the default), in
                          any cycle (any), or never
  --send-oversized        let a request larger than a Modbus frame carries
                          (126 registers read, 124 written, 2001 bits read,
                          1969 written) go out as the driver makes it, to try
                          a device's limits; by default it is refused

anywhere:
  --list-protocols        every protocol name the driver knows
  --version               mbhost's version and build, and the driver library's
                          (with --lib, that library's)
  --help                  this text

exit status: 0 done, 1 an exchange failed or the driver skipped it (no value),
or a poll's last cycle left tags without a value (--fail-exit), 2 bad input,
a read or write the driver refused without sending, or a setup failure, 3 the
results, the log or the report could not be written; a chain that Ctrl-C, SIGTERM or
SIGHUP stopped before all its commands ran exits 128 + the signal (130, 143,
129), one whose reader went away (a pipe into head) 141, and says how many
commands did not run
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
      (or with function 22 where the station's BitWr is 1 or 2: 1@BitWr:0)
    Lamp ReLamp Ctrl RsIt ReadLen IoDelay UDC UDCD ErrCnt SCtrl RsCnt BitWr
    StTx StFail StLastMs Echo LinkCnt: the driver's own registers, per station
    (1@RsIt:0) or of the link (ErrCnt:0..7; LinkCnt:0..6 StaleBytes, LateFrames,
    EchoSeen, EchoCollisions, Syncs, Expired, Held; Echo:0 1 reads back the
    line's echo);
    \xFF:N the station fault bits. No exchange. Under the one-based protocol
    names every number but a fault bit's counts from 1.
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
  other protocol mbhost connects and hands the driver the socket. Both take
  TCP keepalive: a peer that went silent (a device server without power)
  ends the connection within about 11 s, and a poll connects again.
  --retries N (the record's retry count): a request that gets a short answer
  is sent up to N times (an exception answer ends it at once); a wrong answer
  (CRC, station, function) is sent once more whatever N is; a station that
  stays silent is not asked again in that exchange; the Nth answer that stops
  after the station byte puts the station offline (lamp lit; with RsIt set,
  skipped for RsIt seconds). --retry-delay is the pause before a resend;
  --timeout bounds each port Read.
  counters (ErrCnt:0 to 7, in status and poll; a failed read names those it moved):
    TxCount       requests sent, resends included
    WriteFail     requests the port sent only in part
    NoEcho        calls whose answering station byte never came (a silent
                  station, or bytes of another station only)
    NoAnswer      answers that stopped after the station byte
    ShortAnswer   answers cut short, and exception answers
    BadAnswer     whole answers with a wrong CRC, station, function or count
    LastAnswerMs  ms from the last send to its answer, or to giving up
    EchoReadFail  waits for the station byte that got nothing within --timeout
                  (with NoEcho: the station said nothing at all)
)TEXT";
}

std::string VersionText()
{
    return std::string("mbhost ") + MBHOST_VERSION;
}

} // namespace mbhost

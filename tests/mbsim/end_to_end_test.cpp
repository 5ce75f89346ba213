// The mbsim executable on a pty and on TCP, driven by a tiny master here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "wire.h"

// Handed to posix_spawn so that the simulator runs with the test's own environment.
extern char** environ;

namespace mbsim_test {
namespace {

// The monotonic clock is not moved when the system time is set, so deadlines and measured gaps
// hold.
int64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads up to `want` bytes, or what came before the deadline.
Bytes ReadFor(int fd, size_t want, int timeout_ms)
{
    Bytes got;
    // One deadline for the whole read, not a new one for each piece. A short result can mean time
    // over, end of file or an error; callers compare the bytes and do not tell these apart.
    const int64_t end = NowMs() + timeout_ms;
    while (got.size() < want) {
        const int64_t left = end - NowMs();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        uint8_t buf[512];
        // Asks for no more than is still wanted, so the bytes of a following frame stay in the
        // descriptor for the next call.
        const ssize_t n = read(fd, buf, want - got.size() < sizeof buf ? want - got.size() : sizeof buf);
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// What a control command answers: lines up to "ok" or one "error: ..." line.
std::string ReadAnswer(int fd)
{
    // Reads byte by byte, so that an answer which follows at once is left for the next call. If
    // nothing comes for 5 s or the other end closes, the part read so far is returned.
    std::string text;
    while (true) {
        const Bytes b = ReadFor(fd, 1, 5000);
        if (b.empty())
            return text;
        text += static_cast<char>(b[0]);
        // Finds the newline before the last line, leaving out the one that ends the text. For
        // "1:hr:5 = 42\nok\n" the last line is "ok\n", and the answer is complete. For a single
        // character the position wraps and the search starts at the end, which does no harm.
        const size_t start = text.rfind('\n', text.size() - 2);
        const std::string last = text.substr(start == std::string::npos ? 0 : start + 1);
        if (text.back() == '\n' && (last == "ok\n" || last.rfind("error: ", 0) == 0))
            return text;
    }
}

// A connection to the control socket at `path`, or -1.
int ConnectControl(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address is zeroed and one byte is kept free, so the path stays terminated. A longer path
    // would be cut short, so the tests use short names in /tmp.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One command on a control connection, and its answer.
std::string Control(int fd, const std::string& line)
{
    // The newline is what ends a command, so the caller passes the line without it.
    const std::string text = line + "\n";
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return ReadAnswer(fd);
}

// A running mbsim; killed at the end of the test if still running. With
// `with_stdin`, the test writes its standard input.
class Sim {
public:
    // Starts the program with pipes on its standard output and error. If a pipe or the start
    // fails, pid_ stays or becomes -1 and the tests notice by the missing first line or exit code.
    explicit Sim(std::vector<std::string> args, bool with_stdin = false)
    {
        // The arguments are taken by value because argv needs writable strings. The program's path
        // must go in before the pointers are collected, since inserting later would move them.
        args.insert(args.begin(), MBSIM_PATH);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The input pair starts as -1, so that without with_stdin the member ends up as "not
        // open".
        int out[2], err[2], in[2] = {-1, -1};
        if (pipe(out) != 0 || pipe(err) != 0 || (with_stdin && pipe(in) != 0))
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (with_stdin) {
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
            // The child must not keep the writing end of its own input, or it would not see the
            // end when the test closes it.
            posix_spawn_file_actions_addclose(&actions, in[1]);
        }
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        // Returns an error number and does not set errno; on failure the id is not to be relied
        // on, so it is set to -1.
        if (posix_spawn(&pid_, MBSIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The test closes its copies of the writing ends. With them open, reading after the
        // child's exit would not find the end of file and would wait out its deadline.
        close(out[1]);
        close(err[1]);
        if (with_stdin)
            close(in[0]);
        out_ = out[0];
        err_ = err[0];
        in_ = in[1];
    }
    // The child is also waited for, so that no zombie stays behind. The check of pid_ matters: it
    // is -1 after a Wait that saw the exit, and kill(-1) would reach far more than one process.
    ~Sim()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
        CloseStdin();
    }

    void Send(const std::string& text) { EXPECT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size())); }
    // May be called twice: a test closes the input in mid-run and the destructor calls it again.
    void CloseStdin()
    {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
    }
    // Standard output up to the end of a control answer ("ok" or "error: ...").
    std::string Answer() { return ReadAnswer(out_); }

    // The first line on stdout, without the newline.
    std::string FirstLine()
    {
        // The tests also use this as the sign that the pty or the listener is there, since its
        // name is in the line. After 5 s without a byte, or at the end of the output, what came so
        // far is returned.
        std::string line;
        while (line.empty() || line.back() != '\n') {
            const Bytes b = ReadFor(out_, 1, 5000);
            if (b.empty())
                return line;
            line += static_cast<char>(b[0]);
        }
        line.pop_back();
        return line;
    }

    // Waits up to timeout_ms for the exit; returns the exit code, or -1.
    int Wait(int timeout_ms)
    {
        // Looks every 5 ms without blocking. A result of -1 can mean that the time ran out or that
        // a signal ended the program; just a normal exit gives its code.
        const int64_t end = NowMs() + timeout_ms;
        int status = 0;
        while (NowMs() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // The id is forgotten once the child is reaped: the system may give it to another
                // process, which the destructor must not kill.
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(5000);
        }
        return -1;
    }
    // For a child that is still running: once Wait has seen the exit, pid_ is -1, which kill takes
    // as every process the caller may signal.
    void Signal(int sig) { kill(pid_, sig); }
    // 1 means standard output, anything else standard error. Called after Wait it ends at the end
    // of file; before that it would use up its 2 s. What FirstLine or Answer took is not given
    // again.
    std::string Rest(int fd_choice)
    {
        const Bytes b = ReadFor(fd_choice == 1 ? out_ : err_, 65536, 2000);
        return std::string(b.begin(), b.end());
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1, in_ = -1;
};

// Sends the request and reads the answer of the expected length.
std::string Exchange(int fd, const Bytes& request, size_t answer_length, int timeout_ms = 2000)
{
    // The length asked for decides what is proved. Too few bytes come back as shorter text after
    // the timeout, so a test for silence asks for one byte and expects "". Asking for more than
    // the answer shows that nothing follows it.
    EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    return ToHex(ReadFor(fd, answer_length, timeout_ms));
}

// Opens the pty named by mbsim's first line, raw.
int OpenPty(const std::string& first_line)
{
    const int fd = open(first_line.substr(std::string("mbsim: pty ").size()).c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (fd >= 0 && tcgetattr(fd, &t) == 0) {
        // Raw mode, so that the terminal layer does not echo, translate or hold back binary bytes.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// Connects to the listener named by mbsim's first line.
int ConnectTcp(const std::string& first_line)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port is what follows the last colon, so the line may name the address in front of it.
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(first_line.substr(first_line.rfind(':') + 1))));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SleepUntil(int64_t at_ms)
{
    // A moment already past returns at once, so a slow machine loses no further time here.
    const int64_t left = at_ms - NowMs();
    if (left > 0)
        usleep(static_cast<useconds_t>(left * 1000));
}

// The numbers of the --stats row of one station.
std::vector<long> StatsRow(const std::string& stats, long station)
{
    std::istringstream lines(stats);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<long> row;
        long v;
        // Reading stops at the first word that is not a number. Heading lines give an empty row,
        // and a station's row ends before the name of its busy model.
        while (words >> v)
            row.push_back(v);
        if (!row.empty() && row[0] == station)
            return row;
    }
    return {};
}

TEST(EndToEnd, StationsAnswerOnAPty)
{
    // The process id in the name keeps test runs at the same time apart.
    const std::string link = "/tmp/mbsim-e2e-" + std::to_string(getpid());
    Sim sim({"--station", "1,3", "--set", "1:hr:0=0x1234", "--udc", "1:AABBCC", "--fault", "3:silent", "--link", link,
             "--stats"});
    const std::string first = sim.FirstLine();
    ASSERT_EQ(first.rfind("mbsim: pty /dev/", 0), 0u) << first;
    const std::string path = first.substr(std::string("mbsim: pty ").size());
    // readlink does not terminate its result; the zeroed buffer and the byte kept back do.
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);

    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);

    // The CRC bytes are written out here, so that one exchange does not depend on the helper that
    // computes them for the others.
    EXPECT_EQ(Exchange(fd, Hex("01 03 00 00 00 01 84 0A"), 7), "01 03 02 12 34 B5 33");
    // These three bytes come back in the bus line of the statistics as "garbage bytes 3".
    Bytes noisy = Hex("00 FF 42");
    const Bytes request = Framed("01 06 00 02 00 2A");
    noisy.insert(noisy.end(), request.begin(), request.end());
    EXPECT_EQ(Exchange(fd, noisy, 8), ToHex(request)) << "in step again after noise";
    EXPECT_EQ(Exchange(fd, Framed("01 03 00 02 00 01"), 7), ToHex(Framed("01 03 02 00 2A")));
    // The answer holds a two-byte length, 00 03, and the three bytes given with --udc: with
    // address, function and CRC that makes 9.
    EXPECT_EQ(Exchange(fd, Framed("01 6C 01 02 03 04 05 06 07"), 9), ToHex(Framed("01 6C 00 03 AA BB CC")));
    EXPECT_EQ(Exchange(fd, Framed("01 07"), 5), ToHex(Framed("01 87 01"))) << "unknown function ends at the gap";
    // The right CRC ends in 0A, so one wrong bit is enough for no answer.
    EXPECT_EQ(Exchange(fd, Hex("01 03 00 00 00 01 84 0B"), 1, 100), "") << "a bad CRC";
    EXPECT_EQ(Exchange(fd, Framed("03 03 00 00 00 01"), 1, 150), "") << "a silent station";
    EXPECT_EQ(Exchange(fd, Framed("09 03 00 00 00 01"), 1, 150), "") << "a station not on the bus";
    close(fd);

    // SIGTERM is an orderly stop: exit code 0, the statistics printed, the link removed.
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(3000), 0);
    // Columns: station, requests, answers, exceptions, faulted, broadcasts, crc_errors.
    const std::string stats = sim.Rest(1);
    // Station 1 counts five good requests, the unknown function among them as its one exception.
    // The frame with the bad CRC stands in its own column and is no request.
    EXPECT_EQ(StatsRow(stats, 1), (std::vector<long>{1, 5, 5, 1, 0, 0, 1})) << stats;
    EXPECT_EQ(StatsRow(stats, 3), (std::vector<long>{3, 1, 0, 0, 1, 0, 0})) << stats;
    // Seven frames: five for station 1, one for station 3 and one for station 9, which is not on
    // the bus.
    EXPECT_NE(stats.find("bus: frames 7, bad CRC 1, garbage bytes 3, for other stations 1"), std::string::npos);
    struct stat st { };
    // lstat looks at the link itself; stat would also fail for a link left behind whose pty is
    // gone.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed at exit";
}

TEST(EndToEnd, AddressesThatDoNotExistOnAPty)
{
    Sim sim({"--map", "1:hr:0-9", "--unmapped", "1:hr:5"});
    const int fd = OpenPty(sim.FirstLine());
    ASSERT_GE(fd, 0);
    // Addresses 0 to 4 all exist. Five registers give 0x0A = 10 data bytes, with three before them
    // and the CRC 15 in all.
    EXPECT_EQ(Exchange(fd, Framed("01 03 00 00 00 05"), 15), ToHex(Framed("01 03 0A 00 00 00 00 00 00 00 00 00 00")));
    // One missing address spoils the whole read: 4 exists and 5 was taken out.
    EXPECT_EQ(Exchange(fd, Framed("01 03 00 04 00 02"), 5), ToHex(Framed("01 83 02")));
    EXPECT_EQ(Exchange(fd, Framed("01 06 00 0A 00 01"), 5), ToHex(Framed("01 86 02")));
    close(fd);
}

TEST(EndToEnd, DumpAtExitToAFileOrStdout)
{
    const std::string file = "/tmp/mbsim-dump-" + std::to_string(getpid());
    {
        // The register is given as 0, and so it has to appear in the dump, while the untouched
        // ones do not.
        Sim sim({"--station", "1-2", "--set", "2:hr:3=0", "--dump", file});
        const int fd = OpenPty(sim.FirstLine());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Exchange(fd, Framed("01 06 00 07 00 2A"), 8), ToHex(Framed("01 06 00 07 00 2A")));
        close(fd);
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(3000), 0);
    }
    FILE* f = fopen(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[512] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    unlink(file.c_str());
    const std::string text(buf, n);
    // The write through the pty is there as 0x2A = 42, beside the value given at the start.
    EXPECT_NE(text.find("\nstation 1-2\nset 1:hr:7=42\nset 2:hr:3=0\n"), std::string::npos) << text;

    // Port 0 lets the system choose a free one, which the first line then names. After one request
    // the program ends by itself, so no signal is needed.
    Sim to_stdout({"--tcp-listen", "0", "--set", "1:coil:9=1", "--dump", "--requests", "1"});
    const int fd = ConnectTcp(to_stdout.FirstLine());
    EXPECT_EQ(Exchange(fd, Framed("01 01 00 09 00 01"), 6), ToHex(Framed("01 01 01 01")));
    EXPECT_EQ(to_stdout.Wait(3000), 0);
    EXPECT_NE(to_stdout.Rest(1).find("station 1\nset 1:coil:9=1\n"), std::string::npos);
    close(fd);

    // The path cannot be created. The program has to end at once with code 2, not serve first and
    // lose the values at exit.
    Sim unwritable({"--dump", "/nonexistent/dir/dump"});
    EXPECT_EQ(unwritable.Wait(3000), 2) << "told at start";
    EXPECT_NE(unwritable.Rest(2).find("mbsim: --dump: cannot write /nonexistent/dir/dump: No such file"),
              std::string::npos);
}

TEST(EndToEnd, TcpServesOneClientAfterAnother)
{
    Sim sim({"--tcp-listen", "127.0.0.1:0", "--requests", "2"});
    const std::string first = sim.FirstLine();
    ASSERT_EQ(first.rfind("mbsim: tcp 127.0.0.1:", 0), 0u) << first;
    // The requests are counted over both connections; the second client's one reaches the limit.
    for (int client = 0; client < 2; ++client) {
        const int fd = ConnectTcp(first);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Exchange(fd, Framed("01 05 00 03 FF 00"), 8), ToHex(Framed("01 05 00 03 FF 00"))) << client;
        close(fd);
    }
    EXPECT_EQ(sim.Wait(3000), 0) << "stops after --requests 2";
}

TEST(EndToEnd, TcpServesClientsAtOnceEachOnItsOwnConnection)
{
    // A long frame gap: half a request waits while the other client is served.
    Sim sim({"--tcp-listen", "0", "--station", "1-2", "--verbose", "--gap", "3000"});
    const std::string first = sim.FirstLine();
    // Connected in this order, a is client 1 and b is client 2 in the log checked below.
    const int a = ConnectTcp(first), b = ConnectTcp(first);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // One bus: what one client writes, the other reads.
    EXPECT_EQ(Exchange(a, Framed("01 06 00 00 12 34"), 8), ToHex(Framed("01 06 00 00 12 34")));
    EXPECT_EQ(Exchange(b, Framed("01 03 00 00 00 01"), 7), ToHex(Framed("01 03 02 12 34")));
    // Both ask before either reads: each answer comes back where its request came from.
    const Bytes to_two = Framed("02 03 00 00 00 01"), to_one = Framed("01 03 00 00 00 01");
    ASSERT_EQ(write(a, to_two.data(), to_two.size()), static_cast<ssize_t>(to_two.size()));
    ASSERT_EQ(write(b, to_one.data(), to_one.size()), static_cast<ssize_t>(to_one.size()));
    // Read in the opposite order to the writes. The two answers carry different station numbers,
    // so a mix-up of connections shows in the bytes.
    EXPECT_EQ(ToHex(ReadFor(b, 7, 2000)), ToHex(Framed("01 03 02 12 34")));
    EXPECT_EQ(ToHex(ReadFor(a, 7, 2000)), ToHex(Framed("02 03 02 00 00")));
    // Half a request from one client does not spoil the other's.
    ASSERT_EQ(write(a, to_one.data(), 3), 3);
    EXPECT_EQ(Exchange(b, to_two, 7), ToHex(Framed("02 03 02 00 00")));
    // The remaining five bytes complete the request begun before, well within the gap of 3000 ms.
    // A receive buffer shared by the clients would have mixed it with b's request.
    EXPECT_EQ(Exchange(a, Bytes(to_one.begin() + 3, to_one.end()), 7), ToHex(Framed("01 03 02 12 34")));
    close(a);
    EXPECT_EQ(Exchange(b, to_one, 7), ToHex(Framed("01 03 02 12 34"))) << "after the other one left";
    const int c = ConnectTcp(first);
    EXPECT_EQ(Exchange(c, to_two, 7), ToHex(Framed("02 03 02 00 00"))) << "a third one, later";
    close(b);
    close(c);
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(3000), 0);
    const std::string log = sim.Rest(2);
    EXPECT_NE(log.find("client 1 -- connected from 127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("client 2 rx 01 03 00 00 00 01"), std::string::npos) << log;
    EXPECT_NE(log.find("client 1 -- left"), std::string::npos) << log;
    // The place of client 1 was free again, but the numbers go on.
    EXPECT_NE(log.find("client 3 -- connected"), std::string::npos) << log;
}

TEST(EndToEnd, TcpRefusesTheClientPastSixtyFourWithAMessage)
{
    Sim sim({"--tcp-listen", "0"});
    const std::string first = sim.FirstLine();
    const Bytes request = Framed("01 03 00 00 00 01");
    const std::string answer = ToHex(Framed("01 03 02 00 00"));
    std::vector<int> clients;
    // Fills the simulator up to its limit, so that the next client is number 65.
    for (int i = 0; i < 64; ++i) {
        clients.push_back(ConnectTcp(first));
        ASSERT_GE(clients.back(), 0) << i;
        // Each one answered: the simulator has taken it before the next comes.
        ASSERT_EQ(Exchange(clients.back(), request, 7), answer) << i;
    }
    const int refused = ConnectTcp(first);
    ASSERT_GE(refused, 0) << "the kernel takes the connection";
    Bytes buf(1);
    pollfd p{refused, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    // A result of 0 is the end of the stream: the simulator closed the connection without sending
    // a byte.
    EXPECT_EQ(read(refused, buf.data(), 1), 0) << "closed at once";
    close(refused);
    EXPECT_EQ(Exchange(clients.front(), request, 7), answer) << "the others are still served";
    close(clients[5]);
    // The simulator has to see the close before it counts the new client, or this one would be the
    // 65th again.
    clients[5] = ConnectTcp(first);
    EXPECT_EQ(Exchange(clients[5], request, 7), answer) << "a place came free";
    for (int fd : clients)
        close(fd);
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(3000), 0);
    EXPECT_NE(sim.Rest(2).find("mbsim: refused the client at 127.0.0.1:"), std::string::npos);
}

// The seconds of the first verbose line that starts with `what` after the
// time stamp, or -1.
double LoggedAt(const std::string& log, const std::string& what)
{
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        // A line looks like "[0.123] rx 01 03 ...": the text after "] " must begin with what is
        // searched for, and the number between the brackets is returned.
        const size_t close = line.find("] ");
        if (line.size() > 1 && line[0] == '[' && close != std::string::npos &&
            line.compare(close + 2, what.size(), what) == 0)
            return std::stod(line.substr(1, close - 1));
    }
    return -1;
}

TEST(EndToEnd, VerboseStampsAnAnswerWhenItLeaves)
{
    Sim sim({"--fault", "1:delay:400", "--verbose"});
    const int fd = OpenPty(sim.FirstLine());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, Framed("01 03 00 00 00 01"), 7), ToHex(Framed("01 03 02 00 00")));
    close(fd);
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(3000), 0);
    const std::string log = sim.Rest(2);
    const double rx = LoggedAt(log, "rx 01 03"), tx = LoggedAt(log, "tx 01 03 02 00 00");
    ASSERT_GE(rx, 0) << log;
    ASSERT_GE(tx, 0) << log;
    // The delay is 400 ms; the missing millisecond leaves room for the rounding of the two stamps.
    EXPECT_GE(tx - rx, 0.399) << log;
}

TEST(EndToEnd, EchoSendsTheMastersBytesBackFirstSometimesSpoilt)
{
    // Every third echo is spoilt and every fourth answer delayed, so the five requests below meet
    // each of these once.
    Sim sim({"--echo", "corrupt:3", "--fault", "1:delay:300@4"});
    const int fd = OpenPty(sim.FirstLine());
    ASSERT_GE(fd, 0);
    const Bytes request = Framed("01 03 00 00 00 01");
    const std::string echo = ToHex(request), answer = ToHex(Framed("01 03 02 00 00"));
    Bytes spoilt = request;
    // One flipped bit in the first byte. The request itself arrived whole, so the answer behind
    // the spoilt echo is the good one.
    spoilt[0] ^= 0x01;
    // 8 bytes of echo and 7 of answer.
    EXPECT_EQ(Exchange(fd, request, 15), echo + " " + answer);
    EXPECT_EQ(Exchange(fd, request, 15), echo + " " + answer);
    EXPECT_EQ(Exchange(fd, request, 15), ToHex(spoilt) + " " + answer) << "the third echo";
    // The fourth answer is late: the fifth request's echo overtakes it, as on a wire.
    EXPECT_EQ(Exchange(fd, request, 8), echo);
    // The fifth echo comes at once, then the fourth answer after its 300 ms and the fifth behind
    // it: 8 + 7 + 7 bytes.
    EXPECT_EQ(Exchange(fd, request, 8 + 7 + 7, 2000), echo + " " + answer + " " + answer);
    close(fd);
}

TEST(EndToEnd, EchoOnTcp)
{
    Sim sim({"--tcp-listen", "0", "--echo"});
    const int fd = ConnectTcp(sim.FirstLine());
    ASSERT_GE(fd, 0);
    const Bytes request = Framed("01 06 00 01 00 05");
    // The answer to a write of one register repeats the request, so echo and answer are the same
    // eight bytes twice.
    EXPECT_EQ(Exchange(fd, request, 16), ToHex(request) + " " + ToHex(request));
    EXPECT_EQ(Exchange(fd, Hex("01 03 00 00 00 01 84 0B"), 9, 200), "01 03 00 00 00 01 84 0B")
        << "a bad CRC: the echo, and no answer";
    // A write of one register to a station that is not there: the echo alone,
    // byte for byte the answer the station would have sent.
    const Bytes absent = Framed("09 06 00 01 00 05");
    // Sixteen bytes are asked for and eight come: the timeout shows that no answer follows.
    EXPECT_EQ(Exchange(fd, absent, 16, 300), ToHex(absent));
    close(fd);
}

// Two-wire adapters echo whatever the master sends, whoever is on the bus.
TEST(EndToEnd, EchoOfAWriteToAnAbsentStationOnAPty)
{
    Sim sim({"--station", "1", "--echo"});
    const int fd = OpenPty(sim.FirstLine());
    ASSERT_GE(fd, 0);
    // Both single writes, of a coil and of a register, since for these the echo cannot be told
    // from a true answer.
    for (const char* write : {"09 05 00 03 FF 00", "09 06 00 0A 04 D2"}) {
        const Bytes request = Framed(write);
        EXPECT_EQ(Exchange(fd, request, 16, 300), ToHex(request)) << write << ": the echo, and nothing else";
    }
    close(fd);
}

// The answer twice: right behind it in one go, or later as a frame of its own.
TEST(EndToEnd, RepeatedAnswersOnAPtyAndOnTcp)
{
    const Bytes request = Framed("01 03 00 00 00 01");
    const std::string answer = ToHex(Framed("01 03 02 12 34"));
    for (const bool tcp : {false, true}) {
        std::vector<std::string> args = {"--set",      "1:hr:0=0x1234", "--fault",
                                         "1:repeat@2", "--fault",       "1:repeat:300@3"};
        if (tcp)
            args.insert(args.end(), {"--tcp-listen", "0"});
        Sim sim(args);
        const std::string first = sim.FirstLine();
        const int fd = tcp ? ConnectTcp(first) : OpenPty(first);
        ASSERT_GE(fd, 0) << first;
        // Fourteen bytes are asked for, so a second copy would be seen; the read ends after 300 ms
        // with seven.
        EXPECT_EQ(Exchange(fd, request, 14, 300), answer) << "request 1: once";
        EXPECT_EQ(Exchange(fd, request, 14), answer + " " + answer) << "request 2: twice";
        const int64_t sent = NowMs();
        EXPECT_EQ(Exchange(fd, request, 7), answer);
        EXPECT_EQ(ToHex(ReadFor(fd, 7, 2000)), answer) << "request 3: again, later";
        // The copy is due 300 ms after the answer; 250 leaves a margin for timers.
        EXPECT_GE(NowMs() - sent, 250);
        close(fd);
    }
}

// The line of the --stats table for `station`, or "".
std::string StatsLine(const std::string& stats, long station)
{
    // Gives the line as text, for the columns behind the numbers: the busy model and the count of
    // drops.
    std::istringstream lines(stats);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        long first = -1;
        if (words >> first && first == station)
            return line;
    }
    return "";
}

// A request that comes while the station's answer is still pending: kept
// and answered after it, or ignored. The next request's answer tells which,
// without waiting for a silence.
TEST(EndToEnd, AStationQueuesOrDropsWhileItsAnswerIsPending)
{
    const Bytes read0 = Framed("01 03 00 00 00 01"), read1 = Framed("01 03 00 01 00 01"),
                read2 = Framed("01 03 00 02 00 01");
    const std::string a0 = ToHex(Framed("01 03 02 00 11")), a1 = ToHex(Framed("01 03 02 00 22")),
                      a2 = ToHex(Framed("01 03 02 00 33"));
    for (const bool tcp : {false, true}) {
        for (const char* model : {"queue", "drop"}) {
            // The delay is picked by function, address and count, so it holds back the first read
            // alone and the later ones are answered without a wait of their own.
            std::vector<std::string> args = {
                "--set",  "1:hr:0=0x11,0x22,0x33",   "--fault",   "1:delay:300:fn=3:addr=0:only=1",
                "--busy", std::string("1:") + model, "--verbose", "--stats"};
            if (tcp)
                args.insert(args.end(), {"--tcp-listen", "0"});
            Sim sim(args);
            const std::string first = sim.FirstLine();
            const int fd = tcp ? ConnectTcp(first) : OpenPty(first);
            ASSERT_GE(fd, 0) << first;
            // Both requests go out in one write, so the second arrives while the first answer
            // still has most of its 300 ms to go.
            Bytes both = read0;
            both.insert(both.end(), read1.begin(), read1.end());
            ASSERT_EQ(write(fd, both.data(), both.size()), static_cast<ssize_t>(both.size()));
            const bool queue = std::string(model) == "queue";
            EXPECT_EQ(ToHex(ReadFor(fd, 7, 2000)), a0) << model << (tcp ? " tcp" : " pty");
            if (queue) {
                EXPECT_EQ(ToHex(ReadFor(fd, 7, 2000)), a1) << "after the pending one";
            }
            // If the second request had left anything more on the line, those bytes would come
            // first and the comparison would fail.
            EXPECT_EQ(Exchange(fd, read2, 7), a2) << model << ": nothing else came before it";
            close(fd);
            sim.Signal(SIGTERM);
            EXPECT_EQ(sim.Wait(3000), 0);
            const std::string stats = StatsLine(sim.Rest(1), 1);
            // A dropped request still counts as a request: 3 in both models, with 3 answers or 2.
            // The delayed one is the faulted one.
            EXPECT_EQ(StatsRow(stats, 1), (std::vector<long>{1, 3, queue ? 3 : 2, 0, 1, 0, 0})) << stats;
            EXPECT_NE(stats.find(queue ? "  queue        0" : "   drop        1"), std::string::npos) << stats;
            const std::string log = sim.Rest(2);
            // The moment in the log differs from run to run, so the text is matched up to "0."
            // alone.
            EXPECT_NE(log.find(queue ? "(station 1, function 03: queued behind its answer until 0."
                                     : "(station 1, function 03: dropped: busy until 0."),
                      std::string::npos)
                << log;
        }
    }
}

// A foreign byte equal to the station's address 5 ms after each read, before
// its late answer; a write whose answer is lost; a function the station does
// not hear. Each shows in the bytes that come before the next answer.
TEST(EndToEnd, StrayBytesLostAnswersAndDeafStationsOnAPtyAndTcp)
{
    for (const bool tcp : {false, true}) {
        std::vector<std::string> args = {"--set",    "1:hr:0=0x11",
                                         "--fault",  "1:stray:5:fn=3",
                                         "--fault",  "1:delay:200:fn=3",
                                         "--fault",  "1:lost-answer:fn=6:only=1",
                                         "--deaf",   "1:4",
                                         "--verbose"};
        if (tcp)
            args.insert(args.end(), {"--tcp-listen", "0"});
        Sim sim(args);
        const std::string first = sim.FirstLine();
        const int fd = tcp ? ConnectTcp(first) : OpenPty(first);
        ASSERT_GE(fd, 0) << first;
        const std::string where = tcp ? "tcp" : "pty";
        // One stray byte after 5 ms, then the seven bytes of the answer after 200.
        EXPECT_EQ(Exchange(fd, Framed("01 03 00 00 00 01"), 8), "01 " + ToHex(Framed("01 03 02 00 11"))) << where;
        const Bytes write = Framed("01 06 00 01 00 2A"), deaf = Framed("01 04 00 00 00 01");
        // The local variable of the same name hides the system call, hence the "::".
        ASSERT_EQ(::write(fd, write.data(), write.size()), static_cast<ssize_t>(write.size()));
        ASSERT_EQ(::write(fd, deaf.data(), deaf.size()), static_cast<ssize_t>(deaf.size()));
        // Neither request before this one is answered, so the first byte to arrive is the stray
        // one of this read. The 2A in the answer shows that the write took effect.
        EXPECT_EQ(Exchange(fd, Framed("01 03 00 01 00 01"), 8), "01 " + ToHex(Framed("01 03 02 00 2A")))
            << where << ": the write is made, its answer and the deaf read's are not sent";
        close(fd);
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(3000), 0);
        const std::string log = sim.Rest(2);
        EXPECT_NE(log.find("stray 01"), std::string::npos) << log;
        EXPECT_NE(log.find("-- lost 01 06 00 01 00 2A"), std::string::npos) << log;
        EXPECT_NE(log.find("(station 1, function 04: deaf to it: no answer)"), std::string::npos) << log;
    }
}

// As libmodbus's own slave refuses 127 registers: after its sleep, having
// dropped the request that came meanwhile.
TEST(EndToEnd, ALateRefusalFlushesOnAPtyAndTcp)
{
    for (const bool tcp : {false, true}) {
        std::vector<std::string> args = {"--fault", "1:refuse-late:300", "--stats"};
        if (tcp)
            args.insert(args.end(), {"--tcp-listen", "0"});
        Sim sim(args);
        const std::string first = sim.FirstLine();
        const int fd = tcp ? ConnectTcp(first) : OpenPty(first);
        ASSERT_GE(fd, 0) << first;
        // 0x7F = 127 registers is over the limit for a read; 0x7D = 125 is the most a master may
        // ask for.
        const Bytes too_many = Framed("01 03 00 00 00 7F"), chunk = Framed("01 03 00 00 00 7D");
        const int64_t sent = NowMs();
        ASSERT_EQ(write(fd, too_many.data(), too_many.size()), static_cast<ssize_t>(too_many.size()));
        // Sent right behind the first, so it falls into the 300 ms of sleep and is flushed.
        ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        EXPECT_EQ(ToHex(ReadFor(fd, 5, 2000)), ToHex(Framed("01 83 03"))) << (tcp ? "tcp" : "pty");
        EXPECT_GE(NowMs() - sent, 290);
        // 250 data bytes and five around them are 255, which as spaced hex make 255 * 3 - 1 = 764
        // characters.
        EXPECT_EQ(Exchange(fd, chunk, 5 + 250).size(), (5u + 250) * 3 - 1) << "the chunk again: answered";
        close(fd);
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(3000), 0);
        const std::string stats = StatsLine(sim.Rest(1), 1);
        // Three requests, the flushed one included, and two answers, of which one is the refusal.
        EXPECT_EQ(StatsRow(stats, 1), (std::vector<long>{1, 3, 2, 1, 1, 0, 0})) << stats;
        EXPECT_NE(stats.find("  queue        1"), std::string::npos) << "the chunk sent meanwhile: " << stats;
    }
}

// A foreign byte every few ms to every master, never inside an answer.
TEST(EndToEnd, ChatterReachesEveryMasterBetweenFrames)
{
    const Bytes request = Framed("01 03 00 00 00 01");
    const std::string answer = ToHex(Framed("01 03 02 12 34"));
    {
        Sim sim({"--set", "1:hr:0=0x1234", "--chatter", "20:0xA5", "--pace", "--baud", "1200"});
        const int fd = OpenPty(sim.FirstLine());
        ASSERT_GE(fd, 0);
        // Nothing has been sent yet: the bytes come without a request.
        const Bytes heard = ReadFor(fd, 4, 2000);
        EXPECT_EQ(ToHex(heard), "A5 A5 A5 A5");
        // At 1200 baud the answer takes 58 ms, time for two foreign bytes: they
        // wait for its end.
        ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        // In 400 ms some twenty foreign bytes and the seven of the answer can come, fewer than 40,
        // so the read runs to its deadline and holds the whole answer.
        std::string got = ToHex(ReadFor(fd, 40, 400));
        const size_t at = got.find("01 03");
        ASSERT_NE(at, std::string::npos) << got;
        // Compared from its first two bytes on as one piece, so an A5 inside the answer would fail
        // it.
        EXPECT_EQ(got.substr(at, answer.size()), answer) << got;
        close(fd);
    }
    Sim sim({"--tcp-listen", "0", "--chatter", "20"});
    const std::string first = sim.FirstLine();
    const int a = ConnectTcp(first), b = ConnectTcp(first);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Without a byte given, 00 is sent.
    EXPECT_EQ(ToHex(ReadFor(a, 3, 2000)), "00 00 00");
    EXPECT_EQ(ToHex(ReadFor(b, 3, 2000)), "00 00 00") << "every client hears it";
    close(a);
    close(b);
}

// Windows of the run's time, with real time: short, with wide margins.
TEST(EndToEnd, AStationOffForAWhileOnAPty)
{
    Sim sim({"--station", "1", "--set", "1:hr:0=5", "--fault", "1:off:0ms-1500ms", "--stats"});
    const std::string first = sim.FirstLine();
    const int64_t start = NowMs();
    const int fd = OpenPty(first);
    ASSERT_GE(fd, 0) << first;
    EXPECT_EQ(Exchange(fd, Framed("01 06 00 00 00 09"), 1, 200), "") << "off: no answer";
    // 300 ms past the end of the window, so that a late timer does not land inside it.
    SleepUntil(start + 1800);
    EXPECT_EQ(Exchange(fd, Framed("01 03 00 00 00 01"), 7), ToHex(Framed("01 03 02 00 05"))) << "on, write not made";
    close(fd);
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(3000), 0);
    // The write while off counts as a request and as faulted, though it had no effect and no
    // answer.
    EXPECT_EQ(StatsRow(sim.Rest(1), 1), (std::vector<long>{1, 2, 1, 0, 1, 0, 0}));
}

TEST(EndToEnd, AFaultOnlyInItsWindowOnTcp)
{
    // "@2" hits every second request, and the window limits it further: both have to hold.
    Sim sim({"--tcp-listen", "0", "--fault", "1:bad-crc:during=0ms-1500ms@2"});
    const std::string first = sim.FirstLine();
    const int64_t start = NowMs();
    const int fd = ConnectTcp(first);
    ASSERT_GE(fd, 0) << first;
    const Bytes request = Framed("01 03 00 00 00 01");
    const std::string good = ToHex(Framed("01 03 02 00 00"));
    EXPECT_EQ(Exchange(fd, request, 7), good);
    // The good frame ends in B8 44; B8 inverted is 47.
    EXPECT_EQ(Exchange(fd, request, 7), "01 03 02 00 00 47 44") << "request 2: the first CRC byte inverted";
    SleepUntil(start + 1800);
    EXPECT_EQ(Exchange(fd, request, 7), good);
    // An even request, which "@2" would spoil if the window were still open. The odd one before it
    // proves nothing alone.
    EXPECT_EQ(Exchange(fd, request, 7), good) << "request 4, after the window";
    close(fd);
}

// Which of 32 answers come with a bad CRC, in one run with this seed.
std::string SpoiltAnswers(const char* seed)
{
    // A new process for each call, so the chance sequence starts from the seed each time.
    Sim sim({"--tcp-listen", "0", "--fault", "1:bad-crc%50", "--seed", seed});
    const int fd = ConnectTcp(sim.FirstLine());
    std::string pattern;
    const std::string good = ToHex(Framed("01 03 02 00 00"));
    // One character for each answer, '.' for good and 'x' for spoilt, so that two runs compare as
    // two strings.
    for (int i = 0; i < 32; ++i)
        pattern += Exchange(fd, Framed("01 03 00 00 00 01"), 7) == good ? '.' : 'x';
    close(fd);
    return pattern;
}

TEST(EndToEnd, AChanceFaultRepeatsWithItsSeedOnTcp)
{
    const std::string first = SpoiltAnswers("9");
    // Both kinds must occur, or equal patterns would prove nothing about the seed.
    EXPECT_NE(first.find('x'), std::string::npos) << first;
    EXPECT_NE(first.find('.'), std::string::npos) << first;
    EXPECT_EQ(SpoiltAnswers("9"), first);
    EXPECT_NE(SpoiltAnswers("10"), first);
}

// A bench peer: values, faults and stations switched while masters run, on
// a pty and over TCP, from a control socket and from standard input.
TEST(EndToEnd, ControlWhileRunningOnAPtyAndOverTcp)
{
    for (const bool tcp : {false, true}) {
        // The same path serves both passes; the second can create its socket because the first has
        // removed its own.
        const std::string path = "/tmp/mbsim-control-" + std::to_string(getpid());
        std::vector<std::string> args = {"--station", "1-2", "--set", "1:hr:0=7", "--control", path};
        if (tcp)
            args.insert(args.end(), {"--tcp-listen", "0"});
        Sim sim(args);
        const std::string first = sim.FirstLine();
        const int line = tcp ? ConnectTcp(first) : OpenPty(first);
        ASSERT_GE(line, 0) << first;
        const int control = ConnectControl(path);
        ASSERT_GE(control, 0);
        const Bytes read = Framed("01 03 00 00 00 02");
        EXPECT_EQ(Exchange(line, read, 9), ToHex(Framed("01 03 04 00 07 00 00")));
        EXPECT_EQ(Control(control, "set 1:hr:0=s32:-2"), "ok\n");
        // -2 as a signed 32-bit value is FF FF FF FE and fills registers 0 and 1.
        EXPECT_EQ(Exchange(line, read, 9), ToHex(Framed("01 03 04 FF FF FF FE")));
        EXPECT_EQ(Control(control, "fault 1:exception:6"), "ok\n");
        EXPECT_EQ(Exchange(line, read, 5), ToHex(Framed("01 83 06")));
        EXPECT_EQ(Control(control, "clear 1"), "ok\n");
        EXPECT_EQ(Control(control, "off 1"), "ok\n");
        EXPECT_EQ(Exchange(line, read, 1, 200), "") << "switched off";
        EXPECT_EQ(Control(control, "on 1"), "ok\n");
        EXPECT_EQ(Exchange(line, Framed("01 06 00 05 00 2A"), 8), ToHex(Framed("01 06 00 05 00 2A")));
        EXPECT_EQ(Control(control, "get 1:hr:5"), "1:hr:5 = 42\nok\n") << "what the master wrote";
        // A second connection at once, and one after the first has gone.
        const int other = ConnectControl(path);
        EXPECT_EQ(Control(other, "bogus"), "error: unknown command 'bogus' (try help)\n");
        close(control);
        const int later = ConnectControl(path);
        EXPECT_EQ(Control(later, "get 1:hr:5"), "1:hr:5 = 42\nok\n");
        // A last command without its newline is run once the sender closes its end.
        const char last[] = "get 1:hr:5";
        // The size less one leaves out the terminating zero, which would otherwise be sent as part
        // of the command.
        EXPECT_EQ(write(later, last, sizeof last - 1), static_cast<ssize_t>(sizeof last - 1));
        // Closes the sending direction alone; the answer can still come back on the same socket.
        shutdown(later, SHUT_WR);
        EXPECT_EQ(ReadAnswer(later), "1:hr:5 = 42\nok\n");
        close(other);
        close(later);
        close(line);
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(3000), 0);
        struct stat st { };
        EXPECT_NE(lstat(path.c_str(), &st), 0) << "the socket is removed at exit";
    }

    // With "-" the commands come from standard input, and their answers share standard output with
    // the first line, which must be read before them.
    Sim from_stdin({"--station", "3", "--control", "-", "--tcp-listen", "0"}, true);
    const int fd = ConnectTcp(from_stdin.FirstLine());
    ASSERT_GE(fd, 0);
    // Two commands in one write still give two separate answers, in order.
    from_stdin.Send("set 3:hr:1=string:Hi\nfault 3:bad-crc\n");
    EXPECT_EQ(from_stdin.Answer(), "ok\n");
    EXPECT_EQ(from_stdin.Answer(), "ok\n");
    // H=48 i=69; the first CRC byte inverted.
    const Bytes good = Framed("03 03 02 48 69");
    Bytes spoilt = good;
    // Index 5 is the first CRC byte, behind the three leading bytes and the two of data.
    spoilt[5] ^= 0xFF;
    EXPECT_EQ(Exchange(fd, Framed("03 03 00 01 00 01"), 7), ToHex(spoilt));
    from_stdin.Send("dump\n");
    // "Hi" is 0x48 and 0x69 in one register: 0x4869 = 18537.
    EXPECT_NE(from_stdin.Answer().find("\nset 3:hr:1=18537\nfault 3:bad-crc\nok\n"), std::string::npos);
    from_stdin.Send("get 3:hr:1"); // the last command, without its newline
    from_stdin.CloseStdin();       // commands end; the bus runs on
    EXPECT_EQ(from_stdin.Answer(), "3:hr:1 = 18537\nok\n");
    // The fault set from standard input outlives the input's end.
    EXPECT_EQ(Exchange(fd, Framed("03 03 00 01 00 01"), 7), ToHex(spoilt));
    close(fd);
}

TEST(EndToEnd, ControlSocketRefusedWhereAFileIs)
{
    const std::string file = "/tmp/mbsim-not-a-socket-" + std::to_string(getpid());
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    Sim sim({"--control", file});
    // Ends with code 2 by itself, before serving; no signal is sent.
    EXPECT_EQ(sim.Wait(3000), 2);
    EXPECT_NE(sim.Rest(2).find("mbsim: --control " + file + " exists and is not a socket"), std::string::npos);
    unlink(file.c_str());
}

// Sets the line on the master's side of the pty as a master does.
void SetLine(int fd, speed_t speed, tcflag_t flags)
{
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    // Parity and stop bits are cleared first, so each call states the whole setting: flags of 0
    // mean no parity and one stop bit, whatever was set before.
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSTOPB);
    t.c_cflag |= flags;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
}

TEST(EndToEnd, StrictLineAnswersOnlyAtTheBussSettings)
{
    Sim sim({"--station", "1-2", "--set", "1:hr:0=5", "--fault", "2:silent", "--baud", "19200", "--parity", "O",
             "--strict-line", "--verbose", "--stats"});
    const int fd = OpenPty(sim.FirstLine());
    ASSERT_GE(fd, 0);
    const Bytes read = Framed("01 03 00 00 00 01");
    const std::string answer = ToHex(Framed("01 03 02 00 05"));
    // No station, no function code a master asks for, follows any of these bytes.
    const std::string noise = "F8 00 FE 80 E0 FF F8 00";
    SetLine(fd, B19200, PARENB | PARODD);
    // The bus's own settings first: it shows that the station answers at all before the silence
    // and noise below are judged.
    EXPECT_EQ(Exchange(fd, read, 7), answer);
    SetLine(fd, B9600, PARENB | PARODD);
    EXPECT_EQ(Exchange(fd, read, 8), noise) << "another rate";
    SetLine(fd, B19200, 0);
    EXPECT_EQ(Exchange(fd, read, 8), noise) << "no parity";
    SetLine(fd, B19200, PARENB | PARODD | CSTOPB);
    EXPECT_EQ(Exchange(fd, read, 8), noise) << "two stop bits";
    // Still at two stop bits. The noise stands for an answer that would have been sent, and this
    // station sends none.
    EXPECT_EQ(Exchange(fd, Framed("02 03 00 00 00 01"), 1, 200), "") << "a silent station stays silent too";
    SetLine(fd, B19200, PARENB | PARODD);
    EXPECT_EQ(Exchange(fd, Framed("01 06 00 00 00 09"), 8), ToHex(Framed("01 06 00 00 00 09")));
    SetLine(fd, B9600, PARENB | PARODD);
    EXPECT_EQ(Exchange(fd, Framed("01 06 00 00 00 03"), 8), noise) << "a write not understood is not made";
    SetLine(fd, B19200, PARENB | PARODD);
    // Reads 9, from the write at the right settings, and not the 3 sent at 9600.
    EXPECT_EQ(Exchange(fd, read, 7), ToHex(Framed("01 03 02 00 09")));
    close(fd);
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(3000), 0);
    // Three frames came at the bus's settings: two reads and one write. The five others are three
    // reads, the one to station 2 and the write of 3.
    EXPECT_NE(sim.Rest(1).find("bus: frames 3, bad CRC 0, garbage bytes 0, for other stations 0, at other line "
                               "settings 5"),
              std::string::npos);
    const std::string log = sim.Rest(2);
    EXPECT_NE(log.find("rx 01 03 00 00 00 01 84 0A  (station 1, function 03: sent at 9600 8O1, the bus is 19200 8O1: "
                       "no station decodes it, and its station's answer decodes as noise)"),
              std::string::npos)
        << log;
    // A master with no parity is named as "N or E", since a pty does not tell the two apart.
    EXPECT_NE(log.find("sent at 19200 8N1/8E1, the bus is 19200 8O1"), std::string::npos) << log;

    // A TCP connection has no line settings to compare, so the option is refused at the start.
    Sim tcp({"--tcp-listen", "0", "--strict-line"});
    EXPECT_EQ(tcp.Wait(3000), 2);
    EXPECT_NE(tcp.Rest(2).find("mbsim: --strict-line compares the settings a master sets on mbsim's pty"),
              std::string::npos);
}

TEST(EndToEnd, VersionNamesTheBuild)
{
    Sim sim({"--version"});
    // Ends by itself without opening a line; the output read below is complete.
    EXPECT_EQ(sim.Wait(3000), 0);
    const std::string out = sim.Rest(1);
    EXPECT_EQ(out.rfind("mbsim ", 0), 0u) << out;
    EXPECT_NE(out.find(" (build-id "), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
}

TEST(EndToEnd, BadOptionsExitWithAMessage)
{
    Sim sim({"--station", "1", "--fault", "1:sometimes"});
    // Code 2, as for the other options refused at the start, with the reason on standard error.
    EXPECT_EQ(sim.Wait(3000), 2);
    EXPECT_NE(sim.Rest(2).find("mbsim: unknown fault kind 'sometimes'"), std::string::npos);
}

} // namespace
} // namespace mbsim_test

// The Ethernet variant against a TCP peer that hangs up in the middle of an
// answer: the driver counts what it saw, fails without hanging, fails cleanly
// on the dead and on the closed socket, and works again once the host opens
// the link anew. A closed link sends nothing, not even on the connection of
// another link that got its old socket number; and a host without standard
// input closes its connections for real.
#include "bus_host.h"
#include "sim_process.h"

#include <bus.h>
#include <framer.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace robust {
namespace {

constexpr int kPeerWaitMs = 5000; // bounds every wait of the peer

// Station 1 of mbsim's bus behind a listener. The first connection gets
// `cut` bytes of its first answer and is closed; later ones are served in full.
class HangingUpPeer {
public:
    explicit HangingUpPeer(size_t cut) : cut_(cut)
    {
        bus_.Add(1).Set(mbsim::Area::Holding, 0, {0x1111, 0x2222});
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 2) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            return;
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HangingUpPeer()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        close(listener_);
    }
    std::string Where() const { return "127.0.0.1:" + std::to_string(port_); }
    int Connections() const { return connections_; }

private:
    static bool Readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 20) > 0;
    }

    void Serve()
    {
        for (int waited = 0; !stop_ && waited < kPeerWaitMs; waited += 20) {
            if (!Readable(listener_)) {
                continue;
            }
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            ++connections_;
            Answer(fd, connections_ == 1);
            close(fd);
            waited = 0;
        }
    }

    // Answers requests until the master closes, or hangs up mid-answer.
    void Answer(int fd, bool hangUp)
    {
        std::vector<uint8_t> pending;
        for (int waited = 0; !stop_ && waited < kPeerWaitMs;) {
            if (!Readable(fd)) {
                waited += 20;
                continue;
            }
            uint8_t buf[256];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) {
                return;
            }
            pending.insert(pending.end(), buf, buf + n);
            const int length = mbsim::RequestLength(pending.data(), pending.size());
            if (length <= 0 || pending.size() < static_cast<size_t>(length)) {
                continue;
            }
            std::vector<uint8_t> frame(pending.begin(), pending.begin() + length);
            pending.erase(pending.begin(), pending.begin() + length);
            for (mbsim::Answer& a : bus_.Handle(frame).send) {
                const size_t size = hangUp ? std::min(cut_, a.bytes.size()) : a.bytes.size();
                if (write(fd, a.bytes.data(), size) != static_cast<ssize_t>(size) || hangUp) {
                    return;
                }
            }
        }
    }

    size_t cut_;
    mbsim::Bus bus_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

struct Expect {
    int32_t result;
    Counters delta; // LastAnswerMs left at 0
    uint16_t lamp;
};

// A read that fails and marks the station, or one that succeeds and clears it.
Expect Fails(const Counters& delta)
{
    return Expect{0, delta, 1};
}

Expect Succeeds(const Counters& delta)
{
    return Expect{1, delta, 0};
}

Counters Delta(std::initializer_list<std::pair<Counter, uint16_t>> entries)
{
    Counters c{};
    for (const auto& e : entries) {
        c[e.first] = e.second;
    }
    return c;
}

void ReadAndCheck(BusHost& host, const Expect& e)
{
    const uint64_t packed = host.Tag("1@4:0");
    Counters before{};
    Counters after{};
    ASSERT_TRUE(host.ReadCounters(before));
    uint16_t values[2] = {0xEEEE, 0xEEEE};
    EXPECT_EQ(host.Read(packed, values, 2), e.result);
    ASSERT_TRUE(host.ReadCounters(after));
    Counters delta{};
    for (size_t k = 0; k < delta.size(); ++k) {
        delta[k] = static_cast<uint16_t>(after[k] - before[k]);
    }
    delta[kLastAnswerMs] = 0;
    EXPECT_EQ(delta, e.delta) << "TxCount WriteFail NoEcho NoAnswer ShortAnswer BadAnswer - EchoReadFail";
    EXPECT_EQ(host.Lamp(1), e.lamp);
    EXPECT_EQ(host.FaultBit(1), e.lamp);
    if (e.result == 1) {
        EXPECT_EQ(values[0], 0x1111);
        EXPECT_EQ(values[1], 0x2222);
    }
}

TEST(TcpPeer, ClosingMidFrameIsCountedAndAReopenedLinkWorks)
{
    // A host writing to a socket its peer reset must not die of SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    HangingUpPeer peer(4); // station, function, byte count, one data byte
    HostSettings settings;
    settings.protocol = "ModBus RTU Slave(ETH)";
    settings.tcp = peer.Where();
    BusHost host;
    std::string error;
    ASSERT_TRUE(host.Start(MBRTU_LIBRARY, settings, error)) << error;

    {
        SCOPED_TRACE("the peer hangs up after 4 bytes: a short answer, then nothing behind the resend");
        ReadAndCheck(host, Fails(Delta({{kTxCount, 2}, {kShortAnswer, 1}, {kNoEcho, 1}, {kEchoReadFail, 1}})));
    }
    {
        SCOPED_TRACE("the reset socket refuses the write");
        ReadAndCheck(host, Fails(Delta({{kTxCount, 1}, {kWriteFail, 1}})));
    }
    EXPECT_EQ(host.Close(), 1);
    {
        SCOPED_TRACE("the closed link: nothing is sent, nothing counted, the station fails");
        ReadAndCheck(host, Fails(Delta({})));
    }
    ASSERT_EQ(host.Open(), 1);
    {
        // What the station owed stays owed on the new connection (behind a
        // device server the line outlives it): a settling read goes first.
        SCOPED_TRACE("opened again");
        ReadAndCheck(host, Succeeds(Delta({{kTxCount, 2}})));
    }
    EXPECT_EQ(peer.Connections(), 2);
}

// mbsim serving station 1 over TCP, holding `value` at holding register 7.
bool StartStation(SimProcess& sim, uint16_t value, std::string& error)
{
    return sim.Start(MBSIM_PATH,
                     {"--station", "1", "--tcp-listen", "0", "--set", "1:hr:7=" + std::to_string(value), "--stats"},
                     error);
}

HostSettings EthernetTo(const SimProcess& sim)
{
    HostSettings settings;
    settings.protocol = "ModBus RTU Slave(ETH)";
    settings.tcp = sim.Where();
    settings.timeoutMs = 300;
    return settings;
}

uint32_t RequestsOfStation1(const std::string& statsText)
{
    SimStats stats;
    if (!ParseSimStats(statsText, stats) || stats.stations.count(1) == 0) {
        ADD_FAILURE() << "no statistics in: " << statsText;
        return 0;
    }
    return stats.stations.at(1).requests;
}

TEST(TcpLinks, AClosedLinkSendsNothingOnTheLinkThatGotItsSocketNumber)
{
    SimProcess simA;
    SimProcess simB;
    std::string error;
    ASSERT_TRUE(StartStation(simA, 0xAAAA, error)) << error;
    ASSERT_TRUE(StartStation(simB, 0xBBBB, error)) << error;
    BusHost a;
    ASSERT_TRUE(a.Start(MBRTU_LIBRARY, EthernetTo(simA), error)) << error;
    const int32_t numberOfA = a.Handle();
    EXPECT_EQ(a.Close(), 1);

    BusHost b;
    ASSERT_TRUE(b.Start(MBRTU_LIBRARY, EthernetTo(simB), error)) << error;
    ASSERT_EQ(b.Handle(), numberOfA) << "the system hands A's closed number to B's socket";

    uint16_t value = 0xEEEE;
    EXPECT_EQ(a.Read(a.Tag("1@4:7"), &value, 1), 0) << "A is closed";
    EXPECT_EQ(value, 0xEEEE);
    EXPECT_EQ(a.Lamp(1), 1);
    EXPECT_EQ(a.FaultBit(1), 1);
    EXPECT_EQ(b.Read(b.Tag("1@4:7"), &value, 1), 1);
    EXPECT_EQ(value, 0xBBBB);

    std::string stats;
    EXPECT_EQ(simB.Stop(stats), 0);
    EXPECT_EQ(RequestsOfStation1(stats), 1u) << "B's station saw B's request alone";
}

// The host runs without standard input, so socket() would give descriptor 0,
// which reads as "no socket": the close would leave that connection open and
// the reopen start a second one beside it. Runs in a child; the exit code
// says where it went wrong.
TEST(TcpLinks, AHostWithoutStandardInputClosesAndReopensItsConnection)
{
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(StartStation(sim, 0x1234, error)) << error;
    EXPECT_EXIT(
        {
            ::close(0);
            BusHost host;
            std::string why;
            uint16_t value = 0;
            int code = 0;
            if (!host.Start(MBRTU_LIBRARY, EthernetTo(sim), why)) {
                code = 1;
            } else if (host.Read(host.Tag("1@4:7"), &value, 1) != 1 || value != 0x1234) {
                code = 2;
            } else {
                const int first = host.Handle();
                if (host.Close() != 1) {
                    code = 3;
                } else if (::fcntl(first, F_GETFD) != -1) {
                    code = 4; // the first connection is still open
                } else if (host.Open() != 1 || host.Read(host.Tag("1@4:7"), &value, 1) != 1 || value != 0x1234) {
                    code = 5;
                } else if (host.Handle() <= 2) {
                    code = 6;
                }
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace robust

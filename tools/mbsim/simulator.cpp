/*
 * Runs a single-threaded loop over one line or many TCP clients. Bytes read from a peer go through
 * its framer, whose events are echoed, counted or passed to the bus; the bus's outcome is planned
 * into timed writes, which wait in the peer's queue until Flush sends them. Two time bases meet
 * here: the bus, line_free_ and next_step_ count microseconds from start_, while queued writes,
 * strays and chatter use the monotonic clock, so start_ is added where one becomes the other. Each
 * round does what is due, flushes, removes clients that left, then sleeps in Wait, which also
 * reads and accepts.
 */
#include "simulator.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hex.h"
#include "turnaround.h"

namespace mbsim {
namespace {

int64_t NowMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Tells an ended or failed descriptor from a read that merely found nothing. It looks at errno, so
// no other call may come between the read and this test.
bool Lost(ssize_t n)
{
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

} // namespace

// Options, bus, line and stop flag are held by reference and must outlive the simulator. A pty or
// serial line becomes peer 0 here, while TCP peers come later through Accept.
Simulator::Simulator(const Options& options, Bus& bus, Line& line, const volatile sig_atomic_t& stop,
                     ControlChannel* control)
    : o_(options), bus_(bus), line_(line), stop_(stop), control_(control)
{
    bus_line_.baud = options.baud;
    bus_line_.parity = options.parity;
    bus_line_.stop_bits = options.stop_bits;
    timing_.pace = options.pace;
    timing_.baud = options.baud;
    timing_.bits_per_char = BitsPerChar(options);
    timing_.half_duplex = options.half_duplex;
    if (line_.io >= 0)
        peers_.push_back(std::make_unique<Peer>(line_.io, 0, GapMicros(options)));
}

Simulator::~Simulator()
{
    // Peer 0's descriptor belongs to the line, so only the clients' descriptors are closed here.
    for (const auto& peer : peers_)
        if (peer->number)
            close(peer->fd);
}

int Simulator::Run()
{
    start_ = NowMicros();
    if (o_.chatter_ms)
        next_chatter_ = start_ + o_.chatter_ms * 1000;
    while (!stop_) {
        const int64_t now = NowMicros();
        if (o_.duration_ms && now - start_ >= o_.duration_ms * 1000)
            break;
        // The last request's answer may still be queued, so the run goes on until every queue is
        // empty. Strays not yet due do not hold it up.
        if (o_.max_requests && handled_ >= o_.max_requests && Idle())
            break;
        bus_.SetElapsed(now - start_);
        next_step_ = bus_.AnimateDue();
        Chatter(now);
        for (const auto& peer : peers_)
            Strays(*peer, now);
        // A silence produces no byte to read, so the framers are asked each round whether one has
        // ended a frame. Wait wakes for their deadlines.
        for (const auto& peer : peers_) {
            std::vector<FramerEvent> events;
            peer->framer.Idle(now, events);
            Handle(*peer, events, now);
        }
        for (const auto& peer : peers_)
            if (!Flush(*peer, now))
                return 1;
        RemoveGone();
        if (!Wait())
            return 1;
    }
    return 0;
}

void Simulator::Log(const Peer* peer, const std::string& text)
{
    if (!o_.verbose)
        return;
    const std::string who = peer && peer->number ? "client " + std::to_string(peer->number) + " " : "";
    std::fprintf(stderr, "[%9.3f] %s%s\n", (NowMicros() - start_) / 1e6, who.c_str(), text.c_str());
}

void Simulator::Handle(Peer& peer, const std::vector<FramerEvent>& events, int64_t now)
{
    for (const FramerEvent& e : events) {
        // The echo is queued before the bus is asked, and for garbage and bad frames too.
        if (o_.echo)
            Echo(peer, e.bytes, now);
        switch (e.kind) {
        case FramerEvent::Garbage:
            bus_.CountGarbage(e.bytes.size());
            Log(&peer, "-- dropped " + std::to_string(e.bytes.size()) + " bytes: " + Hex(e.bytes));
            break;
        case FramerEvent::BadCrc:
            bus_.CountBadCrc(e.bytes);
            Log(&peer, "rx " + Hex(e.bytes) + "  (bad CRC, no answer)");
            break;
        case FramerEvent::Frame:
            Serve(peer, e, now);
            break;
        }
    }
}

void Simulator::Serve(Peer& peer, const FramerEvent& frame, int64_t now)
{
    ++handled_;
    // On a half-duplex line the request itself occupies the line first.
    const int64_t end = RequestEnd(timing_, frame.bytes.size(), now - start_, line_free_);
    // The line counts as taken by the request even if no answer follows. At 9600 baud and 10 bits
    // a character takes 1041 us and the gap 3643 us: an 8-byte request read at 20000 with the line
    // free at 20000 starts at 23643 and ends at 31971.
    if (timing_.pace && timing_.half_duplex)
        line_free_ = std::max(line_free_, end);
    // The bus sees the time at which the request ended, which on a half-duplex line can be later
    // than the time it was read.
    bus_.SetElapsed(end);
    const Outcome out = peer.other_settings ? bus_.AtOtherSettings(frame.bytes) : bus_.Handle(frame.bytes);
    char head[48];
    std::snprintf(head, sizeof head, "station %u, function %02X", out.station, out.function);
    const std::string settings =
        peer.other_settings ? ": sent at " + LineText(peer.sent) + ", the bus is " + LineText(bus_line_) : "";
    Log(&peer, "rx " + Hex(frame.bytes) + "  (" + head + settings + (out.note.empty() ? "" : ": " + out.note) + ")");
    Plan plan;
    line_free_ =
        PlanOutcome(out, peer.other_settings ? nullptr : bus_.Find(out.station), timing_, end, line_free_, plan);
    for (TimedWrite& stray : plan.strays) {
        stray.due_us += start_;
        peer.strays.push_back(std::move(stray));
    }
    // Strays() takes due entries from the front, so the list must stay sorted; the stable sort
    // keeps equal times in the order planned.
    std::stable_sort(peer.strays.begin(), peer.strays.end(),
                     [](const TimedWrite& a, const TimedWrite& b) { return a.due_us < b.due_us; });
    for (std::vector<TimedWrite>& writes : plan.frames)
        for (TimedWrite& write : writes) {
            write.due_us += start_;
            peer.queue.push_back(std::move(write));
        }
    // Nobody reads the line: like a wire, it does not keep answers forever.
    if (peer.queue.size() > kMaxQueued) {
        // The oldest writes go first: of 4100 queued, the first 4 are dropped. The strays below
        // lose their latest ones instead.
        Log(&peer, "-- line not read, dropping " + std::to_string(peer.queue.size() - kMaxQueued) + " pending writes");
        peer.queue.erase(peer.queue.begin(), peer.queue.end() - kMaxQueued);
    }
    if (peer.strays.size() > kMaxQueued)
        peer.strays.erase(peer.strays.begin() + kMaxQueued, peer.strays.end());
}

void Simulator::Echo(Peer& peer, std::vector<uint8_t> bytes, int64_t now)
{
    ++peer.echoes;
    // Echoes are counted per peer and per event, not per byte: with 3, the 3rd, 6th and 9th are
    // altered. `bytes` is a copy, so the bus still gets the frame as it was read.
    const bool corrupt = o_.echo_corrupt_every && peer.echoes % o_.echo_corrupt_every == 0;
    if (corrupt && !bytes.empty())
        bytes[0] ^= 0x01;
    InsertNow(peer, {now, bytes, "echo " + Hex(bytes) + (corrupt ? "  (corrupted: first byte's lowest bit)" : "")});
}

void Simulator::InsertNow(Peer& peer, TimedWrite write)
{
    // Answers wait in due order; one already on its way is not cut in two.
    auto at = peer.queue.begin();
    if (at != peer.queue.end() && at->started)
        ++at;
    // Equal times go behind what is queued, and the rest of a frame is stepped over whatever its
    // due time. With writes due at 100, 200 and 300, the last continuing the second, one due at
    // 150 goes before 200, but one due at 200 goes after 300.
    while (at != peer.queue.end() && (at->due_us <= write.due_us || at->continues))
        ++at;
    peer.queue.insert(at, std::move(write));
}

void Simulator::Strays(Peer& peer, int64_t now)
{
    size_t due = 0;
    while (due < peer.strays.size() && peer.strays[due].due_us <= now)
        ++due;
    for (size_t i = 0; i < due; ++i)
        InsertNow(peer, std::move(peer.strays[i]));
    peer.strays.erase(peer.strays.begin(), peer.strays.begin() + due);
}

void Simulator::Chatter(int64_t now)
{
    if (next_chatter_ < 0 || now < next_chatter_)
        return;
    // A byte that could not go out in time is not made up for later.
    const int64_t period = o_.chatter_ms * 1000;
    // Stepping by the period keeps the rhythm when a round is slightly late. With a 10 ms period
    // and a byte due at 100 ms, a round at 104 sets 110, while one at 135 starts afresh at 145.
    next_chatter_ += period;
    if (next_chatter_ <= now)
        next_chatter_ = now + period;
    char text[16];
    std::snprintf(text, sizeof text, "chatter %02X", static_cast<unsigned>(o_.chatter_byte));
    for (const auto& peer : peers_)
        if (peer->queue.size() < kMaxQueued)
            InsertNow(*peer, {now, {o_.chatter_byte}, text});
}

bool Simulator::Flush(Peer& peer, int64_t now)
{
    while (!peer.gone && !peer.queue.empty() && peer.queue.front().due_us <= now) {
        TimedWrite& next = peer.queue.front();
        if (next.bytes.empty()) {
            // A lost answer: only its log line leaves.
            Log(&peer, next.log);
            peer.queue.pop_front();
            continue;
        }
        const ssize_t n = write(peer.fd, next.bytes.data(), next.bytes.size());
        // The write stays at the front; being due, it makes Wait ask for POLLOUT.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n < 0) {
            if (peer.number) {
                Disconnect(peer);
                return true;
            }
            std::fprintf(stderr, "mbsim: write failed: %s\n", std::strerror(errno));
            return false;
        }
        // A write may go out in several pieces; clearing the text keeps it to one log line.
        if (!next.log.empty()) {
            Log(&peer, next.log);
            next.log.clear();
        }
        // If 5 of 8 bytes were taken, 3 remain at the front, and `started` keeps InsertNow from
        // putting anything ahead of them.
        next.bytes.erase(next.bytes.begin(), next.bytes.begin() + n);
        next.started = true;
        if (next.bytes.empty())
            peer.queue.pop_front();
    }
    return true;
}

void Simulator::Disconnect(Peer& peer)
{
    Log(&peer, "-- left");
    close(peer.fd);
    // Callers are still walking peers_, so the peer is only marked here and RemoveGone erases it
    // afterwards.
    peer.gone = true;
}

void Simulator::RemoveGone()
{
    peers_.erase(std::remove_if(peers_.begin(), peers_.end(), [](const auto& p) { return p->gone; }), peers_.end());
}

bool Simulator::Idle() const
{
    return std::all_of(peers_.begin(), peers_.end(), [](const auto& p) { return p->queue.empty(); });
}

void Simulator::CheckSettings(Peer& peer)
{
    if (!o_.strict_line || peer.number || line_.keep < 0)
        return;
    // When the settings cannot be read, the previous verdict stands.
    if (ReadPtySettings(line_.keep, peer.sent))
        peer.other_settings = !Decodes(peer.sent, bus_line_);
}

bool Simulator::Read(Peer& peer)
{
    uint8_t buf[512];
    const ssize_t n = read(peer.fd, buf, sizeof buf);
    if (n > 0) {
        // Must come before the bytes are handled, since Serve chooses by other_settings how the
        // bus treats the frame.
        CheckSettings(peer);
        std::vector<FramerEvent> events;
        const int64_t now = NowMicros();
        peer.framer.Feed(buf, static_cast<size_t>(n), now, events);
        Handle(peer, events, now);
        return true;
    }
    if (!Lost(n))
        return true;
    if (peer.number) {
        Disconnect(peer);
        return true;
    }
    // A non-blocking line reads 0 only at its end: a tty whose other end
    // closed (a hang-up) reads 0 and polls ready for ever.
    if (n == 0)
        std::fprintf(stderr, "mbsim: the line hung up (its other end closed)\n");
    else
        std::fprintf(stderr, "mbsim: read failed: %s\n", std::strerror(errno));
    return false;
}

void Simulator::Accept()
{
    std::string from;
    const int fd = AcceptClient(line_, from);
    if (fd < 0)
        return;
    // The connection is accepted before it is refused; left waiting, it would keep the listener
    // ready and Wait from sleeping.
    if (peers_.size() >= kMaxClients) {
        close(fd);
        std::fprintf(stderr, "mbsim: refused the client at %s: %zu clients are connected already\n", from.c_str(),
                     peers_.size());
        return;
    }
    peers_.push_back(std::make_unique<Peer>(fd, ++clients_, GapMicros(o_)));
    Log(peers_.back().get(), "-- connected from " + from);
}

bool Simulator::Wait()
{
    int64_t due = -1;
    // Keeps the earliest time; negative ones mean nothing is scheduled. If `due` stays -1, ppoll
    // gets no timeout and sleeps until a descriptor or signal wakes it.
    auto consider = [&](int64_t t) {
        if (t >= 0 && (due < 0 || t < due))
            due = t;
    };
    const int64_t now = NowMicros();
    std::vector<pollfd> fds;
    if (line_.listener >= 0)
        fds.push_back({line_.listener, POLLIN, 0});
    // The order in `fds` is the listener if there is one, then the peers as in peers_, then the
    // control descriptors. The loop after ppoll relies on these positions, so peers_ must not
    // change before it ends.
    const size_t first_peer = fds.size();
    for (const auto& peer : peers_) {
        // A write that is due waits for the line to take bytes (POLLOUT).
        const bool due_now = !peer->queue.empty() && peer->queue.front().due_us <= now;
        if (!peer->queue.empty() && !due_now)
            consider(peer->queue.front().due_us);
        consider(peer->framer.Deadline());
        if (!peer->strays.empty())
            consider(peer->strays.front().due_us);
        fds.push_back({peer->fd, static_cast<short>(POLLIN | (due_now ? POLLOUT : 0)), 0});
    }
    if (next_step_ >= 0)
        consider(start_ + next_step_);
    consider(next_chatter_);
    if (o_.duration_ms)
        consider(start_ + o_.duration_ms * 1000);
    // A zero timeout brings Run back to its request limit test; otherwise, with the last answer
    // written and nothing due, the loop could sleep on.
    if (o_.max_requests && handled_ >= o_.max_requests)
        consider(now);

    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (due >= 0) {
        // The clock is read again because time has passed, and a negative wait, which ppoll
        // rejects, becomes 0. A wait of 1250000 us becomes 1 s and 250000000 ns.
        const int64_t wait = std::max<int64_t>(0, due - NowMicros());
        timeout.tv_sec = static_cast<time_t>(wait / 1000000);
        timeout.tv_nsec = static_cast<long>(wait % 1000000) * 1000;
        timeout_ptr = &timeout;
    }
    const size_t first_control = fds.size();
    if (control_)
        control_->AddPollFds(fds);

    // ppoll swaps in the empty mask atomically, so a signal blocked until then interrupts the wait
    // instead of slipping in between the test of stop_ and the sleep.
    sigset_t open_mask;
    sigemptyset(&open_mask);
    const int r = ppoll(fds.data(), fds.size(), timeout_ptr, &open_mask);
    if (r < 0)
        return errno == EINTR;
    // A line that is always ready would keep a signal pending for ever: it is
    // taken here, between two waits.
    sigset_t pending;
    if (sigpending(&pending) == 0 && (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1)) {
        sigset_t blocked;
        // Lifting the block for a moment lets the handler run before the call returns; Run then
        // tests stop_.
        sigprocmask(SIG_SETMASK, &open_mask, &blocked);
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        return true;
    }
    if (r == 0)
        return true;
    if (control_)
        control_->Serve(fds.data() + first_control, fds.size() - first_control);
    // Each master in turn; a client that connects now is polled next round.
    const size_t peers = peers_.size();
    for (size_t i = 0; i < peers; ++i)
        if (fds[first_peer + i].revents & (POLLIN | POLLHUP | POLLERR))
            if (!Read(*peers_[i]))
                return false;
    // Clients that just left are removed first, so they do not count against kMaxClients in
    // Accept.
    RemoveGone();
    if (first_peer && (fds[0].revents & POLLIN))
        Accept();
    return true;
}

} // namespace mbsim

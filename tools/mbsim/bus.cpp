/*
 * Simulates the stations on one bus: it takes a request frame and returns an Outcome with the
 * answers to send and a note on what happened. Handle is the main path: it finds the station,
 * checks that it is on and listening, executes the request, and passes the answer through the
 * fault stages. Broadcasts, damaged frames and frames at other line settings have their own paths.
 * Apart from requests, AnimateDue moves register values on by time. Everything is timed against
 * elapsed_us_, so that must be current before a call.
 */
#include "bus.h"

#include <algorithm>
#include <cstdio>

#include "crc.h"

namespace mbsim {
namespace {

std::string Seconds(int64_t us)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", us / 1e6);
    return text;
}

} // namespace

// Adding an id twice returns the existing station with its state kept.
Station& Bus::Add(uint8_t id)
{
    auto& slot = stations_[id];
    if (!slot)
        slot = std::make_unique<Station>(id);
    return *slot;
}

Station* Bus::Find(uint8_t id)
{
    auto it = stations_.find(id);
    return it == stations_.end() ? nullptr : it->second.get();
}

void Bus::CountBadCrc(const std::vector<uint8_t>& frame)
{
    ++counters_.crc_errors;
    // The station is taken from the damaged frame's first byte, so it is credited only if that
    // byte names one on the bus.
    if (!frame.empty())
        if (Station* s = Find(frame[0]))
            ++s->counters.crc_errors;
}

Outcome Bus::AtOtherSettings(const std::vector<uint8_t>& frame)
{
    Outcome out;
    ++counters_.other_settings;
    out.note = "no station decodes it";
    if (frame.size() < 2)
        return out;
    out.station = frame[0];
    out.function = frame[1];
    const Station* s = Find(frame[0]);
    if (!s || StationOff(s->faults, elapsed_us_))
        return out;
    // A silent station stays silent whatever it heard.
    const When next{s->counters.requests + 1, elapsed_us_};
    // The rules are asked about the request number this frame would have had; the station's
    // request counter itself is not raised.
    for (const FaultRule& rule : s->faults)
        if (rule.kind == FindFaultKind("silent") && rule.AppliesTo(next))
            return out;
    // After no station byte among these comes a request's function code or
    // its exception code: no master reads a frame into them.
    static const uint8_t kNoise[] = {0xF8, 0x00, 0xFE, 0x80, 0xE0, 0xFF};
    Answer noise;
    // The noise is as long as the frame heard, repeating the pattern as needed.
    for (size_t i = 0; i < frame.size(); ++i)
        noise.bytes.push_back(kNoise[i % sizeof kNoise]);
    out.send.push_back(noise);
    out.note += ", and its station's answer decodes as noise";
    return out;
}

// Runs the steps that are due and returns the earliest next time on the elapsed_us_ scale, or -1
// when nothing is timed. Each timer moves at most one step per call, so after a long gap the
// returned time may already have passed.
int64_t Bus::AnimateDue()
{
    int64_t next = -1;
    for (auto& entry : stations_) {
        Station& s = *entry.second;
        if (!s.animate_every_us)
            continue;
        if (elapsed_us_ >= s.next_step_us) {
            if (!StationOff(s.faults, elapsed_us_))
                s.Animate();
            // Advancing from the due time, not from now, keeps the rhythm: a 100 ms step run at
            // 130 ms is next due at 200. A station that is off skips the step but keeps its
            // schedule.
            s.next_step_us += s.animate_every_us;
        }
        if (next < 0 || s.next_step_us < next)
            next = s.next_step_us;
    }
    for (LiveRule& rule : live_) {
        if (rule.per_request)
            continue;
        if (elapsed_us_ >= rule.next_us) {
            // at() throws for an unknown id, so a timed rule needs its station on the bus.
            Station& s = *stations_.at(rule.station);
            if (!StationOff(s.faults, elapsed_us_))
                rule.Step(s);
            rule.next_us += rule.every_us;
        }
        if (next < 0 || rule.next_us < next)
            next = rule.next_us;
    }
    return next;
}

void Bus::AddLive(LiveRule rule)
{
    rule.next_us = elapsed_us_ + rule.every_us;
    live_.push_back(std::move(rule));
}

size_t Bus::RemoveLive(uint8_t station)
{
    const size_t before = live_.size();
    live_.erase(std::remove_if(live_.begin(), live_.end(), [&](const LiveRule& r) { return r.station == station; }),
                live_.end());
    return before - live_.size();
}

Outcome Bus::Broadcast(const std::vector<uint8_t>& request)
{
    Outcome out;
    out.function = request[1];
    if (!IsWriteFunction(request[1])) {
        out.note = "broadcast read ignored";
        return out;
    }
    for (auto& entry : stations_) {
        Station& s = *entry.second;
        if (StationOff(s.faults, elapsed_us_) || !WhyNotTaken(s, request).empty())
            continue;
        // The answer is not sent; it only shows whether the write succeeded, since an exception
        // sets the top bit of the function code.
        const std::vector<uint8_t> answer = Execute(s, request, limits_);
        if (answer.size() >= 2 && !(answer[1] & 0x80))
            ++s.counters.broadcasts;
    }
    out.note = "broadcast, no answer";
    return out;
}

// Returns an empty string when the station takes the request. It also counts drops, so it must be
// called once per request and station; deafness is not counted as a drop.
std::string Bus::WhyNotTaken(Station& s, const std::vector<uint8_t>& request)
{
    // A late refusal's flush drops whatever reached the station meanwhile;
    // a station that drops while busy ignores what comes before its answer
    // has left. Neither carries the request out.
    std::string why;
    if (elapsed_us_ < s.flush_until_us)
        why = "dropped: flushed by a late refusal at " + Seconds(s.flush_until_us);
    else if (s.busy == Busy::Drop && elapsed_us_ < s.busy_until_us)
        why = "dropped: busy until " + Seconds(s.busy_until_us) + " (--busy drop)";
    if (!why.empty()) {
        ++s.counters.dropped;
        return why;
    }
    if (s.DeafTo(request))
        return "deaf to it: no answer";
    return "";
}

Outcome Bus::Handle(const std::vector<uint8_t>& frame)
{
    Outcome out;
    // The shortest frame is a station, a function and two CRC bytes; this also lets Broadcast read
    // the function unchecked.
    if (frame.size() < 4)
        return out;
    ++counters_.frames;
    const std::vector<uint8_t> request(frame.begin(), frame.end() - 2);
    out.station = request[0];
    out.function = request[1];
    if (request[0] == 0)
        return Broadcast(request);

    Station* s = Find(request[0]);
    if (!s) {
        ++counters_.other_stations;
        out.note = "station not on the bus";
        return out;
    }
    // Counted as the bus saw it, so that @N keeps its rhythm across a window
    // and whatever the station then does with it.
    const When when{++s->counters.requests, elapsed_us_, &request};
    // Runs before the checks below, so requests that the station then misses are counted too.
    CountRequest(s->faults, request);
    if (StationOff(s->faults, elapsed_us_)) {
        // Powered down: a late answer it held is lost with the rest.
        ++s->counters.faulted;
        s->held.reset();
        out.note = "station off";
        return out;
    }
    out.note = WhyNotTaken(*s, request);
    if (!out.note.empty())
        return out;
    // A busy station that drops requests has already returned above, so one still busy here
    // answers later, behind its earlier answer.
    const bool queued = elapsed_us_ < s->busy_until_us;
    if (s->animate_poll)
        s->Animate();
    for (LiveRule& rule : live_)
        if (rule.per_request && rule.station == s->id)
            rule.Step(*s);

    Answer answer;
    // A request that is not carried out still gets a two-byte answer for the fault stages to work
    // on.
    if (RequestExecutes(s->faults, when))
        answer.bytes = Execute(*s, request, limits_);
    else
        answer.bytes = {request[0], request[1]};
    // The station's own program runs between this request and the next.
    for (const Station::Flip& f : s->flips)
        if (f.after == when.request_number)
            s->holding[f.address] ^= static_cast<uint16_t>(1u << f.bit);

    // Frame faults come before the CRC is added, so the CRC matches what they changed. Wire and
    // timing faults follow and see the whole frame with its CRC.
    std::string faults = ApplyFaults(s->faults, when, request, answer, FaultStage::Frame);
    AppendCrc(answer.bytes);
    for (FaultStage stage : {FaultStage::Wire, FaultStage::Timing}) {
        const std::string more = ApplyFaults(s->faults, when, request, answer, stage);
        if (!more.empty())
            faults += (faults.empty() ? "" : ",") + more;
    }
    if (!faults.empty()) {
        ++s->counters.faulted;
        out.note = "fault " + faults;
    }
    if (queued)
        out.note =
            "queued behind its answer until " + Seconds(s->busy_until_us) + (out.note.empty() ? "" : ", " + out.note);
    out.strays = std::move(answer.strays);
    answer.strays.clear();

    // An answer held back from an earlier request goes out first, even when this request gets
    // none. Clearing it here also frees the slot for this answer.
    if (s->held) {
        out.send.push_back(*s->held);
        s->held.reset();
    }
    if (answer.silent) {
        if (out.note.empty())
            out.note = "no answer";
        return out;
    }
    // A lost answer never reached the wire: it is not counted as sent.
    if (!answer.lost) {
        ++s->counters.answers;
        if (answer.bytes.size() >= 2 && (answer.bytes[1] & 0x80))
            ++s->counters.exceptions;
    }
    // A late answer waits in held until the station's next handled request; if the station is off
    // by then, it is discarded.
    if (answer.late)
        s->held = answer;
    else
        out.send.push_back(answer);
    return out;
}

} // namespace mbsim

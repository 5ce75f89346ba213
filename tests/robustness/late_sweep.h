// The sweep of late answers: one short episode per lateness D, each on a
// fresh bus and a fresh master. One request's answer comes D late; then the
// next request on the wire is lost, or the one after it, or none, or foreign
// bytes follow the late request; the station queues or drops what comes
// while that answer is pending. Every value returned with result 1 is
// checked against what the station holds, and every write reported done
// against what the station made.
#pragma once

#include "late_master.h"

#include <string>
#include <vector>

namespace robust {

// What the episodes do, in the table of late_sweep.cpp.
enum class SweepKind {
    Reads,       // three same-shape tags read in turn, the first late
    Write06,     // the same register and value written twice
    Write16,     // the same two registers written twice, other values
    UserCommand, // 0x6C, answered with its own bytes (mbsim --udc 1:echo)
    ThreeTags,   // 4:200 (one register), 4:0 and 4:100 (two each) in turn, three times, the first slow
    Resend,      // two same-shape tags in turn, the first late with foreign bytes 5 ms after its request
};

// What else goes wrong after the late request.
enum class SweepFault {
    NextLost,      // the next request on the wire gets no answer
    AfterNextLost, // the one after it
    None,          // the next request is answered
    Stray,         // the station's address as a foreign byte 5 ms after the late request
    TwoStrays,     // two such bytes in one go
    StrayTwice,    // one after the late request, one after the next of its shape (its resend)
};

// What the station does with a request that comes while its late answer is pending.
enum class BusyModel {
    Queue,
    Drop,
};

struct SweepEpisode {
    SweepKind kind;
    SweepFault fault;
    BusyModel model;
};

struct SweepLine {
    std::string mbsim;
    bool tcp = false;
    int timeoutMs = 50;
    std::string logFile; // mbsim's --verbose log of the episode being run
    // A read of another register before the late request, not counted: the
    // station has answered once when it falls behind, as on a running line.
    bool heardFirst = false;
};

struct EpisodeOutcome {
    bool run = false;  // false: the master cannot make these calls
    int calls = 0;     // calls made, the late one included
    int succeeded = 0; // of them, with result 1
    int wrong = 0;     // of them, with result 1 and a value or a write the station does not show
    std::string error; // the episode could not run
};

EpisodeOutcome RunEpisode(const SweepLine& line, LateMaster& master, const SweepEpisode& episode, int lateMs);

// Every episode of one lateness, in the order of the table.
std::vector<SweepEpisode> SweepEpisodes();
const char* KindName(SweepKind kind);
const char* FaultName(SweepFault fault);
const char* ModelName(BusyModel model);
std::vector<SweepFault> SweepFaults(); // the table's order

} // namespace robust

// The sweep of late answers: one short episode per lateness D, each on a
// fresh bus and a fresh host. The first call's answer comes D late; the next
// request on the wire is lost, or the one after it, or none; then the same
// shape again. Every value returned with result 1 is checked against what the
// station holds, and every write reported done against what the station made.
#pragma once

#include <string>
#include <vector>

namespace robust {

// What the episodes do, in the table of late_sweep.cpp.
enum class SweepKind {
    Reads,       // two, then three same-shape tags read in turn
    Write06,     // the same register and value written twice
    Write16,     // the same two registers written twice, other values
    UserCommand, // 0x6C, answered with its own bytes (mbsim --udc 1:echo)
};

// Which request after the late one gets no answer.
enum class SweepLoss {
    None,      // the next request is answered
    Next,      // the next request on the wire
    AfterNext, // the one after it
};

struct SweepLine {
    std::string mbsim;
    std::string library;
    bool tcp = false;
    int timeoutMs = 50;
    std::string logFile; // mbsim's --verbose log of the episode being run
};

struct EpisodeOutcome {
    int calls = 0;     // calls made after the late one
    int succeeded = 0; // of them, with result 1
    int wrong = 0;     // of them, with result 1 and a value or a write the station does not show
    std::string error; // the episode could not run
};

EpisodeOutcome RunEpisode(const SweepLine& line, SweepKind kind, SweepLoss loss, int lateMs);

const char* KindName(SweepKind kind);
const char* LossName(SweepLoss loss);
std::vector<SweepKind> SweepKinds();
std::vector<SweepLoss> SweepLosses();

} // namespace robust

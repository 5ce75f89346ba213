// The late sweep's figures: every episode's outcome for every master, and
// the tables printed from them. The first master is the engine under test;
// the others are its peers, counted beside it.
#pragma once

#include "late_sweep.h"

#include <cstdio>
#include <string>
#include <vector>

namespace robust {

struct EpisodeRecord {
    double lateness; // x the port timeout
    SweepEpisode episode;
    size_t master;
    EpisodeOutcome outcome;
};

class SweepTable {
public:
    explicit SweepTable(std::vector<std::string> masters) : masters_(std::move(masters)) { }
    void Add(const EpisodeRecord& record) { records_.push_back(record); }

    // Per lateness and fault: the calls, and each master's calls that
    // returned 1 with the right values and with wrong ones; a master that
    // skips some episodes (libmodbus: 0x6C) beside the first on the same.
    void PrintAvailability(std::FILE* out) const;
    // Per kind, fault and model over the whole sweep, and where the first
    // master returned wrong values.
    void PrintCases(std::FILE* out) const;
    // The latenesses where the first master has fewer right answers than a
    // peer; the number of them.
    int PrintShortfalls(std::FILE* out) const;
    // One line per episode and master, for a spreadsheet.
    void WriteEpisodes(std::FILE* out, const char* line) const;
    // The first master's wrong values over the sweep.
    long Wrong() const;

private:
    struct Tally {
        int calls = 0;
        int right = 0;
        int wrong = 0;
        bool run = false;
    };
    // With besideSkipping: only the episodes the last master ran too.
    template <typename Pick> Tally Sum(size_t master, Pick pick, bool besideSkipping) const;
    std::vector<double> Latenesses() const;
    bool Skips(size_t master) const; // it cannot run some episodes

    std::vector<std::string> masters_;
    std::vector<EpisodeRecord> records_;
};

} // namespace robust

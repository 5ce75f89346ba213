// The late sweep's figures: every episode's outcome for every master, and
// the tables printed from them. The first master is the engine under test;
// the others are its peers, counted beside it.
#pragma once

#include "late_sweep.h"

#include <cstdio>
#include <set>
#include <string>
#include <tuple>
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
    // returned 1 with the right values and with wrong ones; the masters that
    // skip some episodes (libmodbus: 0x6C) beside the first on the same.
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
    using Key = std::tuple<double, int, int, int>; // lateness, kind, fault, model
    // With `only`: only these episodes.
    template <typename Pick> Tally Sum(size_t master, Pick pick, const std::set<Key>* only = nullptr) const;
    std::vector<double> Latenesses() const;
    // The masters that run every episode, those that skip some, and the
    // episodes the first of these runs.
    std::vector<size_t> Whole() const;
    std::vector<size_t> Skipping() const;
    std::set<Key> RunBy(size_t master) const;

    std::vector<std::string> masters_;
    std::vector<EpisodeRecord> records_;
};

} // namespace robust

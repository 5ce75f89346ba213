#include "late_table.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace robust {
namespace {

using Key = std::tuple<double, int, int, int>;

Key KeyOf(const EpisodeRecord& r)
{
    return {r.lateness, static_cast<int>(r.episode.kind), static_cast<int>(r.episode.fault),
            static_cast<int>(r.episode.model)};
}

std::string Cell(int right, int wrong)
{
    return std::to_string(right) + "/" + std::to_string(wrong);
}

} // namespace

template <typename Pick> SweepTable::Tally SweepTable::Sum(size_t master, Pick pick, bool besideSkipping) const
{
    std::set<Key> ran;
    if (besideSkipping) {
        for (const EpisodeRecord& r : records_) {
            if (r.master == masters_.size() - 1 && r.outcome.run) {
                ran.insert(KeyOf(r));
            }
        }
    }
    Tally t;
    for (const EpisodeRecord& r : records_) {
        if (r.master != master || !r.outcome.run || !pick(r) || (besideSkipping && ran.count(KeyOf(r)) == 0)) {
            continue;
        }
        t.run = true;
        t.calls += r.outcome.calls;
        t.right += r.outcome.succeeded - r.outcome.wrong;
        t.wrong += r.outcome.wrong;
    }
    return t;
}

std::vector<double> SweepTable::Latenesses() const
{
    std::vector<double> all;
    for (const EpisodeRecord& r : records_) {
        if (std::find(all.begin(), all.end(), r.lateness) == all.end()) {
            all.push_back(r.lateness);
        }
    }
    return all;
}

bool SweepTable::Skips(size_t master) const
{
    for (const EpisodeRecord& r : records_) {
        if (r.master == master && !r.outcome.run) {
            return true;
        }
    }
    return false;
}

void SweepTable::PrintAvailability(std::FILE* out) const
{
    const size_t last = masters_.size() - 1;
    const bool beside = masters_.size() > 1 && Skips(last);
    const size_t engines = beside ? last : masters_.size();
    std::fprintf(out, "  %-6s %-19s %6s", "D x T", "fault", "calls");
    for (size_t m = 0; m < engines; ++m) {
        std::fprintf(out, " %10s", masters_[m].c_str());
    }
    if (beside) {
        std::fprintf(out, " | %6s %10s %10s", "calls", masters_[0].c_str(), masters_[last].c_str());
    }
    std::fprintf(out, "\n");
    auto row = [&](const std::string& d, const char* fault, auto pick) {
        const Tally first = Sum(0, pick, false);
        if (!first.run) {
            return;
        }
        std::fprintf(out, "  %-6s %-19s %6d", d.c_str(), fault, first.calls);
        for (size_t m = 0; m < engines; ++m) {
            const Tally t = Sum(m, pick, false);
            std::fprintf(out, " %10s", t.run ? Cell(t.right, t.wrong).c_str() : "-");
        }
        if (beside) {
            const Tally mine = Sum(0, pick, true);
            const Tally theirs = Sum(last, pick, false);
            std::fprintf(out, " | %6d %10s %10s", theirs.calls, Cell(mine.right, mine.wrong).c_str(),
                         Cell(theirs.right, theirs.wrong).c_str());
        }
        std::fprintf(out, "\n");
    };
    for (double x : Latenesses()) {
        char d[16];
        std::snprintf(d, sizeof d, "%.2f", x);
        for (SweepFault fault : SweepFaults()) {
            row(d, FaultName(fault),
                [x, fault](const EpisodeRecord& r) { return r.lateness == x && r.episode.fault == fault; });
        }
        row(d, "all", [x](const EpisodeRecord& r) { return r.lateness == x; });
    }
    row("all", "all", [](const EpisodeRecord&) { return true; });
}

void SweepTable::PrintCases(std::FILE* out) const
{
    std::fprintf(out, "  %-13s %-19s %-6s %6s", "kind", "fault", "model", "calls");
    for (const std::string& m : masters_) {
        std::fprintf(out, " %10s", m.c_str());
    }
    std::fprintf(out, "  %s wrong at D x T\n", masters_[0].c_str());
    std::vector<SweepEpisode> seen;
    for (const SweepEpisode& e : SweepEpisodes()) {
        auto same = [e](const EpisodeRecord& r) {
            return r.episode.kind == e.kind && r.episode.fault == e.fault && r.episode.model == e.model;
        };
        const Tally first = Sum(0, same, false);
        if (!first.run) {
            continue;
        }
        std::fprintf(out, "  %-13s %-19s %-6s %6d", KindName(e.kind), FaultName(e.fault), ModelName(e.model),
                     first.calls);
        for (size_t m = 0; m < masters_.size(); ++m) {
            const Tally t = Sum(m, same, false);
            std::fprintf(out, " %10s", t.run ? Cell(t.right, t.wrong).c_str() : "-");
        }
        std::string where;
        for (const EpisodeRecord& r : records_) {
            if (r.master == 0 && same(r) && r.outcome.wrong > 0) {
                char at[16];
                std::snprintf(at, sizeof at, " %.2f", r.lateness);
                where += at;
            }
        }
        std::fprintf(out, " %s\n", where.empty() ? " -" : where.c_str());
    }
}

int SweepTable::PrintShortfalls(std::FILE* out) const
{
    const size_t last = masters_.size() - 1;
    const bool beside = masters_.size() > 1 && Skips(last);
    int shortfalls = 0;
    for (double x : Latenesses()) {
        auto at = [x](const EpisodeRecord& r) { return r.lateness == x; };
        const Tally mine = Sum(0, at, false);
        for (size_t m = 1; m < masters_.size(); ++m) {
            const bool skipping = beside && m == last;
            const Tally ours = skipping ? Sum(0, at, true) : mine;
            const Tally theirs = Sum(m, at, false);
            if (theirs.run && ours.right < theirs.right) {
                std::fprintf(out, "  D = %.2f T: %s %d right, %s %d right (%d fewer)\n", x, masters_[0].c_str(),
                             ours.right, masters_[m].c_str(), theirs.right, theirs.right - ours.right);
                ++shortfalls;
            }
        }
    }
    return shortfalls;
}

void SweepTable::WriteEpisodes(std::FILE* out, const char* line) const
{
    for (const EpisodeRecord& r : records_) {
        if (r.outcome.run) {
            std::fprintf(out, "%s,%.3f,%s,%s,%s,%s,%d,%d,%d\n", line, r.lateness, KindName(r.episode.kind),
                         FaultName(r.episode.fault), ModelName(r.episode.model), masters_[r.master].c_str(),
                         r.outcome.calls, r.outcome.succeeded, r.outcome.wrong);
        }
    }
}

long SweepTable::Wrong() const
{
    return Sum(
               0, [](const EpisodeRecord&) { return true; }, false)
        .wrong;
}

} // namespace robust

/*
 * Adds up the recorded episode outcomes and prints them as text tables and comma-separated lines.
 * Each printer picks records by a predicate, has Sum turn them into one tally per master, and
 * writes right and wrong counts side by side. Nothing is cached: every figure is worked out again
 * from records_, so records must be added before printing. Master 0 is the reference throughout,
 * deciding which rows appear and being recounted on a peer's own episodes where that peer skips
 * some. The printers index masters_[0], so the table needs at least one master name.
 */
#include "late_table.h"

#include <algorithm>

namespace robust {
namespace {

// Calls that failed appear in neither number: 9 calls with 8 succeeded and 2 wrong give "6/2", and
// the ninth shows only against the calls column.
std::string Cell(int right, int wrong)
{
    return std::to_string(right) + "/" + std::to_string(wrong);
}

} // namespace

// Being a template, it takes each caller's lambda directly; it can be defined here because it is
// private and its callers are in this file.
template <typename Pick> SweepTable::Tally SweepTable::Sum(size_t master, Pick pick, const std::set<Key>* only) const
{
    Tally t;
    for (const EpisodeRecord& r : records_) {
        if (r.master != master || !r.outcome.run || !pick(r)) {
            continue;
        }
        // The key holds the lateness as a double compared exactly, which works because both sides
        // copy it from stored records.
        if (only != nullptr &&
            only->count(Key{r.lateness, static_cast<int>(r.episode.kind), static_cast<int>(r.episode.fault),
                            static_cast<int>(r.episode.model)}) == 0) {
            continue;
        }
        // Set by the first matching record, so callers can print "-" for a master that ran nothing
        // here instead of a misleading "0/0".
        t.run = true;
        t.calls += r.outcome.calls;
        t.right += r.outcome.succeeded - r.outcome.wrong;
        t.wrong += r.outcome.wrong;
    }
    return t;
}

// Distinct values in the order they were first recorded, not sorted; the printed rows follow that
// order.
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

std::vector<size_t> SweepTable::Skipping() const
{
    std::vector<size_t> skipping;
    for (const EpisodeRecord& r : records_) {
        if (!r.outcome.run && std::find(skipping.begin(), skipping.end(), r.master) == skipping.end()) {
            skipping.push_back(r.master);
        }
    }
    // Sorting puts the columns in master order and makes front() the lowest-numbered skipping
    // master, whichever was recorded first.
    std::sort(skipping.begin(), skipping.end());
    return skipping;
}

// A master counts as whole unless a record says it skipped, so one with no records at all is
// listed here too.
std::vector<size_t> SweepTable::Whole() const
{
    const std::vector<size_t> skipping = Skipping();
    std::vector<size_t> whole;
    for (size_t m = 0; m < masters_.size(); ++m) {
        if (std::find(skipping.begin(), skipping.end(), m) == skipping.end()) {
            whole.push_back(m);
        }
    }
    return whole;
}

std::set<SweepTable::Key> SweepTable::RunBy(size_t master) const
{
    std::set<Key> ran;
    for (const EpisodeRecord& r : records_) {
        if (r.master == master && r.outcome.run) {
            ran.insert(Key{r.lateness, static_cast<int>(r.episode.kind), static_cast<int>(r.episode.fault),
                           static_cast<int>(r.episode.model)});
        }
    }
    return ran;
}

void SweepTable::PrintAvailability(std::FILE* out) const
{
    const std::vector<size_t> whole = Whole();
    const std::vector<size_t> skipping = Skipping();
    // Master 0 is recounted on these episodes so that both sides of the bar rest on the same
    // calls. For one lateness and "next request lost", the full table has 38 calls (19 over five
    // kinds, times two models); without the user command's three per model, 32 remain.
    const std::set<Key> beside = skipping.empty() ? std::set<Key>{} : RunBy(skipping.front());
    std::fprintf(out, "  %-6s %-19s %6s", "D x T", "fault", "calls");
    for (size_t m : whole) {
        std::fprintf(out, " %10s", masters_[m].c_str());
    }
    if (!skipping.empty()) {
        std::fprintf(out, " | %6s %10s", "calls", masters_[0].c_str());
        for (size_t m : skipping) {
            std::fprintf(out, " %12s", masters_[m].c_str());
        }
    }
    std::fprintf(out, "\n");
    auto row = [&](const std::string& d, const char* fault, auto pick) {
        // No line is printed for a pick that master 0 ran nothing of.
        const Tally first = Sum(0, pick);
        if (!first.run) {
            return;
        }
        std::fprintf(out, "  %-6s %-19s %6d", d.c_str(), fault, first.calls);
        for (size_t m : whole) {
            const Tally t = Sum(m, pick);
            // The string from Cell is a temporary that lives until the end of this statement, so
            // its c_str() must not be kept beyond the call.
            std::fprintf(out, " %10s", t.run ? Cell(t.right, t.wrong).c_str() : "-");
        }
        if (!skipping.empty()) {
            const Tally mine = Sum(0, pick, &beside);
            std::fprintf(out, " | %6d %10s", mine.calls, Cell(mine.right, mine.wrong).c_str());
            for (size_t m : skipping) {
                const Tally t = Sum(m, pick);
                std::fprintf(out, " %12s", t.run ? Cell(t.right, t.wrong).c_str() : "-");
            }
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
        std::fprintf(out, " %12s", m.c_str());
    }
    std::fprintf(out, "  %s wrong at D x T\n", masters_[0].c_str());
    // Rows come from the sweep's own list, so they keep its order however the records were added.
    for (const SweepEpisode& e : SweepEpisodes()) {
        auto same = [e](const EpisodeRecord& r) {
            return r.episode.kind == e.kind && r.episode.fault == e.fault && r.episode.model == e.model;
        };
        const Tally first = Sum(0, same);
        if (!first.run) {
            continue;
        }
        std::fprintf(out, "  %-13s %-19s %-6s %6d", KindName(e.kind), FaultName(e.fault), ModelName(e.model),
                     first.calls);
        for (size_t m = 0; m < masters_.size(); ++m) {
            const Tally t = Sum(m, same);
            std::fprintf(out, " %12s", t.run ? Cell(t.right, t.wrong).c_str() : "-");
        }
        // Each entry brings its own leading space, as does the " -" used when there is none, so
        // the column stays aligned.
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
    int shortfalls = 0;
    for (double x : Latenesses()) {
        auto at = [x](const EpisodeRecord& r) { return r.lateness == x; };
        for (size_t m = 1; m < masters_.size(); ++m) {
            // A peer is compared only on episodes it ran, so calls it cannot make do not count in
            // master 0's favour.
            const std::set<Key> ran = RunBy(m);
            const Tally ours = Sum(0, at, &ran);
            const Tally theirs = Sum(m, at);
            if (theirs.run && ours.right < theirs.right) {
                std::fprintf(out, "  D = %.2f T: %s %d right, %s %d right of %d calls (%d fewer)\n", x,
                             masters_[0].c_str(), ours.right, masters_[m].c_str(), theirs.right, theirs.calls,
                             theirs.right - ours.right);
                // Counted per lateness and peer: two peers ahead at the same lateness add two.
                ++shortfalls;
            }
        }
    }
    return shortfalls;
}

// The last three fields are calls, succeeded and wrong; succeeded still includes the wrong ones,
// unlike the right counts in the tables. Skipped episodes get no line.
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
    return Sum(0, [](const EpisodeRecord&) { return true; }).wrong;
}

} // namespace robust

// poll and watch: the poll loop over a project's links or the tags given
// on the command line.
#include "commands/context.h"
#include "commands/poll_loop.h"
#include "commands/tag_reading.h"
#include "commands/watch.h"
#include "config/project.h"

#include <memory>

namespace mbhost {
namespace {

// A project's links, started and with every tag described, and what each
// writes once before the first cycle.
struct PollPlan {
    // Owns what the raw pointers in `links` refer to, so it has to live until the poll has ended.
    std::vector<std::unique_ptr<Link>> owned;
    std::vector<PolledLink> links;
    // Entry i belongs to links[i]: PlanLink adds one to both for a link that passes, even when it
    // has nothing to set.
    std::vector<std::vector<std::pair<LinkTag, SetEntry>>> sets; // per link
};

// Does the one-time writes link by link and stops at the first that fails, so no cycle starts on a
// half-configured project. Writes that already went out are not undone.
int RunPollPlan(const Context& c, PollPlan& plan)
{
    for (std::size_t i = 0; i < plan.links.size(); ++i) {
        const std::string& name = plan.links[i].link->Config().name;
        for (const auto& [tag, set] : plan.sets[i]) {
            Reading r = WriteTag(c, *plan.links[i].link, tag, set.values, DisplayFormat{});
            if (!r.ok) {
                std::string why = r.skipped.empty() ? r.failure.text : "skipped: " + r.skipped;
                return c.Fail("link '" + name + "': setting " + set.tag + " failed: " + why,
                              r.failure.kind == "refused" ? kExitBadInput : kExitExchangeFailed);
            }
        }
    }
    return PollLinks(plan.links, c);
}

// One link of the project: its settings written once, then its tags, each
// described to the driver; false with a message naming the file and link.
bool PlanLink(Context& c, const std::string& file, const LinkConfig& config, PollPlan& plan, std::string& error)
{
    PolledLink polled;
    // The result is stored before it is tested, so a failed start leaves a null in `owned`. That
    // is harmless because PreparePoll then drops the whole plan.
    plan.owned.push_back(StartLink(c, config, error));
    polled.link = plan.owned.back().get();
    if (polled.link == nullptr) {
        return false;
    }
    if (config.tags.empty()) {
        error = file + ": link '" + config.name + "' has no tags: a poll of it would read nothing (give it " +
                "[[link.tag]] tables)";
        return false;
    }
    // Local to this link: its sets are noted here and its later sets and its tags are checked
    // against them, while c.shared.readLen stays untouched.
    PendingReadLen readLen;
    plan.sets.emplace_back();
    for (const SetEntry& set : config.sets) {
        LinkTag tag;
        int32_t n = static_cast<int32_t>(set.values.size());
        // Evaluated left to right: AddTag has to fill `tag` before the other checks look at it,
        // and the first to fail leaves its message in `error`.
        if (!polled.link->AddTag("", set.tag, n, tag, error) || !polled.link->Serves(tag, true, error) ||
            !CheckWriteValues(tag, set.values, error) ||
            (!c.options.sendOversized && !CheckRequestSize(*polled.link, tag, true, readLen, error))) {
            error = "link '" + config.name + "': " + error;
            return false;
        }
        // Noted after its own size check, so a set counts for the entries that follow and not for
        // itself.
        NoteReadLenWrite(tag, set.values, readLen);
        plan.sets.back().emplace_back(tag, set);
    }
    const DisplayFormat& format = c.options.display;
    for (std::size_t i = 0; i < config.tags.size(); ++i) {
        const TagEntry& entry = config.tags[i];
        // The tag's own type and word order win over the command line's.
        DisplayFormat tagFormat = format;
        tagFormat.format = entry.format.value_or(format.format);
        tagFormat.order = entry.order.value_or(format.order);
        LinkTag tag;
        if (!polled.link->AddTag(entry.name, entry.tag, ElementsOf(entry.count, tagFormat), tag, error) ||
            !FormatSuits(tag, tagFormat, error) || !polled.link->Serves(tag, false, error) ||
            (!c.options.sendOversized && !CheckRequestSize(*polled.link, tag, false, readLen, error))) {
            // An unnamed tag is told by its place, counted from 1: the third entry shows as "tag
            // 3", or as "tag 'flow'" if it has that name.
            std::string which = entry.name.empty() ? std::to_string(i + 1) : "'" + entry.name + "'";
            error = file + ": link '" + config.name + "' tag " + which + " (" + entry.tag + "): " + error;
            return false;
        }
        // These four grow together, since PollLinks uses one index for a tag, its format, its
        // buffer and its last good values.
        polled.tags.push_back(tag);
        polled.formats.push_back(tagFormat);
        polled.values.emplace_back();
        polled.last.emplace_back();
    }
    plan.links.push_back(std::move(polled));
    return true;
}

} // namespace

int PreparePoll(Context& c, const Args& args, Step& step)
{
    if (args.size() != 1) {
        return c.Fail("usage: poll FILE");
    }
    Project project;
    std::string error;
    if (!LoadProject(args[0], project, error)) {
        return c.Fail(error);
    }
    // std::function needs a callable it can copy, and a PollPlan holds unique_ptrs, so the lambda
    // shares the plan through a shared_ptr.
    auto plan = std::make_shared<PollPlan>();
    for (LinkConfig& config : project.links) {
        ApplyOverrides(config, c.options.link);
        if (!PlanLink(c, args[0], config, *plan, error)) {
            return c.Fail(error);
        }
    }
    step.loops = true;
    // The copied Context still refers to the caller's options, printer and shared state, which
    // must outlive the step.
    step.run = [c, plan]() { return RunPollPlan(c, *plan); };
    return kExitOk;
}

int PrepareWatch(Context& c, const Args& args, Step& step)
{
    std::vector<TagEntry> tags;
    std::string error;
    if (!ParseWatchArgs(args, tags, error)) {
        return c.Fail(error);
    }
    // Reached after the arguments have parsed, so a bad tag list is told without starting the
    // link.
    Link* link = CommandLineLink(c, error);
    if (link == nullptr) {
        return c.Fail(error);
    }
    return PrepareWatchedLink(c, *link, tags, step);
}

} // namespace mbhost

#include "commands/watch.h"

#include "commands/tag_reading.h"

namespace mbhost {

bool ParseWatchArgs(const std::vector<std::string>& args, std::vector<TagEntry>& out, std::string& error)
{
    out.clear();
    bool counted = false; // the last tag has its count
    for (const std::string& word : args) {
        if (word.find(':') != std::string::npos) {
            out.emplace_back();
            out.back().tag = word;
            counted = false;
            continue;
        }
        int64_t count = 0;
        if (out.empty() || counted || !ParseInteger(word, 1, 65535, count)) {
            error = "usage: watch TAG [COUNT] [TAG [COUNT]]... ('" + word +
                    "' is neither a tag nor a count from 1 to 65535 after one)";
            return false;
        }
        out.back().count = static_cast<int32_t>(count);
        counted = true;
    }
    if (out.empty()) {
        error = "usage: watch TAG [COUNT] [TAG [COUNT]]...";
        return false;
    }
    return true;
}

bool WatchedLink(Link& link, const std::vector<TagEntry>& tags, const Options& options, const PendingReadLen& readLen,
                 PolledLink& out, std::string& error)
{
    out = PolledLink{};
    out.link = &link;
    for (const TagEntry& entry : tags) {
        LinkTag tag;
        if (!link.AddTag(entry.name, entry.tag, ElementsOf(entry.count, options.display), tag, error) ||
            !FormatSuits(tag, options.display, error) || !link.Serves(tag, false, error) ||
            (!options.sendOversized && !CheckRequestSize(link, tag, false, readLen, error))) {
            return false;
        }
        out.tags.push_back(tag);
        out.formats.push_back(options.display);
        out.values.emplace_back();
    }
    return true;
}

int PrepareWatchedLink(Context& c, Link& link, const std::vector<TagEntry>& tags, Step& step)
{
    PolledLink polled;
    std::string error;
    if (!WatchedLink(link, tags, c.options, c.shared.readLen, polled, error)) {
        return c.Fail(error);
    }
    step.loops = true;
    step.run = [c, polled]() {
        std::vector<PolledLink> links{polled};
        return PollLinks(links, c);
    };
    return kExitOk;
}

} // namespace mbhost

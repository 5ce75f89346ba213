/*
 * Runs the watch command: ParseWatchArgs turns its words into tag entries, and WatchTags resolves
 * those on one link and hands them to PollLinks, whose result becomes its own.
 */
#include "watch.h"

#include "exit_code.h"
#include "poll_loop.h"
#include "tag_reading.h"

namespace mbhost {

bool ParseWatchArgs(const std::vector<std::string>& args, std::vector<TagEntry>& out, std::string& error)
{
    out.clear();
    bool counted = false; // the last tag has its count
    for (const std::string& word : args) {
        // A colon is what marks a word as a tag. "T:1 5 U:2" gives two entries: the first with
        // count 5, the second with its default.
        if (word.find(':') != std::string::npos) {
            out.emplace_back();
            out.back().tag = word;
            counted = false;
            continue;
        }
        int64_t count = 0;
        // A count needs a tag before it that has none yet, so a leading number or a second one in
        // a row is refused.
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

int WatchTags(Link& link, const std::vector<TagEntry>& tags, const Options& options, Printer& out, RunLog& log)
{
    PolledLink polled;
    polled.link = &link;
    for (const TagEntry& entry : tags) {
        LinkTag tag;
        std::string error;
        // The order matters: FormatSuits looks at the tag that AddTag has filled in. The first bad
        // tag ends the command before polling starts.
        if (!link.AddTag(entry.name, entry.tag, ElementsOf(entry.count, options.display), tag, error) ||
            !FormatSuits(tag, options.display, error)) {
            return out.Error(error, kExitBadInput);
        }
        // These three vectors run in parallel, one element per tag.
        polled.tags.push_back(tag);
        polled.formats.push_back(options.display);
        polled.values.emplace_back();
    }
    std::vector<PolledLink> links;
    links.push_back(std::move(polled));
    return PollLinks(links, options, out, log);
}

} // namespace mbhost

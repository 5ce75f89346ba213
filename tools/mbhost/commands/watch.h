// watch TAG [COUNT] [TAG [COUNT]]...: the poll loop over tags typed on the
// command line, on the command line's link (a repeated read is one of these).
#pragma once

#include "commands/poll_loop.h"
#include "config/cli.h"
#include "config/link_config.h"
#include "host/link.h"
#include "host/request_limits.h"

#include <cstdio>
#include <string>
#include <vector>

namespace mbhost {

// A word with a ':' is a tag; a number after it, its count (1).
bool ParseWatchArgs(const std::vector<std::string>& args, std::vector<TagEntry>& out, std::string& error);

// Describes the tags to the link, ready for PollLinks; false with a message
// for a tag the link or the format refuses. Nothing is sent.
// `readLen` holds the "ReadLen" values that commands before it write.
bool WatchedLink(Link& link, const std::vector<TagEntry>& tags, const Options& options, const PendingReadLen& readLen,
                 PolledLink& out, std::string& error);

// The step that polls these tags on the link (watch, a repeated read):
// kExitOk, or the failure told for a tag the link refuses.
int PrepareWatchedLink(Context& c, Link& link, const std::vector<TagEntry>& tags, Step& step);

} // namespace mbhost

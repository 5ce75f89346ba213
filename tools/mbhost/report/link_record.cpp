/*
 * Copies a link's configuration without its tags and sets, and reads two groups of counters, each
 * with its own success flag.
 */
#include "report/link_record.h"

namespace mbhost {

LinkRecord RecordOfLink(Link& link)
{
    LinkRecord r;
    r.config = link.Config();
    r.config.tags.clear();
    r.config.sets.clear();
    r.countersOk = ReadCounters(link, r.counters);
    r.linkCountersOk = ReadLinkCounters(link, r.linkCounters);
    return r;
}

} // namespace mbhost

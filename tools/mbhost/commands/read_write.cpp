// read and write: one tag each, on the command-line link.
#include "commands/context.h"
#include "commands/poll_loop.h"
#include "commands/tag_reading.h"
#include "commands/watch.h"
#include "config/format.h"
#include "config/numbers.h"
#include "host/supervision.h"

#include <array>
#include <cstdio>

namespace mbhost {
namespace {

// The driver writes area 3 (input registers, which Modbus cannot write) to
// the holding registers of the same number; said once per run.
void WarnInputRegisterWrite(const Context& c, const LinkTag& tag, const PortActivity& activity)
{
    const std::vector<uint8_t>& request = activity.request;
    // The size test guards the reads of bytes 1 to 3 below: the function, then the register number
    // with its high byte first.
    if (c.shared.warnedInputWrite || ((tag.packed >> 16) & 0xFF) != AREA_INPUT_REGS || request.size() < 4) {
        return;
    }
    // Lives in Shared, so a later write of the same chain stays quiet too.
    c.shared.warnedInputWrite = true;
    char function[8];
    std::snprintf(function, sizeof function, "%02X", request[1]);
    std::fprintf(c.err,
                 "mbhost: warning: %s names input registers, which cannot be written: the driver "
                 "sent function %s to holding register %u instead\n",
                 tag.text.c_str(), function, static_cast<unsigned>(request[2] << 8 | request[3]));
}

// "'HELLO', 'WORLD'": the words of a write that a string format would join.
std::string Quoted(const Args& args, std::size_t first)
{
    std::string text;
    for (std::size_t i = first; i < args.size(); ++i) {
        text += (i == first ? "'" : ", '") + args[i] + "'";
    }
    return text;
}

// What a frame carries, unless the command lets oversized requests go.
bool SizeAllowed(const Context& c, Link& link, const LinkTag& tag, bool write, std::string& error)
{
    // With sendOversized the check is not made at all and `error` stays as it was.
    return c.options.sendOversized || CheckRequestSize(link, tag, write, c.shared.readLen, error);
}

} // namespace

// Sends the write and turns its outcome into a Reading. The counters are taken before the write
// and handed to Settle after it; the broadcast rule then looks at the `skipped` and `failure` that
// Settle leaves, so this order has to hold. Used by PrepareWrite's step and by the one-time writes
// of a project.
Reading WriteTag(const Context& c, Link& link, const LinkTag& tag, const std::vector<uint16_t>& values,
                 const DisplayFormat& format)
{
    Reading r = ReadingOf(link, tag, format);
    r.values = values;
    r.at = Now();
    std::array<uint16_t, 8> before{};
    bool counted = ReadCounters(link, before);
    r.ok = link.Write(tag, values);
    // Activity is looked at when the write succeeded and was not skipped, so the warning's numbers
    // come from a request that went out.
    if (r.ok && !link.LastSkipped()) {
        WarnInputRegisterWrite(c, tag, link.Activity());
    }
    Settle(link, r, before, counted);
    // The driver waits for station 0's answer as for any other; a broadcast
    // that went out whole is done all the same.
    if (!r.ok && r.skipped.empty() && link.IsBroadcast(tag) && r.failure.wire && r.failure.kind != "write_failed") {
        // Reached when the frame went out to a broadcast address and the failure lies on the wire,
        // but is not a failed write. The diagnosis and the moved counters are emptied with it, or
        // the result would say ok and still carry a failure.
        r.ok = true;
        r.broadcast = true;
        r.failure = Diagnosis{};
        r.moved.clear();
    }
    return r;
}

// Refuses values above 1 for a tag that holds bits, naming the first such value. An empty list
// passes.
bool CheckWriteValues(const LinkTag& tag, const std::vector<uint16_t>& values, std::string& error)
{
    // `packed` holds the bit number in bits 24 to 31, the area in bits 16 to 23 and a data type in
    // bits 8 to 15; the casts cut off what lies above.
    uint8_t area = static_cast<uint8_t>(tag.packed >> 16);
    uint8_t bit = static_cast<uint8_t>(tag.packed >> 24);
    bool wire = area < AREA_INTERNAL_FIRST || area == AREA_STATION_BITS; // not the driver's own
    // One sign of bits is enough: either data type, or a bit number of 0 to 15. With bit number 3,
    // the value 1 passes and 2 is refused; with a bit number of 16 or more, the data types decide.
    bool bits =
        wire && (tag.tag.DataType == DATA_TYPE_BITS || ((tag.packed >> 8) & 0xFF) == DATA_TYPE_BITS || bit <= 15);
    for (uint16_t v : values) {
        if (bits && v > 1) {
            error = "tag '" + tag.text + "' holds bits: values are 0 or 1, not " + std::to_string(v);
            return false;
        }
    }
    return true;
}

int PrepareRead(Context& c, const Args& args, Step& step)
{
    int64_t count = 1;
    if (args.empty() || args.size() > 2) {
        return c.Fail("usage: read TAG [COUNT]");
    }
    // The upper limit also keeps the later casts of `count` to int32_t exact.
    if (args.size() == 2 && !ParseInteger(args[1], 1, 65535, count)) {
        return c.Fail("COUNT must be 1 to 65535, not '" + args[1] + "'");
    }
    std::string error;
    Link* link = CommandLineLink(c, error);
    if (link == nullptr) {
        return c.Fail(error);
    }
    // A repeated read becomes a one-tag watch, so it runs in the poll loop and the code below
    // serves a single read.
    if (c.options.repeat) {
        TagEntry entry;
        entry.tag = args[0];
        entry.count = static_cast<int32_t>(count);
        return PrepareWatchedLink(c, *link, {entry}, step);
    }
    const DisplayFormat& format = c.options.display;
    LinkTag tag;
    if (!link->AddTag("", args[0], ElementsOf(static_cast<int32_t>(count), format), tag, error) ||
        !FormatSuits(tag, format, error) || !link->Serves(tag, false, error) ||
        !SizeAllowed(c, *link, tag, false, error)) {
        return c.Fail(error);
    }
    // `link` is a plain pointer to the link the chain shares, so Shared must outlive the step.
    // `mutable` lets ReadTag take the captured tag as non-const.
    step.run = [c, link, tag]() mutable {
        std::vector<uint16_t> values;
        Reading r = ReadTag(*link, tag, values, c.options.display);
        c.Print(c.options.json ? ReadingJson(r) : ReadingText(r));
        // Cycle 0 marks a single read in the log; the poll loop counts from 1.
        c.log.Cycle(0, {r});
        return ExitOf(c, r);
    };
    return kExitOk;
}

int PrepareWrite(Context& c, const Args& args, Step& step)
{
    if (args.size() < 2) {
        return c.Fail("usage: write TAG VALUE...");
    }
    const DisplayFormat& format = c.options.display;
    // One text fills the registers: words left unquoted, or a read's COUNT,
    // would be joined into registers nobody asked for.
    if (format.format == ValueFormat::String && args.size() > 2) {
        return c.Fail("--format string writes one text, not " + std::to_string(args.size() - 1) + " (" +
                      Quoted(args, 1) + "): quote a text with spaces (\"HELLO WORLD\"); a write takes no COUNT");
    }
    // Values are encoded before the link is asked for, so a bad one is told without starting it.
    std::vector<uint16_t> values;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!EncodeValue(args[i], format.format, format.order, values)) {
            return c.Fail("bad value '" + args[i] + "' (" + ValueSyntax(format.format) + ")");
        }
    }
    std::string error;
    Link* link = CommandLineLink(c, error);
    LinkTag tag;
    // The null test must come first, as the rest use `link`. The tag's length is the number of
    // registers encoded, which can differ from the number of arguments.
    if (link == nullptr || !link->AddTag("", args[0], static_cast<int32_t>(values.size()), tag, error) ||
        !FormatSuits(tag, format, error) || !link->Serves(tag, true, error) || !CheckWriteValues(tag, values, error) ||
        !SizeAllowed(c, *link, tag, true, error)) {
        return c.Fail(error);
    }
    // Noted while checking, not when the step runs: the chain's later commands are checked before
    // this write is sent and must already count with its value.
    NoteReadLenWrite(tag, values, c.shared.readLen);
    step.run = [c, link, tag, values]() {
        Reading r = WriteTag(c, *link, tag, values, c.options.display);
        c.Print(c.options.json ? WriteJson(r) : WriteText(r));
        return ExitOf(c, r);
    };
    return kExitOk;
}

} // namespace mbhost

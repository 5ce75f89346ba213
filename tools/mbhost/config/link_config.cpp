/*
 * Lays link settings from the command line over a LinkConfig and checks how they combine.
 * ApplyOverrides changes only what was given and notes the option that set an RTS delay;
 * CheckLinkSettings reads that note, so it must run after the overrides to judge the final link.
 */
#include "config/link_config.h"

namespace mbhost {
namespace {

// An empty optional leaves the field alone, so a 0 or false that was given still overrides.
template <typename T> void Take(T& field, const std::optional<T>& value)
{
    if (value) {
        field = *value;
    }
}

struct ParityName {
    const char* letter;
    const char* word;
};

constexpr ParityName kParities[] = {{"N", "none"}, {"E", "even"}, {"O", "odd"}};

std::string Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

} // namespace

bool ParseParity(const std::string& text, char& out)
{
    std::string lower = Lower(text);
    for (const ParityName& p : kParities) {
        // The table's letters are capitals and its words lower case, so only the letter needs
        // lowering.
        if (lower == Lower(p.letter) || lower == p.word) {
            out = p.letter[0];
            return true;
        }
    }
    return false;
}

void ApplyOverrides(LinkConfig& link, const LinkOverrides& o)
{
    Take(link.protocol, o.protocol);
    Take(link.station, o.station);
    Take(link.baud, o.baud);
    Take(link.retries, o.retries);
    Take(link.retryDelayMs, o.retryDelayMs);
    Take(link.connectTimeoutMs, o.connectTimeoutMs);
    // A device named on the command line replaces the link's transport.
    if (o.serial) {
        link.serial = *o.serial;
        link.tcp.clear();
    }
    // Runs after the serial case, so TCP wins when both are given.
    if (o.tcp) {
        link.tcp = *o.tcp;
        link.serial.clear();
    }
    Take(link.timeoutMs, o.timeoutMs);
    Take(link.dataBits, o.dataBits);
    Take(link.parity, o.parity);
    Take(link.stopBits, o.stopBits);
    Take(link.rs485, o.rs485);
    Take(link.rtsBeforeMs, o.rtsBeforeMs);
    Take(link.rtsAfterMs, o.rtsAfterMs);
    if (o.rtsBeforeMs) {
        link.rtsDelayGiven = "--rts-delay";
    }
    Take(link.echo, o.echo);
}

bool CheckLinkSettings(const LinkConfig& link, std::string& error)
{
    // An empty rtsDelayGiven means no source named a delay, and the link passes with RS-485 off.
    if (!link.rtsDelayGiven.empty() && !link.rs485) {
        error = "link '" + link.name + "': " + link.rtsDelayGiven +
                " delays RTS around a send in the RS-485 mode: give --rs485 (rs485 = true) with it";
        return false;
    }
    return true;
}

} // namespace mbhost

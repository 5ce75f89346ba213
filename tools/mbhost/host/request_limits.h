// What one Modbus request carries, against what the driver would ask for a
// tag. The driver cuts a run into requests of at most 2040 bits, or of the
// station's "ReadLen" registers (127 by default), while a frame of the
// protocol carries at most 2000 bits read (01, 02), 1968 written (15), 125
// registers read (03, 04) and 123 written (16): a station that keeps to the
// protocol refuses more. mbhost refuses such a tag before anything is sent,
// as mbpoll does; it does not split it, since it calls the driver once per
// tag as the HMI does.
#pragma once

#include "host/link.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mbhost {

// "ReadLen" values, by station, that writes before a tag's exchange store.
using PendingReadLen = std::map<uint8_t, uint16_t>;

// Notes the "ReadLen" values a write of `tag` stores (their low 8 bits, as
// the driver keeps them); any other tag is left alone.
void NoteReadLenWrite(const LinkTag& tag, const std::vector<uint16_t>& values, PendingReadLen& pending);

// false with a message when a request the driver makes for the tag would
// carry more than the protocol allows. `pending` holds the "ReadLen" values
// written before; any other station's is read from the driver.
bool CheckRequestSize(Link& link, const LinkTag& tag, bool write, const PendingReadLen& pending, std::string& error);

} // namespace mbhost

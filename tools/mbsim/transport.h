#pragma once
// The line the simulator serves: a pty it creates, a serial device, or a TCP
// listener whose clients carry RTU frames.
#include <string>

#include "options.h"

namespace mbsim {

struct Line {
    int io = -1;          // pty and serial: read and write the wire here
    int listener = -1;    // TCP only
    int keep = -1;        // pty: our own handle on the far end keeps it alive
    std::string link;     // pty symlink to remove at exit
    std::string announce; // the first line printed: where masters connect
};

// Opens the line the options ask for; throws ConfigError with the reason.
Line OpenLine(const Options& options);
// TCP: takes a waiting client, non-blocking; its descriptor, or -1 when none
// waits. `from` names the client's address.
int AcceptClient(const Line& line, std::string& from);
void CloseLine(Line& line);

} // namespace mbsim

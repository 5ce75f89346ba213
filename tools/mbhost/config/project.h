// The project file: links and their tags, in TOML.
//
//   [[link]]
//   name = "bench"                 # optional
//   protocol = "ModBus RTU Slave"
//   serial = "/dev/ttyUSB0"        # or tcp = "192.168.1.20:502"
//   baud = 9600
//   station = 1
//   [[link.set]]                   # written once at start
//   tag = "RsIt:0"
//   values = [5]
//   [[link.tag]]
//   name = "temperature"
//   tag = "1@4:100"
//   count = 2
//
// Keys of a link mirror the command-line options (see tools/mbhost/README.md);
// unknown keys are refused so that a typo does not pass silently.
#pragma once

#include "config/link_config.h"

#include <string>
#include <vector>

namespace mbhost {

struct Project {
    std::vector<LinkConfig> links;
};

// `source` names the text in messages.
bool ParseProject(const std::string& text, const std::string& source, Project& out, std::string& error);
bool LoadProject(const std::string& path, Project& out, std::string& error);

// Both paths name one existing file (a link, another spelling): a log must
// not be appended to the project it polls.
bool SameFile(const std::string& a, const std::string& b);

} // namespace mbhost

#pragma once
#include <stdexcept>
#include <string>

namespace mbsim {

// Bad input from the command line or a scenario file; the message says what.
struct ConfigError : std::runtime_error {
    explicit ConfigError(const std::string& what) : std::runtime_error(what) { }
};

// Parses a decimal or 0x-prefixed number within [min, max] or throws,
// naming `what` in the message.
long ParseNumber(const std::string& text, long min, long max, const std::string& what);

} // namespace mbsim

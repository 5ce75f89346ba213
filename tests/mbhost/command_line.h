// mbhost's command line as the tests give it: words after the program name.
#pragma once

#include "config/cli.h"

#include <string>
#include <vector>

namespace mbhost {

inline bool Parse(std::vector<std::string> words, Options& out, std::string& error)
{
    std::vector<char*> argv;
    words.insert(words.begin(), "mbhost");
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(words.size()), argv.data(), out, error);
}

} // namespace mbhost

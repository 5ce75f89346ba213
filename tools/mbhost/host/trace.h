// The bus monitor: every port Write and Read as one timestamped hex line,
//   12:00:01.250 link1 tx 01 03 00 64 00 0A 85 D2
//   12:00:01.262 link1 rx 01            (asked 1)
// and the exchange bracket as notes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mbhost {

class Trace {
public:
    explicit Trace(std::FILE* out) : out_(out) { }

    void Bytes(const std::string& link, const char* direction, const uint8_t* bytes, int32_t got, int32_t asked);
    void Note(const std::string& link, const char* text);

private:
    void Stamp();
    std::FILE* out_;
};

std::string HexBytes(const uint8_t* bytes, int32_t count);

} // namespace mbhost

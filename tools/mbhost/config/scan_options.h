// What a bus scan tries: the stations, and the line settings as lists
// (`--stations 1-10,20`, `--baud 9600,19200`, `--parity N,E,O`, `--stop-bits 1,2`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mbhost {

// "1-247", "1,2,5-9": stations 1 to 254, in rising order, each once.
bool ParseStationList(const std::string& text, std::vector<uint8_t>& out);
// "9600,19200": rates of 1 and more, in the order given.
bool ParseBaudList(const std::string& text, std::vector<uint32_t>& out);
// "N,E,O" (or none, even, odd): in the order given.
bool ParseParityList(const std::string& text, std::vector<char>& out);
// "1,2": stop bits, in the order given.
bool ParseStopBitsList(const std::string& text, std::vector<int32_t>& out);

// Stations 1, 2, 3, 5 as "1-3,5".
std::string StationListText(const std::vector<uint8_t>& stations);

// The time one try waits for an answer unless --timeout says otherwise: a
// station's turnaround (100 ms, more than most devices need) and the line
// time of 20 characters at this setting, enough for the request, the answer's
// head and a loaded machine's delays.
int32_t DefaultTryMs(uint32_t baud, int32_t dataBits, char parity, int32_t stopBits);

} // namespace mbhost

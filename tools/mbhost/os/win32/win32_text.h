// Text at the edge of the Win32 API: mbhost's strings are in the ANSI code
// page, as the C runtime hands over the command line; the API's own are UTF-16.
#pragma once

#include <cstdint>
#include <string>

namespace mbhost {

std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);
// The system's message for an error code (GetLastError, WSAGetLastError).
std::string SystemMessage(uint32_t code);

} // namespace mbhost

/*
 * Opens a COM port for mbhost alone, sets up its line and timeouts, and restores the earlier
 * settings on close. OpenSerial saves the settings before Configure changes them and files them in
 * gFound under the handle it returns; CloseSerial looks them up there. The mutex guards that map,
 * so ports may be opened and closed from different threads.
 */
#include "os/serial_device.h"

#include "os/win32/win32_text.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace mbhost {
namespace {

// A port's settings as mbhost found them, put back when it closes the port.
struct Found {
    DCB dcb;
    COMMTIMEOUTS timeouts;
};

std::mutex gFoundMutex;
std::map<int, Found> gFound; // by handle

struct ParityRow {
    char letter;
    BYTE parity;
};

constexpr ParityRow kParities[] = {{'N', NOPARITY}, {'E', EVENPARITY}, {'O', ODDPARITY}};

BYTE ParityOf(char letter)
{
    for (const ParityRow& row : kParities) {
        if (row.letter == letter) {
            return row.parity;
        }
    }
    // Not reached from OpenSerial, where CheckLine has let only N, E and O through.
    return NOPARITY;
}

// `COM23` becomes `\\.\COM23`, the form that reaches ports above COM9 too.
std::string DeviceName(const std::string& name)
{
    // A name that already starts with two backslashes is taken as it is.
    return name.rfind("\\\\", 0) == 0 ? name : "\\\\.\\" + name;
}

bool Configure(HANDLE h, const SerialSettings& s)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starting from the port's current state keeps the fields that are not set below.
    if (!GetCommState(h, &dcb)) {
        return false;
    }
    dcb.BaudRate = s.baud;
    dcb.ByteSize = static_cast<BYTE>(s.dataBits);
    dcb.Parity = ParityOf(s.parity);
    dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = s.parity != 'N';
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    // TOGGLE raises RTS only while bytes are being sent, which switches an RS-485 transceiver;
    // ENABLE keeps it raised.
    dcb.fRtsControl = s.rs485 ? RTS_CONTROL_TOGGLE : RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // If this were on, a parity or framing error would fail every later read and write until
    // ClearCommError was called.
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb)) {
        return false;
    }
    // No interval timeout: a read ends with the asked bytes or the total.
    COMMTIMEOUTS timeouts{};
    // The multipliers stay 0, so the limit does not grow with the length: at 300, a read of 1 or
    // 200 bytes ends after 300 ms at the latest.
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(s.timeoutMs);
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(s.timeoutMs);
    return SetCommTimeouts(h, &timeouts) != 0;
}

} // namespace

int OpenSerial(const std::string& path, const SerialSettings& s, std::string& error)
{
    if (!CheckLine(path, s, error)) {
        return -1;
    }
    if (s.rs485 && (s.rtsBeforeMs != 0 || s.rtsAfterMs != 0)) {
        error = "--rts-delay: Windows raises RTS for sending without delays (RTS_CONTROL_TOGGLE)";
        return -1;
    }
    HANDLE h = CreateFileW(Wide(DeviceName(path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The open is exclusive (no sharing): a held port is refused here.
        DWORD code = GetLastError();
        error = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
                    ? "serial device " + path + " is in use by another program"
                    : "cannot open serial device '" + path + "': " + SystemMessage(code);
        return -1;
    }
    Found found{};
    found.dcb.DCBlength = sizeof found.dcb;
    // Must come before Configure, which overwrites both.
    bool saved = GetCommState(h, &found.dcb) && GetCommTimeouts(h, &found.timeouts);
    if (!Configure(h, s)) {
        // The message is made first, because the restoring calls below can replace the last error.
        error = "cannot set line settings of '" + path + "'" +
                (s.rs485 ? " (with RS-485 mode, RTS_CONTROL_TOGGLE)" : "") + ": " + SystemMessage(GetLastError());
        // Configure may have changed the line state before it failed at the timeouts, so both are
        // put back.
        if (saved) {
            SetCommState(h, &found.dcb);
            SetCommTimeouts(h, &found.timeouts);
        }
        CloseHandle(h);
        return -1;
    }
    // Drops bytes from before the open, which could otherwise be read as the start of the first
    // reply.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    // Kernel handles are small multiples of four: an int holds them.
    int handle = static_cast<int>(reinterpret_cast<intptr_t>(h));
    // Without a complete copy nothing is filed, and CloseSerial then just closes the port.
    if (saved) {
        std::lock_guard<std::mutex> hold(gFoundMutex);
        gFound[handle] = found;
    }
    return handle;
}

void CloseSerial(int handle)
{
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
    {
        // The entry goes before the handle is closed: Windows may give the same value to the next
        // port opened, whose entry would then be mixed up with this one.
        std::lock_guard<std::mutex> hold(gFoundMutex);
        auto found = gFound.find(handle);
        if (found != gFound.end()) {
            SetCommState(h, &found->second.dcb);
            SetCommTimeouts(h, &found->second.timeouts);
            gFound.erase(found);
        }
    }
    CloseHandle(h);
}

} // namespace mbhost

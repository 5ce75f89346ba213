// What mbhost's exit status says, for every command.
#pragma once

namespace mbhost {

enum ExitCode {
    kExitOk = 0,
    kExitExchangeFailed = 1,
    kExitBadInput = 2
};

} // namespace mbhost

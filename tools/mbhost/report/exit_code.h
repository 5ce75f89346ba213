// What mbhost's exit status says, for every command.
#pragma once

namespace mbhost {

enum ExitCode {
    kExitOk = 0,
    kExitExchangeFailed = 1,
    kExitBadInput = 2,
    // The results or the log could not be written (a full disk, a closed
    // descriptor, a terminal that hung up): the run's word is lost.
    kExitOutputFailed = 3,
    // A signal stopped a chain before all its commands ran: 128 + its
    // number, as a shell shows a process the signal ended (130 for Ctrl-C,
    // 143 for SIGTERM, 129 for SIGHUP).
    kExitSignalBase = 128,
    // The reader of standard output went away while results were still to
    // come: 128 + SIGPIPE's 13, what a shell shows for a pipe's writer.
    kExitReaderGone = 141
};

} // namespace mbhost

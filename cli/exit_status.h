#pragma once

namespace loadpanel::cli {

// loadctl's exit statuses; the help and the man page list them.
enum ExitStatus : int {
    kExitOk = 0,
    kExitModule = 1,          // the module did not answer correctly; for test, the link stayed lost
    kExitUsage = 2,           // the command line was refused
    kExitPort = 3,            // the port: not found, busy, no permission
    kExitCapacityStopped = 4, // test only: stopped by OPP, OTP or a temperature rule
    kExitFiles = 5,           // watch and test: something read is in no file, or a test's end did not complete
    kExitBroker = 6,          // watch --mqtt: readings did not reach the broker (dropped, or queued at the end)
    kExitRefused = 7,         // clear: the module's output is on, and the counters are cleared only with it off
    kExitLibrary = 8,         // cells: the cell library could not be opened, read or written
    kExitInterrupted = 130,   // Ctrl-C after a clean stop; SIGHUP and SIGTERM give 129 and 143 (128 + the signal)
};

} // namespace loadpanel::cli

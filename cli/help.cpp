#include "help.h"

#include "options.h"

namespace loadpanel::cli {

namespace {

const char* const kShared = "Options shared by the commands on the line:\n"
                            "  --port DEVICE     the serial device: a path such as /dev/ttyUSB0 or\n"
                            "                    /dev/serial/by-id/..., or COMn (COM1 is /dev/ttyUSB0)\n"
                            "  --baud RATE       the line rate: 4800, 9600, 19200, 38400, 57600 or 115200\n"
                            "                    (default 9600)\n"
                            "  --address LIST    the modules to talk to, such as 1 or 1,2,3 or 1-4 (default 1);\n"
                            "                    several are polled in turn on one bus\n"
                            "  --timeout MS      give up on a reply after MS milliseconds (default 500); an\n"
                            "                    exchange ends as soon as its reply is complete\n"
                            "  --retries N       try a failed read N more times (default 1); writes are never\n"
                            "                    repeated\n"
                            "  --quiet           no confirmations, only data and errors\n";

const char* const kExitStatuses = "Exit status:\n"
                                  "  0    success\n"
                                  "  1    the module did not answer correctly: no reply, bad CRC, an exception,\n"
                                  "       a reply from another address, an incomplete reply\n"
                                  "  2    usage: the command line was refused\n"
                                  "  3    the port: not found, busy, no permission, or the device went away\n"
                                  "  130  interrupted by Ctrl-C, after a clean stop (files written)\n";

} // namespace

std::string TopHelp() {
    return std::string("Usage: loadctl COMMAND [OPTIONS]\n"
                       "Controls 30 W DC electronic load modules over Modbus RTU from the shell.\n"
                       "\n"
                       "Commands:\n"
                       "  ports         list the serial devices\n"
                       "  scan          find modules: probe addresses at one or more rates\n"
                       "  read          one reading: a table, --json or --csv\n"
                       "  watch         poll and print a line per reading; --output writes a file\n"
                       "  set           write the presets (--current, --cutoff, --power, --module-baud)\n"
                       "  on, off       switch the output\n"
                       "  clear         clear the capacity, energy and time counters\n"
                       "  set-address   give every module on the line a new address (needs --yes)\n"
                       "\n"
                       "loadctl COMMAND --help explains one command.\n"
                       "\n") +
           kShared + "  --help            show this text\n  --version         show the version\n\n" + kExitStatuses +
           "\nExample:\n  loadctl read --port /dev/ttyUSB0 --address 1,2 --json\n";
}

std::string CommandHelp(Command command) {
    std::string text;
    switch (command) {
    case Command::Ports:
        return "Usage: loadctl ports\n"
               "Lists the USB serial devices (ttyUSB, ttyACM) with their descriptions and their stable\n"
               "/dev/serial/by-id names.\n\n" +
               std::string(kExitStatuses);
    case Command::Scan:
        text = "Usage: loadctl scan --port DEVICE [--address LIST] [--baud RATE[,RATE...]|all]\n"
               "Probes each address (default 1-32) at each rate and prints every module that answers as\n"
               "\"address N at RATE baud\". Exit status 1 when none answers. A short --timeout speeds it up.\n";
        break;
    case Command::Read:
        text = "Usage: loadctl read --port DEVICE [--address LIST] [--json | --csv]\n"
               "One reading of each module: a readable table; --json an object (an array for several\n"
               "modules) with the presets; --csv the data file's columns, with an address column for several.\n";
        break;
    case Command::Watch:
        text = "Usage: loadctl watch --port DEVICE [--address LIST] [--interval S] [--count N]\n"
               "                     [--duration S] [--json | --csv | --output FILE]\n"
               "Polls every --interval seconds (default 0.5; 0 polls back to back) and prints a line per\n"
               "reading, each with its address. Stops after --count rounds, after --duration (seconds, or\n"
               "with s, m or h: 90s, 10m, 2h), or at Ctrl-C.\n"
               "  --json           one JSON object a line\n"
               "  --csv            the data file's columns\n"
               "  --output FILE    also write FILE, a new file: .csv (the data file's columns, an address\n"
               "                   column for several modules), .jsonl, or .xlsx (the window's workbook\n"
               "                   with its journal; one workbook per module, NAME_a1.xlsx, ...)\n"
               "Publishing to an MQTT broker (each reading, the state, the events; commands between polls\n"
               "with --mqtt-control):\n" +
               mqtt::BrokerOptionsHelp();
        break;
    case Command::Set:
        text = "Usage: loadctl set --port DEVICE [--current A] [--cutoff V] [--power W] [--module-baud RATE]\n"
               "Writes the presets. The block write also carries the module's baud code and output state, so\n"
               "set reads them first and writes back whatever is not given.\n"
               "  --current A        set current, 0.01 .. 5\n"
               "  --cutoff V         cut-off voltage, 0.1 .. 30\n"
               "  --power W          power limit, 1 .. 30\n"
               "  --module-baud RATE the module's own line rate, 4800 .. 115200; it answers at that rate\n"
               "                     from then on\n"
               "A value outside its range is refused, not clamped.\n";
        break;
    case Command::On:
    case Command::Off:
        text = std::string("Usage: loadctl ") + CommandName(command) +
               " --port DEVICE [--address LIST]\nSwitches the output " + CommandName(command) + ".\n";
        break;
    case Command::Clear:
        text = "Usage: loadctl clear --port DEVICE [--address LIST]\n"
               "Clears the capacity, energy and discharge time counters.\n";
        break;
    case Command::SetAddress:
        text = "Usage: loadctl set-address NEW --port DEVICE --yes\n"
               "Sends the address change to the broadcast address: every module on the line takes address\n"
               "NEW (1 .. 255), so connect only the module to readdress. --yes confirms it.\n";
        break;
    }
    return text + "\n" + kShared + "\n" + kExitStatuses;
}

std::string VersionText() {
    return std::string("loadctl ") + LOADPANEL_VERSION + "\n";
}

} // namespace loadpanel::cli

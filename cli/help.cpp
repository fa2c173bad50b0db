#include "help.h"

#include "broker_options.h"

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
                                  "  0    success; for test, the test ended by one of its rules or by the\n"
                                  "       module's cut-off (UVLO)\n"
                                  "  1    the module did not answer correctly: no reply, bad CRC, an exception,\n"
                                  "       a reply from another address, an incomplete reply; for test, the link\n"
                                  "       stayed lost past --reconnect-time\n"
                                  "  2    usage: the command line was refused; for test, also a cell whose\n"
                                  "       open-circuit voltage is at or below --cutoff or --stop-voltage\n"
                                  "  3    the port: not found, busy, no permission, or the device went away\n"
                                  "  4    test only: stopped by the module's OPP or OTP, or by --stop-temperature\n"
                                  "  5    watch and test: a reading is in no file (a workbook not saved, output\n"
                                  "       lines the disk refused), or a test's end did not complete (a file not\n"
                                  "       written, the output not confirmed off); recover and report: a file\n"
                                  "       could not be written; the messages say what\n"
                                  "  6    watch --mqtt: readings did not reach the broker (dropped by the full\n"
                                  "       queue, or still queued at the end)\n"
                                  "  130  interrupted by Ctrl-C, after a clean stop (output off, files written)\n"
                                  "  143  SIGTERM, and 129 SIGHUP (the terminal closed), after the same clean stop\n"
                                  "A closed standard output (| head) stops nothing: a test runs to its end and\n"
                                  "writes its files without progress lines; watch ends with its files complete.\n";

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
                       "  test          a capacity test: discharge until a rule ends it, then the summary\n"
                       "                and the report\n"
                       "  recover       after a crash: workbooks from journals, reports of cut-short tests\n"
                       "  report        write a test's report again from its NAME.summary.json\n"
                       "  cells         the cell library: results by cell, grades, packs (cells --help)\n"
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
               "\"address N at RATE baud\". Exit status 1 when none answers. A short --timeout speeds it up.\n"
               "On a terminal a line on standard error shows the rate and address being probed.\n";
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
               "with s, m or h: 90s, 10m, 2h), at Ctrl-C (130), SIGTERM (143) or SIGHUP (129), its files\n"
               "complete, or when its standard output is closed (as by | head).\n"
               "  --json           one JSON object a line\n"
               "  --csv            the data file's columns\n"
               "  --output FILE    also write FILE, a new file: .csv (the data file's columns, an address\n"
               "                   column for several modules), .jsonl, or .xlsx (the window's workbook\n"
               "                   with its journal and its data file NAME.data.csv; one workbook per\n"
               "                   module, NAME_a1.xlsx, ...; a name taken becomes NAME_2, always said)\n"
               "Publishing to an MQTT broker (each reading, the state, the events; commands between polls\n"
               "with --mqtt-control; a retained command is never carried out, nor one whose \"sent_at\",\n"
               "ms since 1970 UTC, is older than --mqtt-command-max-age or over 5 s ahead):\n" +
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
    case Command::Test:
        text = "Usage: loadctl test --port DEVICE [--address LIST] [--label TEXT] [--rated MAH]\n"
               "                    [--current A] [--cutoff V] [--power W] [rules] [--folder DIR]\n"
               "A capacity test, as the window runs it: reads the module with its output off (the open-circuit\n"
               "voltage), writes the presets with the module's own cut-off, clears the counters, switches the\n"
               "output on and polls, logging to a workbook and its data file, until a rule ends the test. Then the\n"
               "output goes off, one last reading is taken, and beside the workbook come the summary\n"
               "(NAME.summary.json) and the report (NAME.report.html, NAME.report.pdf). With several addresses each\n"
               "module runs its own test on the one line, with its own files (the label gets _aN).\n"
               "  --label TEXT         the battery's label; it names the files (default: the time)\n"
               "  --rated MAH          its rated capacity, for the percentage (optional)\n"
               "  --current A          discharge current, 0.01 .. 5 (default 1)\n"
               "  --cutoff V           the module's cut-off voltage, 0.1 .. 30 (default 3)\n"
               "  --power W            power limit, 1 .. 30 (default 25)\n"
               "  --interval S         poll every S seconds (default 0.5)\n"
               "  --folder DIR         where the files go (default: the current folder)\n"
               "  --lang en|zh         the report's language (default en)\n"
               "  --reconnect-time T   the port is retried every 2 s when the link is lost; past T (default\n"
               "                       60s) the test ends with status 1\n"
               "Rules (the module's cut-off ends most tests; each rule is off unless said):\n"
               "  --stop-voltage V     voltage at or below V for --stop-readings readings in a row (default 3)\n"
               "  --stop-capacity AH   capacity reaching AH\n"
               "  --stop-energy WH     energy reaching WH\n"
               "  --stop-time T        elapsed time reaching T (seconds, or with s, m or h)\n"
               "  --stop-temperature C|off     temperature reaching C (default 75)\n"
               "  --stop-collapse A|off        current at or below A with the output on for\n"
               "                               --collapse-readings readings (default 0.02 A, 5): the battery's\n"
               "                               own protection opened\n"
               "  --no-trip-stop       a protection trip the module reports (UVLO, OPP, OTP) ends nothing\n"
               "  --no-output-off-stop the output found off ends nothing\n"
               "A progress line updates in place on a terminal (a line every 10 s otherwise; none with --quiet).\n"
               "Ctrl-C, SIGTERM and SIGHUP stop the test cleanly: output off, the files written, status 130,\n"
               "143, 129. A closed standard output does not: the test runs to its end without progress lines.\n"
               "The report is drawn by the helper loadctl-report in a session of its own, so Ctrl-C never cuts it "
               "short; a report\n"
               "file appears only whole, and \"wrote\" names only the files that are there. A report that\n"
               "could not be written is marked in the summary (\"report_missing\": true): loadctl report or\n"
               "loadctl recover writes it later. While a test runs its NAME.test.json is locked, so no other\n"
               "window or loadctl recover takes it for a test a crash left.\n"
               "Publishing to an MQTT broker (each reading, the state, the events, the test's start with its\n"
               "settings and its stop with its summary; a command from the broker is refused while the test runs):\n" +
               mqtt::BrokerOptionsHelp();
        break;
    case Command::Recover:
        return "Usage: loadctl recover [--folder DIR] [--lang en|zh] [--quiet]\n"
               "Finishes in DIR (default: the current folder) what a crash, a kill or a full disk left, as the\n"
               "window does at its start, without asking:\n"
               "  - every journal (the CSV beside a workbook that was never saved: the window's, a labelled\n"
               "    test's, watch --output NAME.xlsx's; known by its header, whatever its name) becomes its\n"
               "    workbook, and goes once that is read back whole;\n"
               "  - a test cut short (NAME.test.json without its summary) gets its summary and report, its stop\n"
               "    reason \"interrupted\";\n"
               "  - a summary whose report is missing gets the report.\n"
               "A test still running in another program (its NAME.test.json locked) is left alone.\n"
               "Needs no port.\n\n" +
               std::string(kExitStatuses);
    case Command::Report:
        return "Usage: loadctl report NAME.summary.json [--lang en|zh] [--quiet]\n"
               "Writes the report (NAME.report.html, NAME.report.pdf) of a finished test again, from its\n"
               "settings, its data file and the summary's stop reason; a report file already there whole is\n"
               "kept. The summary's \"report_missing\" is then set to false. Needs no port.\n\n" +
               std::string(kExitStatuses);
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

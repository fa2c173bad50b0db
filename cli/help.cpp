/*
 * Builds the help and version texts of loadctl as strings. Usage lines, descriptions and exit
 * statuses are typed in here as literals, while the option lists are read from the CLI::App that
 * DeclareCommandLine sets up, so only those follow a change in the declared options by themselves.
 * TopHelp joins the table of commands, the options and the full status list; CommandHelp joins one
 * command's synopsis, its subcommand's options and its shorter status list. Each call declares its
 * own App and keeps nothing afterwards. Columns are made with spaces, so a text of several rows
 * needs its later rows indented to match.
 */
#include "help.h"

#include "cmdline.h"
#include "option_table.h"

#include <utility>
#include <vector>

namespace loadpanel::cli {

namespace {

// Where an option's help begins.
constexpr std::size_t kHelpColumn = 26;

// TopHelp prints this text whole, while CommandHelp takes its rows from StatusesOf, so a status
// whose meaning changes has to be edited in both. The meanings begin after seven characters, as in
// StatusList. Nothing indents this text later, so its continuation rows carry their seven spaces
// here.
const char* const kExitStatuses = "Exit status:\n"
                                  "  0    success; for test, the test ended by one of its rules or by the\n"
                                  "       module's cut-off (UVLO); for run, the program ran its last step\n"
                                  "  1    the module did not answer correctly: no reply, bad CRC, an exception,\n"
                                  "       a reply from another address, an incomplete reply; for test, the link\n"
                                  "       stayed lost past --reconnect-time\n"
                                  "  2    usage: the command line was refused; for test, also a cell whose\n"
                                  "       open-circuit voltage is at or below --cutoff or --stop-voltage\n"
                                  "  3    the port: not found, busy, no permission, or the device went away\n"
                                  "  4    test and run: stopped by the module's OPP or OTP, or by a temperature\n"
                                  "       limit\n"
                                  "  5    watch, test and run: a reading is in no file (a workbook not saved, output\n"
                                  "       lines the disk refused), or a test's end did not complete (a file not\n"
                                  "       written, the output not confirmed off); recover and report: a file\n"
                                  "       could not be written; the messages say what\n"
                                  "  6    watch --mqtt: readings did not reach the broker (dropped by the full\n"
                                  "       queue, or still queued at the end)\n"
                                  "  7    clear only: refused, the module's output is on (nothing was sent)\n"
                                  "  8    cells only: the cell library could not be opened, read or written\n"
                                  "  130  interrupted by Ctrl-C, after a clean stop (output off, files written)\n"
                                  "  143  SIGTERM, and 129 SIGHUP (the terminal closed), after the same clean stop\n"
                                  "A closed standard output (| head) stops nothing: a test runs to its end and\n"
                                  "writes its files without progress lines; watch ends with its files complete.\n";

using Statuses = std::vector<std::pair<const char*, const char*>>;

// The line break inside is bare, since StatusList puts the indent after it. A text for StatusesOf
// therefore has neither leading spaces on its second row nor a line break at its end.
const char* const kNoAnswer = "the module did not answer correctly: no reply, bad CRC, an exception,\n"
                              "a reply from another address, an incomplete reply";
// Watch, Test and Run word their status 2 themselves, because they give it for more than a refused
// command line.
const char* const kUsage = "usage: the command line was refused";
// In each list except those of Ports, Recover and Report, which work without a port.
const char* const kPort = "the port: not found, busy, no permission, or the device went away";
// Recover and Report have another wording for 130: they use no port, so there is no module output
// to switch off.
const char* const kCtrlC = "interrupted by Ctrl-C, after a clean stop (output off, files written)";
// Stands beside the code 143, so one row covers two statuses: 128 + 15 for SIGTERM and 128 + 1 for
// SIGHUP. "The same clean stop" points back to the row above, so this row has to follow kCtrlC's.
const char* const kTerm = "SIGTERM, and 129 SIGHUP (the terminal closed), after the same clean stop";

// The exit statuses command can give.
Statuses StatusesOf(Command command) {
    // There is no default label, so a compiler that checks switches over an enum can report a
    // Command added without a case. The rows are printed in the order written here. The pairs hold
    // pointers to string literals, which last as long as the program, so the list can be returned
    // without copying any text.
    switch (command) {
    case Command::Ports:
        return {{"0", "success"}, {"2", kUsage}};
    // One answer is enough for 0: with the default 32 addresses, 31 silent ones and one module
    // that replies is still a success. Status 1 means that nothing replied at all, so kNoAnswer,
    // which speaks of one module's bad reply, would not fit.
    case Command::Scan:
        return {{"0", "a module answered"}, {"1", "none answered"}, {"2", kUsage}, {"3", kPort}};
    // The only list with a 6, the status for readings that did not reach the broker.
    case Command::Watch:
        return {{"0", "success"},
                {"1", kNoAnswer},
                {"2", "usage: the command line was refused, or --output cannot be written"},
                {"3", kPort},
                {"5", "a reading is in no file (a workbook not saved, output lines the disk\n"
                      "refused); the messages say what"},
                {"6", "--mqtt: readings did not reach the broker (dropped by the full queue, or\n"
                      "still queued at the end)"},
                {"130", kCtrlC},
                {"143", kTerm}};
    // The module's own cut-off (UVLO) counts as a normal end and gives 0, but its OPP or OTP gives
    // 4. A script can thus tell an empty cell from a protection trip by the status alone.
    case Command::Test:
        return {{"0", "the test ended by one of its rules or by the module's cut-off (UVLO)"},
                {"1", "the module did not answer correctly, or the link stayed lost past\n--reconnect-time"},
                {"2", "usage: the command line was refused, or a cell whose open-circuit voltage\n"
                      "is at or below --cutoff or --stop-voltage"},
                {"3", kPort},
                {"4", "stopped by the module's OPP or OTP, or by --stop-temperature"},
                {"5", "a reading is in no file, or the test's end did not complete (a file not\n"
                      "written, the output not confirmed off); the messages say what"},
                {"130", kCtrlC},
                {"143", kTerm}};
    // Status 0 has two meanings here, since run --check ends without running a step; status 2
    // likewise covers a program file with problems in it as well as a bad command line.
    case Command::Run:
        return {{"0", "the program ran its last step, or a step's end went on to its end; --check:\n"
                      "the program is sound"},
                {"1", "the module did not answer correctly, or the link stayed lost past\n--reconnect-time"},
                {"2", "usage: the command line was refused, or the program file is (each problem\n"
                      "named by its JSON path and line)"},
                {"3", kPort},
                {"4", "stopped by the module's OPP or OTP, or by the program's temperature limit"},
                {"5", "a reading is in no file, or the program's end did not complete (a file not\n"
                      "written, the output not confirmed off); the messages say what"},
                {"130", kCtrlC},
                {"143", kTerm}};
    // Both work on files alone, so the rows for a module's answer (1) and for the port (3) are
    // left out.
    case Command::Recover:
    case Command::Report:
        return {{"0", "success"},
                {"2", kUsage},
                {"5", "a file could not be written; the messages say what"},
                {"130", "interrupted, once the file being written is whole"}};
    // Status 7 is given before anything is sent to clear the counters, so they still hold their
    // values after it.
    case Command::Clear:
        return {{"0", "success"},
                {"1", kNoAnswer},
                {"2", kUsage},
                {"3", kPort},
                {"7", "refused: the module's output is on (nothing was sent)"}};
    // These have no status of their own and share the list after the switch.
    case Command::Read:
    case Command::Set:
    case Command::On:
    case Command::Off:
    case Command::SetAddress:
        break;
    }
    // The basic four for a command that talks to a module over the port. This return also serves a
    // value that no case names, which would otherwise run off the end of the function.
    return {{"0", "success"}, {"1", kNoAnswer}, {"2", kUsage}, {"3", kPort}};
}

// Sets each pair as one entry, the code on the left and the meaning on the right. The pair "2" and
// kUsage becomes "  2    usage: the command line was refused".
std::string StatusList(Command command) {
    std::string text = "Exit status:\n";
    for (const auto& [code, meaning] : StatusesOf(command)) {
        std::string line = std::string("  ") + code;
        // Pads to the column where the meanings start: "  0" gets four spaces and "  130" gets
        // two. resize would also cut a longer string, so a code may have at most four characters
        // if a gap is to remain.
        line.resize(7, ' ');
        // Copied character by character so that an indent can follow each line break; the meaning
        // must be a real string, never null, as the loop reads up to its closing zero.
        for (const char* c = meaning; *c != '\0'; ++c) {
            line += *c;
            // Seven spaces, the same width as the resize above; if one changes, so must the other,
            // or the second row of a text such as kNoAnswer no longer lines up with its first.
            if (*c == '\n') {
                line += "       ";
            }
        }
        text += line + "\n";
    }
    return text;
}

// What a command is for, after its usage line.
std::string Synopsis(Command command) {
    // Each text begins with its usage line and ends with a line break; CommandHelp adds the second
    // break that leaves a blank line before the options. Defaults, limits and file names in these
    // texts are plain literals, so they have to be changed by hand together with the code that
    // applies them.
    switch (command) {
    case Command::Ports:
        return "Usage: loadctl ports\n"
               "Lists the USB serial devices (ttyUSB, ttyACM) with their descriptions and their stable\n"
               "/dev/serial/by-id names.\n";
    case Command::Scan:
        return "Usage: loadctl scan --port DEVICE [--address LIST] [--baud RATE[,RATE...]|all]\n"
               "Probes each address (default 1-32) at each rate and prints every module that answers as\n"
               "\"address N at RATE baud\". A short --timeout speeds it up. On a terminal a line on\n"
               "standard error shows the rate and address being probed.\n";
    case Command::Read:
        return "Usage: loadctl read --port DEVICE [--address LIST] [--json | --csv]\n"
               "One reading of each module: a readable table; --json an object (an array for several\n"
               "modules) with the presets; --csv the data file's columns, with an address column for several.\n";
    // The three signal statuses are given here as well as in StatusesOf. The age limit is named by
    // its option, but the 5 s allowed ahead is a figure in the text.
    case Command::Watch:
        return "Usage: loadctl watch --port DEVICE [--address LIST] [--interval S] [--count N]\n"
               "                     [--duration T] [--json | --csv | --output FILE]\n"
               "Polls every --interval seconds and prints a line per reading, each with its address. Stops\n"
               "after --count rounds, after --duration, at Ctrl-C (130), SIGTERM (143) or SIGHUP (129), its\n"
               "files complete, or when its standard output is closed (as by | head).\n"
               "With --mqtt it publishes each reading, the state and the events; with --mqtt-control it\n"
               "carries out commands between polls. A retained command is never carried out, nor one whose\n"
               "\"sent_at\", ms since 1970 UTC, is older than --mqtt-command-max-age or over 5 s ahead.\n";
    case Command::Set:
        return "Usage: loadctl set --port DEVICE [--current A] [--cutoff V] [--power W] [--module-baud RATE]\n"
               "Writes the presets. The block write also carries the module's baud code and output state, so\n"
               "set reads them first and writes back whatever is not given. A value outside its range is\n"
               "refused, not clamped.\n";
    case Command::On:
        return "Usage: loadctl on --port DEVICE [--address LIST]\nSwitches the output on.\n";
    case Command::Off:
        return "Usage: loadctl off --port DEVICE [--address LIST]\nSwitches the output off.\n";
    case Command::Clear:
        return "Usage: loadctl clear --port DEVICE [--address LIST]\n"
               "Clears the capacity, energy and discharge time counters. The module is read first: with its\n"
               "output on the clear is refused (exit status 7), since it would reset the counters under load.\n";
    // The statuses at the end of the Ctrl-C sentence follow the order of the signals named in it:
    // 130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP.
    case Command::Test:
        return "Usage: loadctl test --port DEVICE [--address LIST] [--label TEXT] [--rated MAH]\n"
               "                    [--current A] [--cutoff V] [--power W] [rules] [--folder DIR]\n"
               "A capacity test, as the window runs it: reads the module with its output off (the open-circuit\n"
               "voltage), writes the presets with the module's own cut-off, clears the counters, switches the\n"
               "output on and polls, logging to a workbook and its data file, until a rule ends the test. Then the\n"
               "output goes off, one last reading is taken, and beside the workbook come the summary\n"
               "(NAME.summary.json) and the report (NAME.report.html, NAME.report.pdf). With several addresses each\n"
               "module runs its own test on the one line, with its own files (the label gets _aN).\n"
               "A progress line updates in place on a terminal (a line every 10 s otherwise; none with --quiet).\n"
               "Ctrl-C, SIGTERM and SIGHUP stop the test cleanly: output off, the files written, status 130,\n"
               "143, 129. A closed standard output does not: the test runs to its end without progress lines.\n"
               "The report is drawn by the helper loadctl-report in a session of its own, so Ctrl-C never\n"
               "cuts it short; a report file appears only whole, and \"wrote\" names only the files that are\n"
               "there. A report that could not be written is marked in the summary (\"report_missing\":\n"
               "true): loadctl report or loadctl recover writes it later. While a test runs its\n"
               "NAME.test.json is locked, so no other window or loadctl recover takes it for a test a crash\n"
               "left.\n"
               "With --mqtt it publishes each reading, the state, the events, the test's start with its\n"
               "settings and its stop with its summary; a command from the broker is refused while it runs.\n";
    // Two usage lines, because --check needs no port while a real run does.
    case Command::Run:
        return "Usage: loadctl run PROGRAM.json --port DEVICE [--address LIST] [--label TEXT] [--folder DIR]\n"
               "                              [--no-prompt]\n"
               "       loadctl run PROGRAM.json --check [--no-prompt]\n"
               "Runs a discharge program (constant current, power or resistance, rests, internal-resistance\n"
               "pulses, monitoring, prompts, loops; docs/programs/ has examples): reads the module with its\n"
               "output off, clears the counters and runs the steps in turn, polling all along and writing each\n"
               "set current as the preset block with the program's cut-off and power limit. The files are a\n"
               "test's: the workbook and its data file (whose event column marks step_start:N and step_end:N),\n"
               "NAME.test.json and NAME.program.json while it runs, then the summary and the report. A line on\n"
               "standard error tells each step's start and end; the progress line shows the step, its next end\n"
               "condition and the estimated end. A protection trip, the program's safety limits, Ctrl-C, SIGTERM\n"
               "and SIGHUP end it with the output off. With several addresses each module runs the program on\n"
               "the one line, with its own files (the label gets _aN).\n"
               "A prompt step waits for Enter on the terminal with the output off; with standard input no\n"
               "terminal a program with one is refused, unless --no-prompt skips such steps. --check reads and\n"
               "checks the program without a port: each problem is named by its JSON path and line\n"
               "(steps[2].until.voltage_v_below (line 14): ...). A program a crash cut short is finished by\n"
               "loadctl recover, marked interrupted at the step it reached.\n"
               "With --mqtt it publishes what test publishes, and step_start and step_end events; the state\n"
               "carries the step under way.\n";
    case Command::Recover:
        return "Usage: loadctl recover [--folder DIR] [--lang en|zh] [--quiet]\n"
               "Finishes in DIR (default: the current folder) what a crash, a kill or a full disk left, as the\n"
               "window does at its start, without asking:\n"
               "  - every journal (the CSV beside a workbook that was never saved: the window's, a labelled\n"
               "    test's, watch --output NAME.xlsx's; known by its header, whatever its name) becomes its\n"
               "    workbook, and goes once that is read back whole;\n"
               "  - a test cut short (NAME.test.json without its summary) gets its summary and report, its stop\n"
               "    reason \"interrupted\"; a program's (NAME.program.json beside it) also says the step it\n"
               "    reached;\n"
               "  - a summary whose report is missing gets the report.\n"
               "A test still running in another program (its NAME.test.json locked) is left alone.\n"
               "Needs no port.\n";
    case Command::Report:
        return "Usage: loadctl report NAME.summary.json [--lang en|zh] [--quiet]\n"
               "Writes the report (NAME.report.html, NAME.report.pdf) of a finished test again, from its\n"
               "settings, its data file and the summary's stop reason; a report file already there whole is\n"
               "kept. The summary's \"report_missing\" is then set to false. Needs no port.\n";
    // The range is wider than the 1-32 that scan probes by default: a module moved to address 40
    // is found again only by a scan with --address.
    case Command::SetAddress:
        return "Usage: loadctl set-address NEW --port DEVICE --yes\n"
               "Sends the address change to the broadcast address: every module on the line takes address\n"
               "NEW (1 .. 255), so connect only the module to readdress. --yes confirms it.\n";
    }
    // Reached only by a value that no case names; CommandHelp would then open with its blank line.
    return "";
}

} // namespace

std::string TopHelp() {
    // DeclareCommandLine asks for these two, but nothing here reads them. They are declared before
    // the App, so they are destroyed after it.
    Invocation unused;
    std::vector<std::string> given;
    const std::unique_ptr<CLI::App> line = DeclareCommandLine(unused, given, Declared::Everything);
    std::string commands;
    const std::vector<CommandEntry>& entries = Commands();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string left = std::string("  ") + entries[i].name;
        // Neighbouring entries with the same summary share one row. If entries 6 and 7 match, the
        // row gets both names, i stops at 7 and the outer loop goes on with 8. Entries that match
        // but stand apart get a row each, so the order of the table matters. The std::string makes
        // this a comparison of the text; two plain pointers would compare addresses.
        for (; i + 1 < entries.size() && std::string(entries[i + 1].summary) == entries[i].summary; ++i) {
            left += std::string(", ") + entries[i + 1].name;
        }
        // The names, with their indent and commas, must stay under 16 characters: resize pads a
        // short row but cuts a long one. "  set-address" takes 13 and gets three spaces. The cells
        // row below is padded to the same 16 by hand.
        left.resize(16, ' ');
        // By now i is at the last entry of a shared row, whose summary is the same text as the
        // first one's.
        for (const char* c = entries[i].summary; *c != '\0'; ++c) {
            left += *c;
            if (*c == '\n') {
                left += std::string(16, ' ');
            }
        }
        commands += left + "\n";
    }
    // Its own program with options of its own (loadctl runs it in its place), so not in the table above.
    commands += "  cells         the cell library: results by cell, grades, packs (cells --help)\n";
    // The options listed here are those of the top-level App; a single command's come from its
    // subcommand in CommandHelp. kExitStatuses ends with a line break, so the one before "Example"
    // leaves a blank line.
    return "Usage: loadctl [OPTIONS] COMMAND [OPTIONS]\n" + line->get_description() + "\n\nCommands:\n" + commands +
           "\nloadctl COMMAND --help (or loadctl help COMMAND) explains one command. Options go before or\n"
           "after the command, each with the commands it belongs to.\n\n" +
           cmdline::OptionList(*line, kHelpColumn) + "\n" + kExitStatuses +
           "\nExample:\n  loadctl --port /dev/ttyUSB0 read --address 1,2 --json\n";
}

// Declares the whole command line even for one command, then takes the subcommand out of it, so
// the options shown are the declared ones. The synopsis and the statuses come from the two
// switches above, so a new command needs a case in each.
std::string CommandHelp(Command command) {
    Invocation unused;
    std::vector<std::string> given;
    const std::unique_ptr<CLI::App> line = DeclareCommandLine(unused, given, Declared::Everything);
    // CLI11 throws OptionNotFound for a name it does not have, so CommandName must give the name
    // the command was declared under. The subcommand belongs to line and must not be used after it
    // is gone.
    const CLI::App* sub = line->get_subcommand(CommandName(command));
    return Synopsis(command) + "\n" + cmdline::OptionList(*sub, kHelpColumn) + "\n" + StatusList(command);
}

std::string VersionText() {
    // Starting from a std::string lets + join the parts; LOADPANEL_VERSION has to be text, such as
    // a string literal, and be defined when this is compiled.
    return std::string("loadctl ") + LOADPANEL_VERSION + "\n";
}

} // namespace loadpanel::cli

// Soak: the real window polls the simulated module for a long run while a log records, with random faults on
// about one poll in ten. Every faulty reply must be refused, every accepted one recorded, and memory must stay
// flat. The run happens in a child process so that a crash is seen and counted.
//   soak [--seconds N=600] [--seed S=1] [--fault-share P=0.10]
#include "frmmain.h"
#include "sim_server.h"
#include "window_on_module.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using loadpanel::sim::Faults;
using loadpanel::sim::SimOptions;
using loadpanel::sim::SimServer;

namespace {

// Drives the real window through its own buttons and timers and tallies what its status box shows
// after each reply check. In RunSoak a Timer2 tick marks which fault belongs to the poll just
// sent; the following Timer1 tick judges the outcome and sets the next poll's fault on the
// simulator. When the time is up the log is saved, and the tally is compared with the rows read
// back from the workbook. main runs this in a forked child and turns its exit status or signal
// into the program's own result.
struct SoakOptions {
    int seconds = 600;
    unsigned seed = 1;
    double faultShare = 0.10;
};

// The values serve as indexes into kFaultNames and Tally::injectedByKind, so a new kind needs a
// place in both, and in kFaultKinds to be drawn at all.
enum class FaultKind { None, NoReply, Late, Split, BadCrc, Noise, Exception, WrongAddress };
// None is left out, so a draw from this array always gives a real fault.
constexpr std::array<FaultKind, 7> kFaultKinds = {FaultKind::NoReply,     FaultKind::Late,  FaultKind::Split,
                                                  FaultKind::BadCrc,      FaultKind::Noise, FaultKind::Exception,
                                                  FaultKind::WrongAddress};
// Follows the order of the enum: BadCrc has the value 4 and so finds "bad CRC".
constexpr std::array<const char*, 8> kFaultNames = {"none",    "no reply", "late reply", "split reply",
                                                    "bad CRC", "noise",    "exception",  "wrong address"};

std::size_t IndexOf(FaultKind kind) {
    return static_cast<std::size_t>(kind);
}

// Compared with the whole text of the status box, so both must match the window's wording to the
// character; any other text is tallied as otherStatus.
const QString kGood = QStringLiteral("通讯数据正常！");
const QString kRefused = QStringLiteral("通讯数据错误！");

// Resident memory as Linux reports it, or -1 if the line is not found. "VmRSS:" is six characters
// long, and strtol skips the blanks after it and stops before the unit, so "VmRSS:   51200 kB"
// gives 51200.
long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Settings that make the reply miss its check: 160 ms after the poll, with the next poll 500 ms after it, so
// late bytes land between the two and are forgotten when the next poll clears the transcripts.
Faults FaultSettings(FaultKind kind, std::mt19937& rng) {
    // Starts from the defaults each time, so nothing of the previous poll's fault is carried over,
    // and None simply returns them.
    Faults faults;
    switch (kind) {
    case FaultKind::None:
        break;
    case FaultKind::NoReply:
        faults.noReply = true;
        break;
    case FaultKind::Late:
        // The lower bound lies 10 ms past the check at 160 ms; the upper one still leaves the
        // bytes time to arrive before the next poll.
        faults.replyDelayMs = std::uniform_int_distribution<int>(170, 300)(rng);
        break;
    case FaultKind::Split: {
        faults.splitPieces = std::uniform_int_distribution<int>(2, 4)(rng);
        // The total delay is drawn first and then shared among the gaps, one fewer than the
        // pieces. Four pieces and a spread of 200 give 200 / 3 = 66 ms a gap, so the last piece
        // comes after 198 ms. Rounding down never brings the total below 180, still past the
        // check.
        const int spread = std::uniform_int_distribution<int>(180, 300)(rng);
        faults.splitGapMs = spread / (faults.splitPieces - 1);
        break;
    }
    case FaultKind::BadCrc:
        faults.corruptCrc = true;
        break;
    case FaultKind::Noise:
        faults.noise = true;
        break;
    case FaultKind::Exception:
        faults.exceptionCode = std::uniform_int_distribution<int>(1, 3)(rng);
        break;
    case FaultKind::WrongAddress:
        faults.wrongAddress = true;
        break;
    }
    return faults;
}

// Written by handlers on the window's event loop. Each check adds to exactly one of good, refused
// and otherStatus, so these three sum to checks.
struct Tally {
    long polls = 0;       // Timer2 ticks
    long checks = 0;      // reply checks after a poll
    long good = 0;        // "通讯数据正常！" shown
    long refused = 0;     // "通讯数据错误！" shown
    long otherStatus = 0; // anything else in the status box after a check
    // Counted when the fault is set on the module, before its poll goes out; RunSoak takes back
    // one that was never used.
    long faultsInjected = 0;
    long faultsRefused = 0;
    long faultsAccepted = 0; // a faulty reply taken: must stay 0
    long cleanRefused = 0;   // a clean reply refused
    std::array<long, 8> injectedByKind{};
    // Stays negative if the workbook cannot be read, so it can then never equal the number of good
    // replies.
    long rows = -1;
    long moduleRequests = 0;
    long rssStartKb = 0;
    long rssEndKb = 0;
    QStringList messages; // message boxes: none are expected
};

// Clicks OK on any message box, keeping its text.
void DismissBoxes(Tally& tally) {
    // With no modal widget open the cast gives null and nothing happens; a dialog of another type
    // is left alone.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        tally.messages.append(box->text());
        box->accept();
    }
}

// Rows below the header of the one workbook in folder, read back by openpyxl; -1 if that fails.
long WorkbookRows(const QString& folder, QString* file) {
    // The folder is new for each run, so one recording must leave exactly one workbook; none or
    // several is reported as a failure.
    const QStringList books = QDir(folder).entryList({QStringLiteral("*.xlsx")}, QDir::Files);
    if (books.size() != 1) {
        std::fprintf(stderr, "soak: expected one workbook in %s, found %lld\n", qPrintable(folder),
                     static_cast<long long>(books.size()));
        return -1;
    }
    *file = QDir(folder).filePath(books.front());
    QProcess python;
    // The path goes in as an argument, so it needs no quoting inside the script. Iteration starts
    // at row 2 to skip the header: a header and 900 readings print 900.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]\n"
                                 "print(sum(1 for _ in ws.iter_rows(min_row=2, values_only=True)))\n"),
                  *file});
    // A script that raises an error ends with a non-zero exit code, so an unreadable workbook is
    // caught here as well as a timeout of two minutes.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        std::fprintf(stderr, "soak: openpyxl could not read %s: %s\n", qPrintable(*file),
                     python.readAllStandardError().constData());
        return -1;
    }
    return python.readAllStandardOutput().trimmed().toLong();
}

int RunSoak(int argc, char** argv, const SoakOptions& options) {
    // Has to come before QApplication is constructed, as that is when Qt chooses its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "soak: no temporary folder\n");
        return 2;
    }

    // Declared before the window because locals are destroyed in reverse order: the window goes
    // first, then the simulator it talks to, then the folder.
    SimServer sim{SimOptions{}};
    std::string error;
    const std::unique_ptr<loadpanel::console::frmmain> owned = WindowOnModule(sim, folder.path(), error);
    if (!owned) {
        std::fprintf(stderr, "soak: simulator: %s\n", error.c_str());
        return 2;
    }
    loadpanel::console::frmmain& window = *owned;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "soak: the window was not shown\n");
        return 2;
    }

    // A missing button ends the child at once with 2, the code for every set-up failure here;
    // failed checks at the end give 1.
    const auto find = [&window](const char* name) {
        auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
        if (button == nullptr) {
            std::fprintf(stderr, "soak: no button %s\n", name);
            std::exit(2);
        }
        return button;
    };
    QPushButton* open = find("Command1");
    QPushButton* acquire = find("Command_OK3");
    QPushButton* record = find("Command6");
    auto* status = window.findChild<QLineEdit*>(QStringLiteral("Message_Show"));
    // These are the window's own timers, found by object name, so the soak follows the program's
    // real timing rather than a copy of it.
    auto* replyCheck = window.findChild<QTimer*>(QStringLiteral("Timer1"));
    auto* poll = window.findChild<QTimer*>(QStringLiteral("Timer2"));
    if (status == nullptr || replyCheck == nullptr || poll == nullptr) {
        std::fprintf(stderr, "soak: the window lacks Message_Show, Timer1 or Timer2\n");
        return 2;
    }

    Tally tally;
    // A modal box runs an event loop of its own, in which this timer still fires. Without it the
    // first box would hold up the run until somebody clicked.
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&tally] { DismissBoxes(tally); });
    boxWatch.start(100);

    QTest::mouseClick(open, Qt::LeftButton);
    // The caption is the evidence that the click worked; the record button is judged in the same
    // way below.
    if (open->text() != QStringLiteral("关闭串口")) {
        std::fprintf(stderr, "soak: the port did not open\n");
        return 2;
    }
    QTest::mouseClick(record, Qt::LeftButton);
    if (record->text() != QStringLiteral("记录中")) {
        std::fprintf(stderr, "soak: the log did not begin\n");
        return 2;
    }

    // One generator decides whether there is a fault, which kind and its timing, so the same seed
    // repeats the same sequence of faults with the same standard library.
    std::mt19937 rng(options.seed);
    std::bernoulli_distribution faulty(options.faultShare);
    std::uniform_int_distribution<std::size_t> pickKind(0, kFaultKinds.size() - 1);
    // A fault moves from pending to inFlight at the tick that sends its poll, and the next check
    // judges against inFlight. Both begin as None, so the first poll is always clean.
    FaultKind pending = FaultKind::None; // set on the module for the next poll
    FaultKind inFlight = FaultKind::None;
    sim.SetFaults(Faults{});

    // The window's own handlers were connected first, so these run after it has sent or judged.
    QObject::connect(poll, &QTimer::timeout, [&] {
        ++tally.polls;
        inFlight = pending;
    });
    QObject::connect(replyCheck, &QTimer::timeout, [&] {
        ++tally.checks;
        const QString shown = status->text();
        const bool good = shown == kGood;
        if (good) {
            ++tally.good;
        } else if (shown == kRefused) {
            ++tally.refused;
        } else {
            ++tally.otherStatus;
        }
        if (inFlight != FaultKind::None) {
            // Picks the counter to raise. Anything but the good text counts as a refusal, even a
            // text that was also tallied as otherStatus.
            ++(good ? tally.faultsAccepted : tally.faultsRefused);
        } else if (!good) {
            ++tally.cleanRefused;
        }
        // Taken only now, so that memory used by building the window, opening the port and
        // starting the log is not counted as growth.
        if (tally.checks == 1) {
            tally.rssStartKb = RssKb();
        }
        // The share is drawn first and the kind second: at 0.10, one poll in ten is faulty on
        // average and each of the seven kinds gets about 1.4 % of the polls.
        pending = faulty(rng) ? kFaultKinds[pickKind(rng)] : FaultKind::None;
        if (pending != FaultKind::None) {
            ++tally.faultsInjected;
            ++tally.injectedByKind[IndexOf(pending)];
        }
        // Called for clean polls too, since that is what clears the previous fault. It happens
        // between a check and the next poll, so one setting covers one whole exchange.
        sim.SetFaults(FaultSettings(pending, rng));
    });

    const auto started = std::chrono::steady_clock::now();
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        // Progress goes to stderr, which keeps the report on stdout in one piece.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        std::fprintf(stderr, "soak: %4lld s  polls %ld  good %ld  refused %ld  faults %ld  RSS %ld kB\n",
                     static_cast<long long>(elapsed.count()), tally.polls, tally.good, tally.refused,
                     tally.faultsInjected, RssKb());
    });
    progress.start(60000);

    // The run ends just after a reply check, never with a poll in flight: a reply judged after the stop click
    // is shown but, the log then waiting to be saved, not recorded.
    QEventLoop run;
    bool due = false;
    // Connected after the tallying handler, and Qt calls slots in the order of connection, so the
    // last check is counted before the loop ends.
    QObject::connect(replyCheck, &QTimer::timeout, &run, [&] {
        if (due) {
            run.quit();
        }
    });
    // Only requests from here on are compared with the polls; any made while the port was opened
    // stay out.
    const std::size_t requestsBefore = sim.RequestTimes().size();
    QTest::mouseClick(acquire, Qt::LeftButton);
    QTimer::singleShot(options.seconds * 1000, &run, [&due] { due = true; });
    QTimer::singleShot(options.seconds * 1000 + 2000, &run, &QEventLoop::quit); // should the checks stop coming
    run.exec();
    progress.stop();

    // Stop and save. A fault chosen for a poll that never comes is not counted.
    QTest::mouseClick(acquire, Qt::LeftButton);
    // Keeps the event loop turning for longer than the longest reply delay, 300 ms, before the
    // faults are reset.
    QTest::qWait(400);
    if (pending != FaultKind::None) {
        // Refusals are counted only at a check, so an unused fault left in the total would make
        // injected and refused differ by one.
        --tally.faultsInjected;
        --tally.injectedByKind[IndexOf(pending)];
    }
    sim.SetFaults(Faults{});
    tally.moduleRequests = static_cast<long>(sim.RequestTimes().size() - requestsBefore);
    tally.rssEndKb = RssKb();
    // Read before the click that saves, because that click changes the caption and the last check
    // needs both states.
    const QString captionAfterStop = record->text();
    QTest::mouseClick(record, Qt::LeftButton);
    QTest::qWait(200);
    // The last pass catches a box that opened after the timer's final tick, so its text still
    // reaches the report.
    boxWatch.stop();
    DismissBoxes(tally);
    QString workbook;
    tally.rows = WorkbookRows(folder.path(), &workbook);
    sim.Stop();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("Soak: %d s of polling, seed %u, fault share %.2f (%.0f s wall)\n", options.seconds, options.seed,
                options.faultShare, seconds);
    std::printf("| Figure | Value |\n|---|---|\n");
    std::printf("| Polls sent (Timer2 ticks) / requests seen by the module | %ld / %ld |\n", tally.polls,
                tally.moduleRequests);
    std::printf("| Reply checks after a poll | %ld |\n", tally.checks);
    std::printf("| Good replies shown (%s) | %ld |\n", qPrintable(kGood), tally.good);
    std::printf("| Replies refused (%s) | %ld |\n", qPrintable(kRefused), tally.refused);
    std::printf("| Faults injected / refused / accepted | %ld / %ld / %ld |\n", tally.faultsInjected,
                tally.faultsRefused, tally.faultsAccepted);
    for (const FaultKind kind : kFaultKinds) {
        std::printf("|   %s | %ld |\n", kFaultNames[IndexOf(kind)], tally.injectedByKind[IndexOf(kind)]);
    }
    std::printf("| Clean replies refused | %ld |\n", tally.cleanRefused);
    std::printf("| Other status texts after a check | %ld |\n", tally.otherStatus);
    std::printf("| Rows in the saved workbook | %ld |\n", tally.rows);
    std::printf("| RSS at the first check / at the end | %ld / %ld kB (%+ld kB) |\n", tally.rssStartKb, tally.rssEndKb,
                tally.rssEndKb - tally.rssStartKb);
    std::printf("| Message boxes | %lld |\n", static_cast<long long>(tally.messages.size()));
    for (const QString& text : tally.messages) {
        std::printf("|   box | %s |\n", qPrintable(text));
    }

    bool ok = true;
    // Prints every result and carries on, so one run shows all failures; once ok is false it stays
    // false.
    const auto check = [&ok](bool holds, const char* what) {
        std::printf("%s: %s\n", holds ? "ok  " : "FAIL", what);
        ok = ok && holds;
    };
    check(tally.polls > 0 && tally.checks == tally.polls, "every poll was judged");
    check(tally.rows == tally.good, "rows recorded equal the good replies shown");
    // Both halves are needed: with 30 faults injected, 29 refused and none accepted, one faulty
    // poll was never judged, and only the second half notices.
    check(tally.faultsAccepted == 0 && tally.faultsRefused == tally.faultsInjected, "every injected fault refused");
    check(tally.cleanRefused == 0, "every clean reply shown");
    check(tally.otherStatus == 0, "only the two status texts after a check");
    // In kB, from the first check to the end; memory that shrank gives a negative figure and
    // passes.
    check(tally.rssEndKb - tally.rssStartKb < 2048, "RSS growth under 2 MB");
    check(tally.messages.isEmpty(), "no message boxes");
    check(captionAfterStop == QStringLiteral("保 存") && record->text() == QStringLiteral("记 录"),
          "record button went 记录中 -> 保 存 -> 记 录");
    // Written out before the window and the simulator are destroyed on return, so a crash in their
    // destructors does not lose the report.
    std::fflush(stdout);
    return ok ? 0 : 1;
}

// Options come as pairs of name and value; a name without a value or an unknown name is refused,
// and a repeated option takes its last value.
bool ParseOptions(int argc, char** argv, SoakOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[++i];
        if (name == "--seconds") {
            options->seconds = std::atoi(value);
        } else if (name == "--seed") {
            options->seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        } else if (name == "--fault-share") {
            options->faultShare = std::atof(value);
        } else {
            return false;
        }
    }
    // Text that atoi cannot read gives 0 seconds and is refused here. The share must lie in 0 to
    // 1, as std::bernoulli_distribution requires.
    return options->seconds > 0 && options->faultShare >= 0.0 && options->faultShare <= 1.0;
}

} // namespace

int main(int argc, char** argv) {
    SoakOptions options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: soak [--seconds N] [--seed S] [--fault-share P]\n");
        return 2;
    }
    // Text still in the stdio buffers would be copied into the child by fork and then written
    // twice.
    std::fflush(nullptr);
    // Nothing but this thread exists yet, so the child may go on without exec.
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        // RunSoak's locals are gone when it returns, so a crash while they are destroyed still
        // happens in the child and is counted. _exit skips the exit handlers and flushes nothing,
        // hence the flush before it.
        const int code = RunSoak(argc, argv, options);
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        std::perror("waitpid");
        return 2;
    }
    // A child killed by a signal has no exit status to pass on, so the crash is reported here and
    // becomes 1.
    if (WIFSIGNALED(status)) {
        std::printf("| Crashes | 1 (signal %d: %s) |\nFAIL: the run crashed\n", WTERMSIG(status),
                    strsignal(WTERMSIG(status)));
        return 1;
    }
    // Any normal end counts as no crash, including failed checks (1) and failed set-up (2); the
    // child's code becomes this program's.
    std::printf("| Crashes | 0 (the run completed, exit status %d) |\n", WEXITSTATUS(status));
    return WEXITSTATUS(status);
}

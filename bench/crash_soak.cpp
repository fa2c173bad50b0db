// Crash-and-full-disk soak: the real window records from the simulated module into a log folder on a small tmpfs
// that fills and frees at random moments, and the program is killed with SIGKILL (or, one run in four, asked to
// close with SIGTERM, which saves) at a random moment; then the start-up's recovery runs. Every reading the window
// showed must be in a workbook, but those the operator was told were waiting in memory when the kill came, and
// the one in flight. Needs root (it mounts the tmpfs).
//   crash_soak [--runs N=40] [--seed S=1]     (runs of 3 to 25 s each)
#include "frmmain.h"
#include "sim_server.h"
#include "termination_signals.h"
#include "window_on_module.h"

#include "csv_record.h"
#include "workbook_check.h"
#include "workbook_log.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const QString kGood = QStringLiteral("通讯数据正常！");

// The program: window, module and log, recording until killed. Reports on `out`: "good N" after each reading
// shown, "box TEXT" for each message box (dismissed at once).
int Child(int argc, char** argv, const std::string& folder, int out) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loadpanel::app::TerminationSignals termination;
    auto say = [out](const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t written = ::write(out, text.data(), text.size());
    };
    loadpanel::sim::SimServer sim{loadpanel::sim::SimOptions{}};
    std::string error;
    const std::unique_ptr<loadpanel::console::frmmain> window =
        WindowOnModule(sim, QString::fromStdString(folder), error);
    if (!window) {
        say("error " + error);
        return 2;
    }
    QObject::connect(&termination, &loadpanel::app::TerminationSignals::terminationRequested, [&] {
        window->close(); // saves the log, as the program's shut-down does
        QCoreApplication::quit();
    });
    window->show();
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            say("box " + box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString());
            box->accept();
        }
    });
    boxWatch.start(20);
    auto* status = window->findChild<QLineEdit*>(QStringLiteral("Message_Show"));
    auto* replyCheck = window->findChild<QTimer*>(QStringLiteral("Timer1"));
    long good = 0;
    QObject::connect(replyCheck, &QTimer::timeout, [&] {
        if (status->text() == kGood) {
            say("good " + std::to_string(++good));
        }
    });
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command6")), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command_OK3")), Qt::LeftButton);
    say("recording");
    return QApplication::exec();
}

struct Disk {
    std::string path;
    bool Mount(const std::string& size) {
        return ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    void Fill() const {
        const int fd = ::open((path + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::vector<char> chunk(1 << 16, 'f');
        for (std::size_t size = chunk.size(); fd >= 0 && size > 0; size /= 16) {
            while (::write(fd, chunk.data(), size) > 0) {
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    void Free() const { ::unlink((path + "/.filler").c_str()); }
};

// Readings in every workbook in `folders`, and any journal still waiting.
long RowsKept(const std::vector<std::string>& folders, int& workbooks, int& keptJournals) {
    long rows = 0;
    for (const std::string& folder : folders) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".xlsx") {
                const long found = loadpanel::log::CountWorkbookRows(entry.path().string());
                rows += found > 0 ? found - 1 : 0;
                ++workbooks;
            } else if (name.find(".kept") != std::string::npos) {
                ++keptJournals;
            }
        }
    }
    return rows;
}

struct Totals {
    int runs = 0, killed = 0, closed = 0, failures = 0, workbooks = 0, keptJournals = 0, toldLosses = 0;
    int failingNotices = 0, workingNotices = 0;
    long shown = 0, kept = 0, fills = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        return Child(argc, argv, argv[2], std::atoi(argv[3]));
    }
    int runs = 40;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
        }
    }
    std::string pattern = fs::temp_directory_path().string() + "/crash-soak-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        return 2;
    }
    const std::string base = pattern;
    Disk disk{base + "/logs"};
    fs::create_directory(disk.path);
    if (!disk.Mount("4m")) {
        std::fprintf(stderr, "crash_soak: cannot mount a tmpfs (%s); run as root\n", std::strerror(errno));
        return 2;
    }

    std::mt19937 rng(seed);
    Totals totals;
    for (int run = 1; run <= runs; ++run) {
        const std::string folder = disk.path + "/run" + std::to_string(run);
        // A home of its own for each run: the window's fallback folder is its Documents.
        const std::string home = base + "/home" + std::to_string(run);
        const std::string fallback = home + "/Documents";
        fs::create_directory(folder);
        fs::create_directories(fallback);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            return 2;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            ::execl("/proc/self/exe", argv[0], "--child", folder.c_str(), fd.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);

        const bool close = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
        const auto runFor = std::chrono::milliseconds(std::uniform_int_distribution<int>(3000, 25000)(rng));
        const auto start = Clock::now();
        auto nextToggle = start + std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 1500)(rng));
        bool full = false;
        std::string output;
        while (Clock::now() - start < runFor) {
            if (Clock::now() >= nextToggle) {
                full ? disk.Free() : disk.Fill();
                totals.fills += full ? 0 : 1;
                full = !full;
                // Full long enough for the journal's last page to fill up (tmpfs takes rows into it while it has room).
                const int ms = full ? std::uniform_int_distribution<int>(2000, 20000)(rng)
                                    : std::uniform_int_distribution<int>(100, 3000)(rng);
                nextToggle = Clock::now() + std::chrono::milliseconds(ms);
            }
            char buffer[4096];
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got > 0) {
                output.append(buffer, static_cast<std::size_t>(got));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(child, close ? SIGTERM : SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            output.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(pipeFds[0]);
        disk.Free();

        // What the window showed and told.
        long shown = 0;
        long safeUpTo = 0; // readings shown before the last "waiting in memory" notice still standing
        bool waiting = false;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("good ", 0) == 0) {
                shown = std::atol(line.c_str() + 5);
            } else if (line.find("日志文件写入失败") != std::string::npos ||
                       line.find("无法创建日志文件") != std::string::npos) {
                ++totals.failingNotices;
                waiting = true;
                safeUpTo = shown;
            } else if (line.find("日志文件恢复写入") != std::string::npos) {
                ++totals.workingNotices;
                waiting = false;
            }
        }
        // The restart: the program's start-up recovery, in both folders.
        const auto recovered = loadpanel::log::WorkbookLog(folder, {fallback, true}).RecoverJournals();
        int workbooks = 0;
        int kept = 0;
        const long rows = RowsKept({folder, fallback}, workbooks, kept);
        // SIGTERM saves from memory too; after a SIGKILL only what was on disk counts.
        const bool killedWhileWaiting = !close && waiting;
        const long guaranteed = killedWhileWaiting ? std::max(0L, safeUpTo - 1) : std::max(0L, shown - 1);
        const bool ok = rows >= guaranteed && rows <= shown + 1 && (close || workbooks <= 1 || rows > 0);
        ++totals.runs;
        ++(close ? totals.closed : totals.killed);
        totals.failures += ok ? 0 : 1;
        totals.toldLosses += killedWhileWaiting ? 1 : 0;
        totals.shown += shown;
        totals.kept += rows;
        totals.workbooks += workbooks;
        totals.keptJournals += kept;
        std::printf("run %2d: %s after %5.1f s, %3ld shown, %3ld in %d workbook(s)%s%s\n", run,
                    close ? "SIGTERM" : "SIGKILL", std::chrono::duration<double>(runFor).count(), shown, rows,
                    workbooks, killedWhileWaiting ? " (killed while rows waited in memory, as told)" : "",
                    ok ? "" : "  <-- LOST");
        std::fflush(stdout);
    }
    ::umount2(disk.path.c_str(), MNT_DETACH);
    fs::remove_all(base);
    std::printf("\n%d runs (%d killed, %d closed), %ld readings shown, %ld in workbooks, %d workbooks, %d kept "
                "journals, %ld disk fills, %d \"writes failing\" and %d \"works again\" notices, %d runs killed while "
                "rows waited in memory; %d runs lost a reading\n",
                totals.runs, totals.killed, totals.closed, totals.shown, totals.kept, totals.workbooks,
                totals.keptJournals, totals.fills, totals.failingNotices, totals.workingNotices, totals.toldLosses,
                totals.failures);
    return totals.failures == 0 ? 0 : 1;
}

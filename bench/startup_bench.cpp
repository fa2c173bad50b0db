// Start-up to the first painted window: starts the real program, which prints a line when its window is first
// painted (LOADPANEL_REPORT_SHOWN), and times from just before the fork to that line. The program is then
// closed with SIGTERM, as a session end would. Each run gets a fresh current folder for its com.txt.
//   startup_bench [--runs N=20] [--warmup W=2] [--platform offscreen|xcb] [--program PATH=loadpanel]
//                 [-- program options...]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kShownLine = "loadpanel: window shown";

struct Options {
    int runs = 20;
    int warmup = 2;
    std::string platform = "offscreen";
    std::string program = LOADPANEL_PROGRAM;
    std::vector<std::string> programArgs;
};

// Milliseconds to the report line, or a negative value when the program ended without it.
double TimeOneStart(const Options& options) {
    char scratch[] = "/tmp/loadpanel-startup-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (chdir(scratch) != 0) {
            _exit(126);
        }
        // An empty settings folder: the user's language or broker must not change what is timed.
        setenv("XDG_CONFIG_HOME", (std::string(scratch) + "/config").c_str(), 1);
        setenv("LOADPANEL_REPORT_SHOWN", "1", 1);
        setenv("QT_QPA_PLATFORM", options.platform.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(options.program.c_str()));
        for (const std::string& arg : options.programArgs) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(options.program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string seen;
    double ms = -1;
    char chunk[256];
    ssize_t n = 0;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0) {
        seen.append(chunk, static_cast<std::size_t>(n));
        if (seen.find(kShownLine) != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    kill(child, SIGTERM);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string comTxt = std::string(scratch) + "/com.txt";
    std::remove(comTxt.c_str());
    rmdir(scratch);
    return ms;
}

bool Parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--") {
            options->programArgs.assign(argv + i + 1, argv + argc);
            return true;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        if (name == "--runs") {
            options->runs = std::atoi(value.c_str());
        } else if (name == "--warmup") {
            options->warmup = std::atoi(value.c_str());
        } else if (name == "--platform") {
            options->platform = value;
        } else if (name == "--program") {
            options->program = value;
        } else {
            return false;
        }
    }
    return options->runs > 0 && options->warmup >= 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, &options)) {
        std::fprintf(
            stderr,
            "usage: startup_bench [--runs N] [--warmup W] [--platform P] [--program PATH] [-- program options]\n");
        return 2;
    }
    std::vector<double> samples;
    for (int i = 0; i < options.warmup + options.runs; ++i) {
        const double ms = TimeOneStart(options);
        if (ms < 0) {
            std::fprintf(stderr, "startup_bench: the program ended without painting its window\n");
            return 1;
        }
        if (i >= options.warmup) {
            samples.push_back(ms);
        }
    }
    std::sort(samples.begin(), samples.end());
    std::string shown = options.program.substr(options.program.rfind('/') + 1);
    for (const std::string& arg : options.programArgs) {
        shown += " " + arg;
    }
    std::printf("start-up to first paint (%s, QT_QPA_PLATFORM=%s, %zu runs after %d warm-up): median %.1f ms, "
                "min %.1f, max %.1f\n",
                shown.c_str(), options.platform.c_str(), samples.size(), options.warmup, samples[samples.size() / 2],
                samples.front(), samples.back());
    return 0;
}

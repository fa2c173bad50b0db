// loadctl-report: the HTML and PDF report of a test loadctl ran, from its settings file and data file, so that
// loadctl itself links no Qt Gui. It needs no display: Qt's offscreen platform unless another is asked for.
// Why it failed goes to standard output, one line, for loadctl to tell; Qt's own lines go to standard error.
#include "capacity_recovery.h"
#include "language.h"
#include "new_file.h"
#include "report_files.h"
#include "stop_reason.h"

#include <QGuiApplication>

#include <cstdio>
#include <string>

namespace {

int Usage() {
    std::fputs("Usage: loadctl-report [--lang en|zh] --reason WORD SETTINGS_FILE\n"
               "Writes NAME.report.html and NAME.report.pdf beside a test's NAME.test.json and its data file.\n"
               "loadctl test, report and recover run it; it is not meant to be run by hand.\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace loadpanel;
    std::string lang = "en";
    std::string reasonWord;
    std::string settings;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--lang" || argument == "--reason") && i + 1 < argc) {
            (argument == "--lang" ? lang : reasonWord) = argv[++i];
        } else if (settings.empty() && argument.rfind("--", 0) != 0) {
            settings = argument;
        } else {
            return Usage();
        }
    }
    const capacity::StopReason reason = capacity::StopReasonOfWord(reasonWord.c_str());
    if (settings.empty() || reason == capacity::StopReason::kNone || (lang != "en" && lang != "zh")) {
        return Usage();
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // What it says goes to loadctl's output, which is English; the report is in the language asked for. The texts
    // are the window's, Chinese at the source; English comes from the built-in translation.
    i18n::UseLanguage(i18n::Language::English);
    runcontrol::RecoveredRun test;
    std::string error;
    // Not locked here: loadctl holds the test's lock while it waits for this.
    if (!runcontrol::RecoverRun(settings, test, error, reason, false)) {
        std::fprintf(stdout, "%s\n", error.c_str());
        return 1;
    }
    // A program's steps are in its summary, written before its report: read back for the report's step sections.
    std::string summaryText;
    std::string ignored;
    if (test.summary.program && capacity::ReadSmallFile(test.files.summary, summaryText, ignored)) {
        if (const std::optional<capacity::StoredSummary> stored = capacity::ReadSummaryJson(summaryText, ignored);
            stored && stored->program) {
            test.summary.program = stored->program;
        }
    }
    if (lang == "zh") {
        i18n::UseLanguage(i18n::Language::Chinese);
    }
    const QString problem = report::WriteReportFiles(test.files, test.summary, test.readings);
    if (!problem.isEmpty()) {
        std::fprintf(stdout, "%s\n", problem.toUtf8().constData());
        return 1;
    }
    return 0;
}

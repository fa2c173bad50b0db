// loadctl-report: the HTML and PDF report of a test loadctl ran, from its settings file and data file. loadctl
// runs it on Qt's offscreen platform, so that loadctl itself links no Qt Gui.
#include "capacity_recovery.h"
#include "language.h"
#include "report_files.h"
#include "stop_reason.h"

#include <QGuiApplication>

#include <cstdio>
#include <string>

namespace {

int Usage() {
    std::fputs("Usage: loadctl-report [--lang en|zh] --reason WORD SETTINGS_FILE\n"
               "Writes NAME.report.html and NAME.report.pdf beside a test's NAME.test.json and its data file.\n"
               "loadctl test runs it; it is not meant to be run by hand.\n",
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
    QGuiApplication app(argc, argv);
    // What it says goes to loadctl's output, which is English; the report is in the language asked for. The texts
    // are the window's, Chinese at the source; English comes from the built-in translation.
    i18n::UseLanguage(i18n::Language::English);
    runcontrol::RecoveredRun test;
    std::string error;
    if (!runcontrol::RecoverRun(settings, test, error, reason)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (lang == "zh") {
        i18n::UseLanguage(i18n::Language::Chinese);
    }
    for (const auto& [path, write] :
         {std::pair{test.files.html, &report::WriteHtmlReport}, std::pair{test.files.pdf, &report::WritePdfReport}}) {
        const QString problem = write(QString::fromStdString(path), test.summary, test.readings);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.toUtf8().constData());
            return 1;
        }
    }
    return 0;
}

#include "recover_command.h"

#include "capacity_recovery.h"
#include "capacity_results.h"
#include "exit_status.h"
#include "interrupt.h"
#include "journal_recovery.h"
#include "log_messages.h"
#include "report_helper.h"

#include <QDir>

namespace loadpanel::cli {

namespace {

std::string Joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += (text.empty() ? "" : ", ") + path;
    }
    return text;
}

// One test finished from its files: what was written and what was not. False when anything is missing.
bool Finish(const runcontrol::RunToFinish& run, const std::string& lang, std::ostream& out, std::ostream& err) {
    runcontrol::RecoveredRun test;
    std::string error;
    if (!runcontrol::RecoverRunToFinish(run, test, error)) {
        err << "loadctl: " << run.path << ": " << error << "\n";
        return false;
    }
    const QString helper = ReportHelperPath();
    const QStringList problems =
        runcontrol::FinishRun(run, test,
                              [&](const capacity::CapacityFiles& files, const capacity::Summary& summary,
                                  const std::vector<protocol::Measurement>&) {
                                  return WriteReportWithHelper(helper, files, summary.reason, lang);
                              });
    const std::vector<std::string> written = runcontrol::WrittenResults(test.files);
    out << (run.reportOnly ? "report of " : "unfinished test ") << test.settings.logName << " (" << test.readings.size()
        << " readings): " << (written.empty() ? "nothing written" : "wrote " + Joined(written)) << "\n";
    for (const QString& problem : problems) {
        err << "loadctl: " << test.settings.logName << ": " << problem.toStdString() << "\n";
    }
    return problems.isEmpty();
}

} // namespace

int RunRecover(const Invocation& in, std::ostream& out, std::ostream& err) {
    const std::string folder = QDir(QString::fromStdString(in.folder)).absolutePath().toStdString();
    // A Ctrl-C waits for the file being written: every file appears whole or not at all.
    Interrupt& interrupt = Interrupt::Install();
    bool complete = true;
    const std::vector<log::RecoveredJournal> journals = log::RecoverJournals({folder});
    if (const std::string text = log::RecoveredText(journals); !text.empty()) {
        out << text << "\n";
    }
    for (const log::RecoveredJournal& journal : journals) {
        if (!journal.error.empty()) {
            err << "loadctl: " << journal.journal << ": " << journal.error << "\n";
            complete = false;
        }
    }
    const std::vector<runcontrol::RunToFinish> runs = runcontrol::FindRunsToFinish(folder);
    for (const runcontrol::RunToFinish& run : runs) {
        complete = Finish(run, in.lang, out, err) && complete;
    }
    if (journals.empty() && runs.empty() && !in.quiet) {
        err << "nothing to recover in " << folder << "\n";
    }
    out.flush();
    if (interrupt.Requested()) {
        return kExitInterrupted;
    }
    return complete ? kExitOk : kExitFiles;
}

int RunReport(const Invocation& in, std::ostream& out, std::ostream& err) {
    Interrupt& interrupt = Interrupt::Install();
    const bool written = Finish({in.summaryFile, true}, in.lang, out, err);
    out.flush();
    if (interrupt.Requested()) {
        return kExitInterrupted;
    }
    return written ? kExitOk : kExitFiles;
}

} // namespace loadpanel::cli

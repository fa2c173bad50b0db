/*
 * Finishes tests from their files, one at a time, and reports one exit status at the end. Start
 * makes the list of runs and Next works through it: it rebuilds a test, writes what does not need
 * the report, and starts the helper. The helper's callback tells the outcome and has the event
 * loop call Next for the following run, so the loop must be running. test_ and report_ belong to
 * the current run alone, while complete_ gathers failures over all of them.
 */
#include "recover_command.h"

#include "capacity_recovery.h"
#include "capacity_results.h"
#include "exit_status.h"
#include "interrupt.h"
#include "journal_recovery.h"
#include "log_messages.h"
#include "report_helper.h"

#include <QDir>
#include <QTimer>

#include <utility>

namespace loadpanel::cli {

namespace {

std::string Joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += (text.empty() ? "" : ", ") + path;
    }
    return text;
}

// recover or report: the tests to finish from their files, one after another, each report drawn by the helper
// while the event loop goes on.
class FinishRuns : public CommandRun {
public:
    FinishRuns(const Invocation& in, std::ostream& out, std::ostream& err, bool reportOnly,
               std::function<void(int)> done)
        : in_(in), out_(out), err_(err), reportOnly_(reportOnly), done_(std::move(done)) {}

    void Start() override {
        // A Ctrl-C waits for the file being written: every file appears whole or not at all.
        interrupt_ = &Interrupt::Install();
        helper_ = ReportHelperPath();
        if (reportOnly_) {
            // A list of one, so that a single report takes the same path through Next as recovered
            // tests do.
            runs_.push_back({in_.summaryFile, true});
            Next(0);
            return;
        }
        folder_ = QDir(QString::fromStdString(in_.folder)).absolutePath().toStdString();
        const std::vector<log::RecoveredJournal> journals = log::RecoverJournals({folder_});
        if (const std::string text = log::RecoveredText(journals); !text.empty()) {
            out_ << text << "\n";
        }
        for (const log::RecoveredJournal& journal : journals) {
            // A journal that failed is told and lowers the exit status, but the others are still
            // handled.
            if (!journal.error.empty()) {
                err_ << "loadctl: " << journal.journal << ": " << journal.error << "\n";
                complete_ = false;
            }
        }
        nothing_ = journals.empty();
        // Searched only after RecoverJournals, so that the search sees the folder as that step
        // left it.
        runs_ = runcontrol::FindRunsToFinish(folder_);
        Next(0);
    }

private:
    void Next(std::size_t i) {
        if (i == runs_.size()) {
            if (!reportOnly_ && nothing_ && runs_.empty() && !in_.quiet) {
                err_ << "nothing to recover in " << folder_ << "\n";
            }
            out_.flush();
            // An interrupt outranks a file problem: with both, the status is kExitInterrupted.
            const int status = interrupt_->Requested() ? kExitInterrupted : complete_ ? kExitOk : kExitFiles;
            // done_ is emptied before the call, so it cannot run twice, and no member is touched
            // after it.
            std::exchange(done_, nullptr)(status);
            return;
        }
        const runcontrol::RunToFinish& run = runs_[i];
        // Starts from an empty run, so that nothing of the previous test stays behind if this one
        // cannot be read.
        test_ = runcontrol::RecoveredRun();
        std::string error;
        if (!runcontrol::RecoverRunToFinish(run, test_, error)) {
            err_ << "loadctl: " << run.path << ": " << error << "\n";
            complete_ = false;
            Next(i + 1);
            return;
        }
        bool summaryWritten = false;
        // Must run before the callback is made: the lambda copies summaryWritten and the problems
        // found so far, and would otherwise copy values not yet set.
        const QStringList before = runcontrol::FinishRunBeforeReport(run, test_, summaryWritten);
        // The assignment destroys the previous helper run, which is a further reason why Next may
        // not be called directly from its callback.
        report_ = std::make_unique<ReportHelperRun>(helper_, test_.files, test_.summary.reason, in_.lang,
                                                    [this, i, before, summaryWritten](const QString& report) {
                                                        QStringList problems = before;
                                                        problems << runcontrol::ReportWritten(
                                                            test_.files, test_.summary, report, summaryWritten);
                                                        Tell(runs_[i], problems);
                                                        // The next test from the event loop, not from inside this
                                                        // helper's own notice.
                                                        QTimer::singleShot(0, &context_, [this, i] { Next(i + 1); });
                                                    });
    }

    // What was written for one test, and what was not.
    void Tell(const runcontrol::RunToFinish& run, const QStringList& problems) {
        const std::vector<std::string> written = runcontrol::WrittenResults(test_.files);
        out_ << (run.reportOnly ? "report of " : "unfinished test ") << test_.settings.logName << " ("
             << test_.readings.size()
             << " readings): " << (written.empty() ? "nothing written" : "wrote " + Joined(written)) << "\n";
        for (const QString& problem : problems) {
            err_ << "loadctl: " << test_.settings.logName << ": " << problem.toStdString() << "\n";
        }
        // Once false it stays false, so one failed test decides the status even if later ones
        // succeed.
        complete_ = complete_ && problems.isEmpty();
    }

    // Held by reference, like the two streams: the caller must keep all three alive until the run
    // is gone.
    const Invocation& in_;
    std::ostream& out_;
    std::ostream& err_;
    bool reportOnly_;
    std::function<void(int)> done_;
    // Context of the timer that calls Next: if this object is destroyed first, the pending call is
    // dropped with it.
    QObject context_;
    // Null until Start; Next relies on it for the exit status.
    Interrupt* interrupt_ = nullptr;
    QString helper_;
    std::string folder_;
    bool nothing_ = true;
    bool complete_ = true;
    std::vector<runcontrol::RunToFinish> runs_;
    runcontrol::RecoveredRun test_;
    std::unique_ptr<ReportHelperRun> report_;
};

} // namespace

// With nothing to finish, `done` is called inside this function, before the caller has the
// returned pointer, so it must not depend on that pointer.
std::unique_ptr<CommandRun> StartRecover(const Invocation& in, std::ostream& out, std::ostream& err, bool reportOnly,
                                         std::function<void(int)> done) {
    auto run = std::make_unique<FinishRuns>(in, out, err, reportOnly, std::move(done));
    run->Start();
    return run;
}

} // namespace loadpanel::cli

/*
 * Builds one line of text from the latest figures of each running module and decides when it goes
 * out. Update and UpdateProgram format their module's part and pass it to Show, which keeps the
 * parts by address and shares one timer between them. A part that comes too soon is therefore not
 * lost: it appears with the next line written, unless a newer one replaces it. Interrupt has to
 * come before any other message on the same terminal, or that text lands on the drawn line.
 */
#include "progress_line.h"

#include "time_text.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

namespace loadpanel::cli {

namespace {

constexpr std::int64_t kTerminalEveryMs = 200;
constexpr std::int64_t kPlainEveryMs = 10000;

} // namespace

ProgressLine::ProgressLine(std::ostream& out, bool terminal, bool quiet)
    : out_(out), terminal_(terminal), quiet_(quiet) {}

std::string ProgressLine::Part(std::uint8_t address, double elapsedS, const protocol::Measurement& m,
                               const capacity::RuleOutlook& outlook) {
    char text[200];
    std::snprintf(text, sizeof text, "module %d %s %.2f V %.3f A %.3f Ah %.3f Wh %u C", address,
                  capacity::DurationText(elapsedS).c_str(), m.VoltageV(), m.CurrentA(), m.CapacityAh(), m.EnergyWh(),
                  static_cast<unsigned>(m.temperatureC));
    std::string part = text;
    // With kNone there is no stop to name and the part ends at the temperature. The buffer can be
    // reused here because `part` already holds its own copy.
    if (outlook.reason != capacity::StopReason::kNone) {
        // Whole percent, as the window shows it: a progress of -0.0 would print as "-0".
        std::snprintf(text, sizeof text, ", next stop: %s %ld%%",
                      outlook.reason == capacity::StopReason::kTripUvlo ? "cutoff"
                                                                        : capacity::StopReasonWord(outlook.reason),
                      std::lround(outlook.progress * 100.0));
        part += text;
    }
    return part;
}

void ProgressLine::Update(std::uint8_t address, double elapsedS, const protocol::Measurement& latest,
                          const capacity::RuleOutlook& outlook) {
    if (quiet_ || closed_) {
        return;
    }
    Show(address, Part(address, elapsedS, latest, outlook));
}

void ProgressLine::UpdateProgram(std::uint8_t address, const protocol::Measurement& latest,
                                 const runcontrol::ProgramProgress& progress) {
    if (quiet_ || closed_) {
        return;
    }
    Show(address, ProgramPart(address, latest, progress));
}

std::string ProgressLine::ProgramPart(std::uint8_t address, const protocol::Measurement& m,
                                      const runcontrol::ProgramProgress& progress) {
    char text[200];
    std::snprintf(text, sizeof text, "module %d step %d/%d %s %s %.2f V %.3f A %.3f Ah", address, progress.step + 1,
                  progress.stepCount, capacity::StepKindWord(progress.kind),
                  capacity::DurationText(progress.stepElapsedS).c_str(), m.VoltageV(), m.CurrentA(), m.CapacityAh());
    std::string part = text;
    // The percentage belongs to the named end, so without a name it is left out even when
    // stepProgress is set. A progress of 0.456 gives 45.6 and prints as 46%.
    if (!progress.nextEnd.isEmpty()) {
        part += ", next: " + progress.nextEnd.toStdString();
        if (progress.stepProgress) {
            std::snprintf(text, sizeof text, " %ld%%", std::lround(*progress.stepProgress * 100.0));
            part += text;
        }
    }
    if (progress.estimatedEndMs) {
        part +=
            ", ends about " +
            QDateTime::fromMSecsSinceEpoch(*progress.estimatedEndMs).toString(QStringLiteral("HH:mm")).toStdString();
    }
    return part;
}

void ProgressLine::Show(std::uint8_t address, std::string text) {
    parts_[address] = std::move(text);
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // A lastMs_ of 0 means that nothing has gone out yet, so the first line is not held back.
    // After a terminal line at 1000 ms, a part at 1150 is only stored, and one at 1200 is drawn.
    if (lastMs_ != 0 && now - lastMs_ < (terminal_ ? kTerminalEveryMs : kPlainEveryMs)) {
        return;
    }
    lastMs_ = now;
    std::string line;
    for (const auto& [a, part] : parts_) {
        line += (line.empty() ? "" : " | ") + part;
    }
    if (terminal_) {
        // The escape clears the row to the right of the new text, so a shorter line leaves no tail
        // of a longer one.
        out_ << "\r" << line << "\x1b[K";
        drawn_ = true;
    } else {
        out_ << line << "\n";
    }
    // Flushed before the test, so that a refused write shows at this line and not some lines
    // later.
    out_.flush();
    closed_ = !out_.good();
}

void ProgressLine::Interrupt() {
    // Plain lines end themselves and never set drawn_. Clearing it keeps a second call from adding
    // an empty line.
    if (drawn_ && !closed_) {
        out_ << "\n";
        out_.flush();
        drawn_ = false;
    }
}

} // namespace loadpanel::cli

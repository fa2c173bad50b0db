#pragma once

#include "measurement.h"
#include "program_outlook.h"
#include "rule_outlook.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace loadpanel::cli {

// The running tests' progress as one line: rewritten in place on a terminal (at most five times a second),
// a plain line every 10 s otherwise, nothing when quiet, and nothing more once the output refused a line (a
// closed pipe): the test goes on without it.
class ProgressLine {
public:
    ProgressLine(std::ostream& out, bool terminal, bool quiet);

    void Update(std::uint8_t address, double elapsedS, const protocol::Measurement& latest,
                const capacity::RuleOutlook& outlook);
    // A program's module: its step, the step's next end and the estimated end.
    void UpdateProgram(std::uint8_t address, const protocol::Measurement& latest,
                       const runcontrol::ProgramProgress& progress);
    // Ends a line drawn in place, so that a message can follow on a line of its own.
    void Interrupt();
    // The output refused a line: nobody reads it any more.
    bool Closed() const { return closed_; }

    // One module's part of the line.
    static std::string Part(std::uint8_t address, double elapsedS, const protocol::Measurement& m,
                            const capacity::RuleOutlook& outlook);

    static std::string ProgramPart(std::uint8_t address, const protocol::Measurement& m,
                                   const runcontrol::ProgramProgress& progress);

private:
    void Show(std::uint8_t address, std::string text);

    std::ostream& out_;
    bool terminal_;
    bool quiet_;
    bool drawn_ = false; // a line in place is on the screen, not ended
    bool closed_ = false;
    std::int64_t lastMs_ = 0;
    std::map<std::uint8_t, std::string> parts_;
};

} // namespace loadpanel::cli

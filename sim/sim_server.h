#pragma once

#include "faults.h"
#include "module_model.h"
#include "pty_endpoint.h"
#include "rtu_slave.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace loadpanel::sim {

struct SimOptions {
    std::uint8_t slave = 1;
    // More modules on the same line, each with a model of its own: a bus of several. Faults apply to all.
    std::vector<std::uint8_t> moreSlaves;
    // Replies are paced at 10 bits a byte at this rate and a request ends after 3.5 characters of silence. A baud
    // code written to register 16 is only stored: on a pty both ends would have to change rate together.
    int baud = 9600;
    // The module's own time to answer, counted from the end of the request; no reply can start before the
    // silence that ends the request (3.5 characters, at least 2 ms) has passed.
    int answerDelayMs = 10;
    double speed = 1.0; // the model clock runs this many times faster than the real one
    double capacityAh = 2.6;
    double resistanceOhm = 0.085;
    double relaxationS = 0.0;            // the cell's relaxation after a current step; 0: none
    double polarizationOhm = 0.030;      // the share of the voltage that relaxes, used while relaxationS > 0
    double reportedResistanceOhm = -1.0; // what register 8 shows; negative: the true resistance
    Faults faults;
};

// The simulated module on a pseudo-terminal, served from a thread of its own so that it answers while the
// caller's thread is blocked, as hardware does. All public members may be called from any thread.
class SimServer {
public:
    explicit SimServer(SimOptions options); // throws std::invalid_argument for options out of range
    ~SimServer();                           // stops the thread, closes the pty, removes the link
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Opens the pty (and the link, when given) and starts the thread. False with a reason on failure.
    bool Start(std::string* error = nullptr, const std::string& linkPath = "");
    void Stop();

    std::string DevicePath() const; // terminal side, e.g. /dev/pts/7: what a serial port opens
    std::string LinkPath() const;

    // The first module's registers (the one of options.slave); index = register number; 18 reads 0.
    std::array<std::uint16_t, kRegisterCount> Registers() const;
    // The registers of the module at this address now; throws std::invalid_argument when none has it.
    std::array<std::uint16_t, kRegisterCount> RegistersAt(std::uint8_t address) const;
    // Sets what register reg (0..17) of the first module reads, without the checks a Modbus write gets;
    // 18 = 1 clears the counters. Measured registers 0..2 keep a set value only while the model is frozen.
    void SetRegister(int reg, std::uint16_t value);
    // The charge the first module's cell has given, Ah, to the model's own precision (no register rounding).
    double DrawnAh() const;
    void SetRegisterAt(std::uint8_t address, int reg, std::uint16_t value);
    void SetFaults(const Faults& faults); // takes effect on the next request
    Faults CurrentFaults() const;
    std::uint8_t SlaveAddress() const; // the first module's
    void SetSlaveAddress(std::uint8_t address);
    std::vector<std::uint8_t> SlaveAddresses() const; // every module's, the first one first
    // Arrival (end of the last byte read) of each frame delimited by the silent gap, oldest first.
    std::vector<std::chrono::steady_clock::time_point> RequestTimes() const;
    // When the last byte of each reply had been written to the line, oldest first.
    std::vector<std::chrono::steady_clock::time_point> ReplyEndTimes() const;
    void SetModelFrozen(bool frozen); // stops the model clock so readings stay put

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    bool WaitUntil(Clock::time_point deadline); // false when stopping
    void HandleFrame(const std::vector<std::uint8_t>& frame, Clock::time_point end);
    bool SendPaced(Clock::time_point start, const std::uint8_t* bytes, std::size_t length); // false when stopping
    void AdvanceModelLocked(Clock::time_point now);
    struct Module;
    Module& ModuleAtLocked(std::uint8_t address) const;
    void SetRegisterLocked(Module& module, int reg, std::uint16_t value);
    Clock::duration ByteTime() const;
    Clock::duration FrameGap() const;

    const SimOptions options_;
    mutable std::mutex mutex_; // guards everything below up to the thread members
    // One model and its Modbus side per address; held by pointer, since each slave refers to its model.
    struct Module {
        explicit Module(const SimOptions& options, std::uint8_t address);
        ModuleModel model;
        RtuSlave slave;
    };
    std::vector<std::unique_ptr<Module>> modules_;
    Faults faults_;
    bool frozen_ = false;
    Clock::time_point lastAdvance_;
    std::deque<Clock::time_point> requestTimes_;
    std::deque<Clock::time_point> replyEndTimes_;
    std::string devicePath_;
    std::string linkPath_;

    PtyEndpoint pty_;
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::optional<Clock::time_point> strayDue_; // thread only
};

} // namespace loadpanel::sim

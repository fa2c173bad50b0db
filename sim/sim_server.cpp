/*
 * Runs one or more simulated modules behind a pseudo-terminal on a thread of its own. Run collects
 * bytes until the line falls silent, HandleFrame offers the frame to every module and shapes the
 * reply, and SendPaced writes it at the speed of the configured line. The public calls share the
 * modules, faults and recorded times with that thread under mutex_; methods ending in Locked
 * expect the caller to hold it. Model time follows the steady clock multiplied by the speed
 * option. Stop joins the thread before it closes the descriptors the thread polls.
 */
#include "sim_server.h"

#include "reply_shaping.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace loadpanel::sim {

namespace {

using namespace std::chrono_literals;

constexpr auto kIdleTick = 100ms;      // how often the model clock moves on while the line is quiet
constexpr auto kHangupPause = 50ms;    // a peer-less terminal must not make the loop spin
constexpr auto kMinFrameGap = 2ms;     // below this the scheduler, not the line, decides
constexpr std::size_t kMaxFrame = 256; // the longest RTU frame; anything longer is noise
// Limit for each list of recorded times; beyond it the oldest entry is dropped.
constexpr std::size_t kMaxRequestTimes = 65536;

// An exception code of 0 means none. The upper limit of 3 also lets HandleFrame narrow the code to
// one byte without loss.
void CheckFaults(const Faults& faults) {
    if (faults.replyDelayMs < 0 || faults.splitPieces < 0 || faults.splitGapMs < 0 || faults.exceptionCode < 0 ||
        faults.exceptionCode > 3 || faults.strayBytesAfterMs < 0 || faults.replyEndMs < 0) {
        throw std::invalid_argument("fault settings out of range");
    }
}

// Returns its argument so that it can run in the constructor's initializer list, before any module
// is built. Conditions such as !(speed > 0.0) also refuse NaN, which speed <= 0.0 would let
// through. The reported resistance may be negative, so there NaN is tested by itself.
const SimOptions& Checked(const SimOptions& options) {
    if (options.slave == protocol::kBroadcastAddress || options.baud <= 0 || options.answerDelayMs < 0 ||
        !(options.speed > 0.0) || !(options.capacityAh > 0.0) || !(options.resistanceOhm >= 0.0) ||
        !(options.relaxationS >= 0.0) || !(options.polarizationOhm >= 0.0) ||
        std::isnan(options.reportedResistanceOhm)) {
        throw std::invalid_argument("simulator options out of range");
    }
    std::vector<std::uint8_t> addresses = options.moreSlaves;
    addresses.push_back(options.slave);
    // Sorting puts equal addresses side by side for adjacent_find, and brings the broadcast
    // address, 0 in Modbus, to the front.
    std::sort(addresses.begin(), addresses.end());
    if (addresses.front() == protocol::kBroadcastAddress ||
        std::adjacent_find(addresses.begin(), addresses.end()) != addresses.end()) {
        throw std::invalid_argument("module addresses must be distinct and not the broadcast address");
    }
    CheckFaults(options.faults);
    return options;
}

// A deadline already past gives a negative span, which ppoll would reject as invalid, so it
// becomes 0. A span of 1.5 s gives tv_sec 1 and tv_nsec 500000000.
timespec ToTimespec(std::chrono::nanoseconds span) {
    span = std::max(span, std::chrono::nanoseconds(0));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds.count());
    result.tv_nsec = static_cast<long>((span - seconds).count());
    return result;
}

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t length) {
    // The master is non-blocking: with nobody reading, the pty fills up and further bytes are lost,
    // as they would be on a line with nobody listening.
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A full pty ends up here with EAGAIN, and the rest of the bytes are dropped without a
        // report.
        if (written <= 0) {
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

} // namespace

SimServer::Module::Module(const SimOptions& options, std::uint8_t address)
    : model(CellParameters{options.capacityAh, options.resistanceOhm, options.relaxationS, options.polarizationOhm,
                           options.reportedResistanceOhm}),
      slave(model, address) {
    // A line rate without a register code is still accepted; the register then keeps the value the
    // model gave it.
    const int code = protocol::BaudCodeOf(std::to_string(options.baud));
    if (code >= 0) {
        model.Write(protocol::RegBaudCode, static_cast<std::uint16_t>(code));
    }
}

SimServer::SimServer(SimOptions options) : options_(Checked(options)), faults_(options.faults) {
    // Each slave refers to the model beside it, so modules are held by pointer: growth of the
    // vector then moves no Module. The first one is the module that calls without an address work
    // on.
    modules_.push_back(std::make_unique<Module>(options_, options_.slave));
    for (std::uint8_t address : options_.moreSlaves) {
        modules_.push_back(std::make_unique<Module>(options_, address));
    }
}

SimServer::~SimServer() {
    Stop();
}

bool SimServer::Start(std::string* error, const std::string& linkPath) {
    // The thread stays joinable until Stop joins it, so a restart needs Stop first.
    if (thread_.joinable()) {
        if (error != nullptr) {
            *error = "already running";
        }
        return false;
    }
    if (!pty_.Open(error, linkPath)) {
        return false;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        if (error != nullptr) {
            *error = "eventfd failed";
        }
        pty_.Close();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        devicePath_ = pty_.DevicePath();
        linkPath_ = pty_.LinkPath();
        // Without this the first advance would also run the models through the time before the
        // start.
        lastAdvance_ = Clock::now();
    }
    // Both are reset before the thread exists: a stop flag left from an earlier run would end Run
    // at once, and stray bytes still due would go out on the new terminal.
    stopping_ = false;
    strayDue_.reset();
    thread_ = std::thread([this] { Run(); });
    return true;
}

// May be called when nothing runs or more than once. The mutex is taken only after the join, since
// the thread needs it to finish its pass and would otherwise never end. Modules, faults and
// recorded times are kept for a later Start.
void SimServer::Stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        // Nothing reads the eventfd, so it stays readable and every later ppoll, in Run or in
        // WaitUntil, returns at once too.
        [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
    pty_.Close();
    std::lock_guard<std::mutex> lock(mutex_);
    devicePath_.clear();
    linkPath_.clear();
}

std::string SimServer::DevicePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devicePath_;
}

std::string SimServer::LinkPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return linkPath_;
}

// Goes by the address each module has now, which a bus write may have changed. After a broadcast
// address change several modules can share one; the first in the list is then returned.
SimServer::Module& SimServer::ModuleAtLocked(std::uint8_t address) const {
    for (const auto& module : modules_) {
        if (module->slave.Address() == address) {
            return *module;
        }
    }
    throw std::invalid_argument("no module at address " + std::to_string(address));
}

std::array<std::uint16_t, kRegisterCount> SimServer::Registers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return modules_.front()->model.Registers();
}

double SimServer::DrawnAh() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return modules_.front()->model.DrawnAh();
}

std::array<std::uint16_t, kRegisterCount> SimServer::RegistersAt(std::uint8_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ModuleAtLocked(address).model.Registers();
}

void SimServer::SetRegisterLocked(Module& module, int reg, std::uint16_t value) {
    // Poke covers registers 0..17 only, so the clear register takes the checked way through Write.
    if (reg == protocol::RegClear) {
        if (module.model.Write(reg, value) != WriteResult::Ok) {
            throw std::invalid_argument("register 18 only takes 1");
        }
        return;
    }
    module.model.Poke(reg, value);
}

void SimServer::SetRegister(int reg, std::uint16_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    SetRegisterLocked(*modules_.front(), reg, value);
}

void SimServer::SetRegisterAt(std::uint8_t address, int reg, std::uint16_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    SetRegisterLocked(ModuleAtLocked(address), reg, value);
}

void SimServer::SetFaults(const Faults& faults) {
    // Checked first, so bad settings throw and leave the current faults in force.
    CheckFaults(faults);
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

Faults SimServer::CurrentFaults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

std::uint8_t SimServer::SlaveAddress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return modules_.front()->slave.Address();
}

void SimServer::SetSlaveAddress(std::uint8_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    modules_.front()->slave.SetAddress(address);
}

std::vector<std::uint8_t> SimServer::SlaveAddresses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint8_t> addresses;
    for (const auto& module : modules_) {
        addresses.push_back(module->slave.Address());
    }
    return addresses;
}

std::vector<std::chrono::steady_clock::time_point> SimServer::RequestTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {requestTimes_.begin(), requestTimes_.end()};
}

std::vector<std::chrono::steady_clock::time_point> SimServer::ReplyEndTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {replyEndTimes_.begin(), replyEndTimes_.end()};
}

// The time up to now is settled under the old setting before it changes. On unfreezing, that call
// only moves lastAdvance_ forward, so the models do not catch up on the frozen period.
void SimServer::SetModelFrozen(bool frozen) {
    std::lock_guard<std::mutex> lock(mutex_);
    AdvanceModelLocked(Clock::now());
    frozen_ = frozen;
}

// At 9600 baud this is about 1.04 ms.
SimServer::Clock::duration SimServer::ByteTime() const {
    // 10 bits a byte: start, 8 data, stop.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / options_.baud));
}

// A silence of 3.5 byte times ends an RTU frame: about 3.6 ms at 9600 baud. At 115200 baud it
// would be 0.3 ms, so the 2 ms minimum applies.
SimServer::Clock::duration SimServer::FrameGap() const {
    const auto gap = std::chrono::duration_cast<Clock::duration>(ByteTime() * 3.5);
    return std::max<Clock::duration>(gap, kMinFrameGap);
}

// With a speed of 10, a real 0.1 s advances each model by 1 s. lastAdvance_ moves on while frozen
// as well, and never backwards.
void SimServer::AdvanceModelLocked(Clock::time_point now) {
    if (!frozen_ && now > lastAdvance_) {
        const double seconds = std::chrono::duration<double>(now - lastAdvance_).count() * options_.speed;
        for (const auto& module : modules_) {
            module->model.Advance(seconds);
        }
    }
    lastAdvance_ = std::max(lastAdvance_, now);
}

// Returns true once the deadline is reached and false when the server is stopping. The loop is
// needed because ppoll can return early, for instance on a signal.
bool SimServer::WaitUntil(Clock::time_point deadline) {
    while (!stopping_) {
        const auto now = Clock::now();
        if (now >= deadline) {
            return true;
        }
        pollfd wake{wakeFd_, POLLIN, 0};
        const timespec timeout = ToTimespec(deadline - now);
        ppoll(&wake, 1, &timeout, nullptr);
    }
    return false;
}

void SimServer::Run() {
    // The default 50 us timer slack would show in the reply timing at the higher line rates.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Named so a host program's CPU can be told apart from the module's.
    prctl(PR_SET_NAME, "loadsim", 0UL, 0UL, 0UL);
    std::vector<std::uint8_t> pending;
    Clock::time_point lastByte;
    std::uint8_t chunk[512];
    while (!stopping_) {
        auto now = Clock::now();
        auto deadline = now + kIdleTick;
        if (!pending.empty()) {
            // The wait ends at whichever comes first: the idle tick, the end of the frame being
            // collected or the stray bytes.
            deadline = std::min(deadline, lastByte + FrameGap());
        }
        if (strayDue_) {
            deadline = std::min(deadline, *strayDue_);
        }
        pollfd fds[2] = {{pty_.MasterFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const timespec timeout = ToTimespec(deadline - now);
        ppoll(fds, 2, &timeout, nullptr);
        if (stopping_) {
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t got = read(pty_.MasterFd(), chunk, sizeof chunk);
            if (got > 0) {
                lastByte = Clock::now();
                // The size is tested before the append, so pending can grow to 255 + 512 = 767
                // bytes. Bytes after that are dropped but still move lastByte, so an overlong
                // burst counts as one frame until the line is quiet.
                if (pending.size() < kMaxFrame) {
                    pending.insert(pending.end(), chunk, chunk + got);
                }
            }
        } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            WaitUntil(Clock::now() + kHangupPause);
        }
        now = Clock::now();
        if (!pending.empty() && now >= lastByte + FrameGap()) {
            const std::vector<std::uint8_t> frame = std::move(pending);
            // A moved-from vector has no guaranteed content, so it is emptied before it collects
            // the next frame.
            pending.clear();
            HandleFrame(frame, lastByte);
        }
        if (strayDue_ && Clock::now() >= *strayDue_) {
            strayDue_.reset();
            WriteAll(pty_.MasterFd(), kStrayBytes.data(), kStrayBytes.size());
        }
        // Locked only for this last step: HandleFrame locks the same mutex itself, and locking it
        // twice in one thread would hang.
        std::lock_guard<std::mutex> lock(mutex_);
        AdvanceModelLocked(Clock::now());
    }
}

// The end argument is when the last byte was read. The mutex is held while the modules work but
// not while the reply is sent: 41 bytes at 9600 baud take about 43 ms, and other threads' calls
// would wait that long.
void SimServer::HandleFrame(const std::vector<std::uint8_t>& frame, Clock::time_point end) {
    std::vector<std::uint8_t> reply;
    Faults faults;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        AdvanceModelLocked(Clock::now());
        // Recorded before any check, so frames with a bad CRC or a foreign address count as
        // requests too.
        requestTimes_.push_back(end);
        if (requestTimes_.size() > kMaxRequestTimes) {
            requestTimes_.pop_front();
        }
        // A copy, so one reply is shaped and timed by one set of faults even if SetFaults is
        // called meanwhile.
        faults = faults_;
        // Every module hears every frame (a broadcast is carried out by all); at most one answers a request
        // to one address, and the echo of a broadcast address change goes out once.
        for (const auto& module : modules_) {
            std::vector<std::uint8_t> answer =
                module->slave.Handle(frame, static_cast<std::uint8_t>(faults.exceptionCode));
            if (reply.empty()) {
                reply = std::move(answer);
            }
        }
    }
    const std::vector<ReplyPiece> pieces = ShapeReply(std::move(reply), faults);
    if (pieces.empty()) {
        return;
    }
    // Times run from the request's end, not from whenever this thread woke, so wake-up lateness does not add up.
    auto start = end + std::chrono::milliseconds(options_.answerDelayMs + faults.replyDelayMs);
    // This setting replaces both delays above. With 100 ms and a 41-byte reply at 9600 baud,
    // sending starts about 57 ms after the request.
    if (faults.replyEndMs > 0) {
        // A slow module: counted back from when the last byte is due, over the whole reply at line speed.
        start = end + std::chrono::milliseconds(faults.replyEndMs);
        for (const ReplyPiece& piece : pieces) {
            start -= piece.pauseBefore + ByteTime() * static_cast<long>(piece.bytes.size());
        }
    }
    // A start in the past would make SendPaced count bytes as already due and send them in a
    // burst. Starting from now keeps the line speed, at the price of a later end.
    start = std::max(start, Clock::now());
    for (const ReplyPiece& piece : pieces) {
        start += piece.pauseBefore;
        if (!SendPaced(start, piece.bytes.data(), piece.bytes.size())) {
            return;
        }
        // Moves to the computed end of the piece, so the next pause is not stretched by a late
        // write.
        start += ByteTime() * static_cast<long>(piece.bytes.size());
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reached only when the whole reply was sent; one cut off by Stop is not recorded.
        replyEndTimes_.push_back(Clock::now());
        if (replyEndTimes_.size() > kMaxRequestTimes) {
            replyEndTimes_.pop_front();
        }
    }
    if (faults.strayBytesAfterMs > 0) {
        // Run sends them when they are due. Only the server thread uses strayDue_ while it runs,
        // so this needs no lock.
        strayDue_ = Clock::now() + std::chrono::milliseconds(faults.strayBytesAfterMs);
    }
}

bool SimServer::SendPaced(Clock::time_point start, const std::uint8_t* bytes, std::size_t length) {
    // Byte i has fully left the line (i + 1) byte times after the start; write whatever is due by then.
    const auto byteTime = ByteTime();
    std::size_t sent = 0;
    while (sent < length) {
        // Waiting for the next unsent byte ensures that at least one is due afterwards, so each
        // pass makes progress.
        if (!WaitUntil(start + byteTime * static_cast<long>(sent + 1))) {
            return false;
        }
        const auto elapsed = Clock::now() - start;
        // A late wake-up is made good in one write: 3.5 ms after the start at 9600 baud, 3 bytes
        // are due and go out together.
        const auto due = std::min<std::size_t>(length, static_cast<std::size_t>(elapsed / byteTime));
        WriteAll(pty_.MasterFd(), bytes + sent, due - sent);
        sent = due;
    }
    return true;
}

} // namespace loadpanel::sim

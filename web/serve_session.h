#pragma once
// The modules as loadctl serve sees them: polled round after round through the line's one bus and reading
// pipeline, logged as watch --output NAME.xlsx logs them, with their readings and events kept for the page, and
// the page's commands carried out between rounds by the broker's rule book.

#include "bus.h"
#include "control.h"
#include "reading_json.h"
#include "reading_pipeline.h"
#include "serial_port_link.h"
#include "serve_capacity.h"
#include "serve_program.h"
#include "watch_workbook.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace loadpanel::web {

struct ServeOptions {
    std::string port;
    std::vector<std::uint8_t> addresses{1};
    int baud = 9600;
    int timeoutMs = 500;
    int retries = 1;
    int intervalMs = 500;
    std::string folder = ".";
    cli::WorkbookOpener openWorkbook;
};

// One module as served: the pipeline's kept readings with what the page needs beside them.
struct ServedModule {
    std::uint8_t address = 0;
    session::ReadingPipeline* pipeline = nullptr;
    // Beside each kept reading (same index): the presets and the baud register it was read with.
    struct Beside {
        protocol::Presets presets;
        std::uint16_t baud = 0;
    };
    std::vector<Beside> beside;
    std::deque<std::string> events; // compact JSON, the last kMaxEvents
    std::unique_ptr<cli::WatchWorkbook> workbook;
    std::string logName;
    bool answering = false;
    std::unique_ptr<ServeCapacity> test;
    std::unique_ptr<ServeProgram> program;
    // A capacity test or a program holds the module.
    bool Busy() const { return test->Running() || program->Running(); }
};

class ServeSession : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kMaxEvents = 1000;
    static constexpr std::int64_t kSilentMs = 2000;

    explicit ServeSession(ServeOptions options, QObject* parent = nullptr);
    ~ServeSession() override;

    // Opens the port and the logs and starts polling; empty on success, else why not.
    QString Start(std::ostream& err);
    // Stops every running test as its stop does (output off, files written); `done` once none runs, from the
    // event loop or at once.
    void EndTests(std::function<void()> done);
    // Ends polling and saves the workbooks; false when a reading is in no file.
    bool Stop(std::ostream& err);

    const std::vector<std::uint8_t>& Addresses() const { return options_.addresses; }
    const ServedModule* Module(std::uint8_t address) const;
    ServeCapacity& Test(std::uint8_t address) { return *modules_.at(address).test; }
    ServeProgram& Program(std::uint8_t address) { return *modules_.at(address).program; }
    const std::string& Folder() const { return folder_; }
    // The reading at `index` (seq index + 1) as the schema's JSON.
    schema::Json ReadingAt(const ServedModule& module, std::size_t index) const;
    // The state as the schema's state JSON; null when the module has not answered.
    schema::Json State(const ServedModule& module) const;
    bool PortLost() const { return bus_.Lost(); }
    int IntervalMs() const { return options_.intervalMs; }

    // Carries the command out between rounds, after the rule book; `done` gets 0 and "" on success, else the
    // status (409 refused, 502 no answer, 503 port gone) and why.
    void Command(std::uint8_t address, const mqtt::ControlCommand& command,
                 std::function<void(int status, const std::string& why)> done);

signals:
    void reading(int address, qulonglong seq, const QByteArray& json);
    void event(int address, qulonglong seq, const QByteArray& json);
    // A program's step begun or ended, or its end: GET /api/test's "program".
    void programStep(int address, const QByteArray& json);
    void portLost();

private:
    struct Queued {
        std::uint8_t address;
        mqtt::ControlCommand command;
        std::function<void(int, const std::string&)> done;
    };

    void Round();
    void ReadModule(std::size_t next);
    void Accepted(ServedModule& module, const session::AcceptedReading& taken);
    void KeepEvent(ServedModule& module, qulonglong seq, std::string json);
    void RunCommands();
    void RoundDone();

    ServeOptions options_;
    std::string folder_;
    session::SerialPortLink link_;
    session::Bus bus_;
    session::LineReadings readings_;
    std::map<std::uint8_t, ServedModule> modules_;
    std::deque<Queued> queued_;
    QTimer nextRound_;
    QObject context_;
    std::int64_t roundStart_ = 0;
    std::int64_t began_ = 0;
    bool stopped_ = false;
};

} // namespace loadpanel::web

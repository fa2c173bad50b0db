// A run's own writes go through the session's cycle without stopping acquisition: one asked for while a poll
// is in flight waits for the poll's verdict, and no poll steps on it while it is in flight.
#include "preset_limits.h"
#include "registers.h"
#include "session_harness.h"

#include <QtTest>

using namespace loadpanel::session;
using namespace loadpanel::session::testing;

class TestSessionRunWrites : public QObject {
    Q_OBJECT

private slots:
    void runWritesKeepPollingAndWaitTheirTurn();
    void aWriteAskedForByAReadingWaitsForThatReadingsVerdict();
    void theWindowsWriteStillStopsPolling();
};

namespace {

constexpr std::uint8_t kReadFunction = 0x03;

std::uint8_t LastFunction(const Harness& h) {
    return h.link->sent.empty() ? 0 : h.link->sent.back()[1];
}

// A set current at 3 V cut-off and 25 W, the output on.
loadpanel::protocol::Presets Values(double currentA) {
    return loadpanel::protocol::Presets{static_cast<std::uint16_t>(currentA * 1000 + 0.5), 300, 2500};
}

} // namespace

void TestSessionRunWrites::runWritesKeepPollingAndWaitTheirTurn() {
    Harness h;
    QVERIFY(h.Open());
    QStringList verdicts;
    QObject::connect(&h.session, &ModuleSession::replyChecked,
                     [&verdicts](Sender sender, auto) { verdicts << QString::fromLatin1(SenderName(sender)); });
    h.session.StartAcquisition();
    QVERIFY(h.Fire("Timer2"));
    QCOMPARE(h.link->sent.size(), std::size_t{1});

    // Asked for while the poll is in flight: it waits, and polling goes on.
    h.session.WriteRunPresets(Values(1.5), 0, 1);
    QCOMPARE(h.link->sent.size(), std::size_t{1});
    QVERIFY(h.session.Acquiring());
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(verdicts, QStringList{"Poll"});
    QCOMPARE(h.link->sent.size(), std::size_t{2});
    QVERIFY(LastFunction(h) != kReadFunction);
    QVERIFY(h.Timer("Timer1")->isActive());

    // A poll tick while the write is in flight sends nothing, so the write's reply is judged as the write's.
    QVERIFY(h.Fire("Timer2"));
    QCOMPARE(h.link->sent.size(), std::size_t{2});
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(verdicts, (QStringList{"Poll", "Set"}));
    QVERIFY(h.session.Acquiring());
    QCOMPARE(std::optional<std::uint16_t>(h.link->model.Read(loadpanel::protocol::RegSetCurrent)),
             loadpanel::protocol::PresetRegister(loadpanel::protocol::kSetCurrentLimit, 1.5));

    // The output switch likewise; then polling picks up again.
    h.session.SwitchRunOutput(false);
    QCOMPARE(h.link->sent.size(), std::size_t{3});
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(verdicts, (QStringList{"Poll", "Set", "PowerSwitch"}));
    QVERIFY(h.session.Acquiring());
    QVERIFY(h.Fire("Timer2"));
    QCOMPARE(h.link->sent.size(), std::size_t{4});
    QCOMPARE(LastFunction(h), kReadFunction);
}

// A run reacts to a poll's reading at once: its write must not take the poll's verdict as its own.
void TestSessionRunWrites::aWriteAskedForByAReadingWaitsForThatReadingsVerdict() {
    Harness h;
    QVERIFY(h.Open());
    QStringList verdicts;
    QObject::connect(&h.session, &ModuleSession::replyChecked,
                     [&verdicts](Sender sender, auto) { verdicts << QString::fromLatin1(SenderName(sender)); });
    bool asked = false;
    QObject::connect(&h.session, &ModuleSession::readingAccepted, [&h, &asked] {
        if (!asked) {
            asked = true;
            h.session.SwitchRunOutput(false);
        }
    });
    h.session.StartAcquisition();
    QVERIFY(h.Fire("Timer2"));
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(verdicts, QStringList{"Poll"});
    QCOMPARE(h.link->sent.size(), std::size_t{2}); // sent after the poll's verdict, not before
    QVERIFY(LastFunction(h) != kReadFunction);
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(verdicts, (QStringList{"Poll", "PowerSwitch"}));
}

void TestSessionRunWrites::theWindowsWriteStillStopsPolling() {
    Harness h;
    QVERIFY(h.Open());
    h.session.StartAcquisition();
    h.session.WritePresets(Values(1.5), 0, 1);
    QVERIFY(!h.session.Acquiring());
    h.session.StartAcquisition();
    h.session.SwitchOutput(true);
    QVERIFY(!h.session.Acquiring());
}

QTEST_GUILESS_MAIN(TestSessionRunWrites)
#include "tst_session_run_writes.moc"

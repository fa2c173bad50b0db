// The log's data file when the disk fills up and frees again: the operator is told once when its rows start
// waiting in memory and once when they are written, and the data file ends with every reading, in order.
#include "data_file.h"
#include "data_file_reader.h"
#include "log_test_support.h"
#include "recorder.h"
#include "session_harness.h"

#include <QSignalSpy>
#include <QTest>

using namespace loadpanel::session;
using namespace loadpanel::session::testing;
using namespace loadpanel::protocol;

class TestSessionFullDisk : public QObject {
    Q_OBJECT

private slots:
    void dataFileRowsWaitWhileTheDiskIsFull() {
        SmallDisk disk("1m");
        if (!disk.mounted()) {
            QSKIP("no tmpfs could be mounted here; this test needs root or CAP_SYS_ADMIN");
        }
        QStringList events;
        FakeClock clock(events);
        Recorder recorder(clock);
        recorder.SetFolder(QString::fromStdString(disk.path()));
        QSignalSpy told(&recorder, &Recorder::problem);
        QVERIFY(recorder.BeginLog());
        const std::string path = recorder.Data()->path();
        Reading reading;
        reading.aiShow.fill("1.000A");
        int next = 0;
        auto append = [&](int count) {
            for (int i = 0; i < count; ++i, ++next) {
                Measurement m;
                m.acceptedMs = clock.nowMs;
                m.voltage10mV = static_cast<std::uint16_t>(next);
                recorder.Append(reading, m, kEventNone);
                clock.nowMs += 500;
            }
        };
        append(3);
        QVERIFY(told.isEmpty());

        disk.Fill();
        append(80); // past the room left in the file's last page
        // The journal tells of its own; the data file says once that its rows wait.
        int failing = 0;
        for (const QList<QVariant>& message : told) {
            failing += message[0].toString().startsWith(QStringLiteral("数据文件写入失败")) ? 1 : 0;
        }
        QCOMPARE(failing, 1);
        QVERIFY(!recorder.Data()->ok());

        disk.Free();
        told.clear();
        append(1);
        int back = 0;
        for (const QList<QVariant>& message : told) {
            back += message[0].toString().startsWith(QStringLiteral("数据文件恢复写入")) ? 1 : 0;
        }
        QCOMPARE(back, 1);
        recorder.SaveLog();

        std::vector<Measurement> rows;
        std::string error;
        QVERIFY2(loadpanel::log::ReadDataFile(path, rows, error), error.c_str());
        QCOMPARE(rows.size(), std::size_t{84});
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].voltage10mV, static_cast<std::uint16_t>(i));
        }
    }
};

QTEST_GUILESS_MAIN(TestSessionFullDisk)
#include "tst_session_full_disk.moc"

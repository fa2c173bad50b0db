// The libraries' operator texts in English: the log's messages, the summary, the report and the port's
// messages, with their arguments in place; and in Chinese exactly their source texts.
#include "language.h"
#include "log_messages.h"
#include "probe_outcome.h"
#include "program_text.h"
#include "report_document.h"
#include "summary_text.h"
#include "texts.h"

#include <QCoreApplication>
#include <QTest>

using loadpanel::i18n::Language;

Q_DECLARE_METATYPE(loadpanel::i18n::Language)

namespace {

using namespace loadpanel;

// One text of each kind, with arguments that look like placeholders.
QString TextOf(const QString& what) {
    // The name picks the branch and is also the row's name in texts_data, so the two lists must
    // agree letter for letter. The path contains %2 on purpose: it has to come out unchanged and
    // not be taken for a second placeholder. The 3 lost rows add the last sentence of the message.
    if (what == QLatin1String("save failed, rows lost")) {
        log::SaveResult result;
        result.status = log::SaveStatus::Failed;
        result.journalPath = "/tmp/%2.csv";
        result.rowsLost = 3;
        return QString::fromStdString(log::SaveProblemText(result));
    }
    // The same function as above, taken down its other path by the status; again the file name
    // holds a placeholder, %1, that must survive.
    if (what == QLatin1String("saved elsewhere")) {
        log::SaveResult result;
        result.status = log::SaveStatus::SavedToFallback;
        result.path = "/home/a/%1.xlsx";
        return QString::fromStdString(log::SaveProblemText(result));
    }
    if (what == QLatin1String("journal failing")) {
        return QString::fromStdString(log::JournalNoticeText(log::JournalNotice::WritesFailing, "/j.csv"));
    }
    // With 2 of the 10 rows altered and a kept journal named, the text has to contain the clause
    // on damage as well as the workbook's path.
    if (what == QLatin1String("recovered, damaged")) {
        log::RecoveredJournal journal;
        journal.journal = "/j.csv";
        journal.workbooks = {"/w.xlsx"};
        journal.rows = 10;
        journal.altered = 2;
        journal.keptAs = "/j.kept.csv";
        return QString::fromStdString(log::RecoveredText({journal}));
    }
    // The reason, "full", is passed in by the caller and appears unchanged in both languages; only
    // the sentence around it is translated.
    if (what == QLatin1String("data file")) {
        return QString::fromStdString(log::DataFileProblemText("/d.data.csv", "full"));
    }
    if (what == QLatin1String("no such port")) {
        return serial::ProbeMessage(serial::ProbeOutcome::NotFound);
    }
    // These rules serve the "rules" branch and also go into the summary that the later branches
    // use. Only the voltage limit is set here, so the other limits and the counts of readings in
    // the expected texts are defaults.
    capacity::StopRules rules;
    rules.voltageAtOrBelowV = 3.0;
    if (what == QLatin1String("rules")) {
        return QString::fromStdString(capacity::RuleText(capacity::StopReason::kVoltage, rules) + "|" +
                                      capacity::RuleText(capacity::StopReason::kOutputOff, rules));
    }
    // Shared by the "summary" and "report page" branches. Fields not set here keep their defaults,
    // which is why the expected rows show 0.00 V or a dash, and the two gaps come out as 4.5 s in
    // all.
    capacity::Summary summary;
    summary.settings.label = "cell %1";
    summary.settings.rules = rules;
    summary.reason = capacity::StopReason::kVoltage;
    summary.gaps = 2;
    summary.gapS = 4.5;
    if (what == QLatin1String("summary")) {
        QStringList rows;
        // The start and end rows depend on the machine's time zone, so they are left out. Their
        // captions are listed in both languages because the same loop runs under each; a caption
        // reworded in one language would let its row through and fail the comparison.
        for (const capacity::SummaryRow& row : capacity::SummaryRows(summary)) {
            if (row.caption != "开始时间" && row.caption != "结束时间" && row.caption != "Start" &&
                row.caption != "End") { // local time
                rows << QString::fromStdString(row.caption + "=" + row.value);
            }
        }
        return rows.join(QLatin1Char('|'));
    }
    if (what == QLatin1String("report page")) {
        // Keeps only the parts that the test is about: the page's second line, where the lang
        // attribute stands, and everything from the first figure to the end. The two drawings are
        // stubs, so the result does not depend on any plotting.
        const QString page = report::ReportPageHtml(summary, QStringLiteral("<svg/>"), QStringLiteral("<svg/>"));
        return page.section(QLatin1Char('\n'), 1, 1) + page.mid(page.indexOf(QStringLiteral("<figure")));
    }
    if (what == QLatin1String("program results")) {
        // Builds a two-step program by hand, without running one, so each number in the expected
        // lines can be traced to an assignment here. Step kinds are given twice, in the program
        // and in the results.
        capacity::ProgramResults results;
        capacity::ProgramStep pulseStep;
        pulseStep.kind = capacity::StepKind::kPulse;
        // The expected line names these 2.0 mΩ as taken off but still shows the median as 85.0, so
        // the value stored in the results is already net of the leads.
        pulseStep.pulse.leadMohm = 2.0;
        capacity::ProgramStep cpStep;
        cpStep.kind = capacity::StepKind::kCp;
        results.program.steps = {pulseStep, cpStep};
        capacity::StepResult pulse;
        pulse.kind = capacity::StepKind::kPulse;
        pulse.cause = capacity::EndCause::kPulsesDone;
        // 73 000 ms with a start of 0 reads as 0:01:13.
        pulse.endMs = 73'000;
        pulse.capacityAh = 0.014;
        pulse.energyWh = 0.06;
        capacity::PulseSummary pulses;
        capacity::PulseResult accepted;
        accepted.resistanceMohm = 85.0;
        capacity::PulseResult rejected;
        // A code word, not a text for the operator: it is turned into a sentence in the current
        // language when the table is built.
        rejected.rejected = "delta_v_small";
        pulses.pulses = {accepted, rejected};
        // One accepted out of the two pulses in the list gives the "1/2" in the line.
        pulses.accepted = 1;
        pulses.medianMohm = 85.0;
        pulses.spreadMohm = 0.0;
        pulses.registerMohm = 150;
        pulse.pulse = pulses;
        capacity::StepResult cp;
        cp.index = 1;
        cp.kind = capacity::StepKind::kCp;
        cp.cause = capacity::EndCause::kTripOtp;
        // The step starts where the pulse step ended, and its time is the difference: 673 000 less
        // 73 000 ms is 600 s, shown as 0:10:00.
        cp.startMs = 73'000;
        cp.endMs = 673'000;
        cp.capacityAh = 0.5;
        cp.energyWh = 1.9;
        results.steps = {pulse, cp};
        // The last value, 96.0, is the percentage of the first cycle; the fade in the text is what
        // is missing to 100, here 4.0.
        results.cycles = {capacity::CycleResult{2, 2, 0.48, 1.8, 96.0}};
        results.cause = capacity::EndCause::kTripOtp;
        // Counted from 0, while the text counts from 1, so this 1 is shown as step 2.
        results.endStep = 1;
        QStringList lines;
        for (const std::string& line : capacity::ProgramResultLines(results)) {
            lines << QString::fromStdString(line);
        }
        // Row 1 is the second pulse, the rejected one, and its last cell holds the reason in
        // words.
        lines << QString::fromStdString(capacity::PulseTable(pulses).rows.at(1).back());
        return lines.join(QLatin1Char('|'));
    }
    // Stops the run on a name that no branch knows, so a misspelt row cannot pass; as qFatal does
    // not return, no value is needed after it.
    qFatal("no text %s", qPrintable(what));
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT

private slots:
    // The language is shared by the whole process. A QCOMPARE that fails leaves its function at
    // once, possibly while English is on, so the way back to Chinese has to be here and not only
    // at the end of texts.
    void cleanup() { i18n::UseLanguage(Language::Chinese); }
    void texts_data();
    void texts();
    void fillingIsOnePass();
};

// Each row gives a name for TextOf and the exact text expected in each language. Line breaks,
// units and punctuation count, so a change of wording in a library must be made here as well.
void TestTranslations::texts_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    QTest::newRow("save failed, rows lost")
        << "save failed, rows lost"
        << QStringLiteral("记录文件保存失败！读数保留在：\n/tmp/%2.csv\n3 条读数未能写入任何文件，已丢失。")
        << "The record could not be saved! The readings are kept in:\n/tmp/%2.csv\n3 readings could not be written "
           "to any file and are lost.";
    QTest::newRow("saved elsewhere") << "saved elsewhere"
                                     << QStringLiteral("记录文件无法保存到程序目录，已另存为：\n/home/a/%1.xlsx")
                                     << "The record could not be saved in the program's folder; it was saved "
                                        "as:\n/home/a/%1.xlsx";
    QTest::newRow("journal failing")
        << "journal failing"
        << QStringLiteral("日志文件写入失败（磁盘已满？）！未写入的读数暂存在内存中，每次读数时会重试：\n/j.csv")
        << "The journal cannot be written (disk full?)! The readings wait in memory and are tried again at every "
           "reading:\n/j.csv";
    QTest::newRow("recovered, damaged")
        << "recovered, damaged"
        << QStringLiteral("上次未保存的记录已恢复为：\n/w.xlsx\n共 10 行，其中 2 "
                          "行已损坏，未能原样恢复；原日志保留为：\n/j.kept.csv")
        << "The record left unsaved last time was recovered as:\n/w.xlsx\n10 rows, 2 of them damaged and not "
           "recovered as they were; the journal is kept as:\n/j.kept.csv";
    QTest::newRow("data file") << "data file"
                               << QStringLiteral("数据文件无法写入（full），工作簿照常记录：\n/d.data.csv")
                               << "The data file cannot be written (full); the workbook records as usual:\n/d.data.csv";
    QTest::newRow("no such port") << "no such port" << QStringLiteral("串口不存在！") << "No such port!";
    QTest::newRow("rules") << "rules" << QStringLiteral("电压 ≤ 3.00 V 连续 3 次|输出被关闭")
                           << QStringLiteral("Voltage ≤ 3.00 V for 3 readings|Output switched off");
    QTest::newRow("summary")
        << "summary"
        << QStringLiteral(
               "电池=cell %1|持续时间=0:00:00|停止原因=电压到达下限|额定容量=—|放电电流=0.000 A|截止电压=0.00 "
               "V|功率上限=0.00 W|停止条件=模块保护 (UVLO/OPP/OTP)；输出被关闭；电流 ≤ 0.020 A 连续 5 次；电压 "
               "≤ 3.00 V 连续 3 次；温度 ≥ 75 ℃|开路电压=0.00 V|容量=0.000 Ah|能量=0.000 "
               "Wh|平均电压=—|中点电压=—|终止电压=—|"
               "内阻（开始 / 结束 / 平均）=— / — / —|最高温度=—|读数=0|通讯中断=2 次，共 4.5 s")
        << QStringLiteral(
               "Battery=cell %1|Duration=0:00:00|Stop reason=Voltage reached its limit|Rated capacity=—|"
               "Discharge current=0.000 A|Cut-off voltage=0.00 V|Power limit=0.00 W|Stop rules=Module "
               "protection (UVLO/OPP/OTP); Output switched off; Current ≤ 0.020 A for 5 readings; Voltage ≤ "
               "3.00 V for 3 readings; Temperature ≥ 75 ℃|Open-circuit voltage=0.00 V|Capacity=0.000 Ah|Energy=0.000 "
               "Wh|"
               "Mean voltage=—|Midpoint voltage=—|End voltage=—|Internal resistance (start / end / mean)=— / "
               "— / —|Highest temperature=—|Readings=0|Communication gaps=2, 4.5 s in all");
    QTest::newRow("program results")
        << "program results"
        << QStringLiteral("步骤 1 脉冲内阻：脉冲完成，0:01:13，0.014 Ah，0.060 Wh；DCIR (1 s, ΔI) 85.0 mΩ（离散 0.0 "
                          "mΩ，1/2 个有效，已减引线 2.0 mΩ）；模块寄存器 150 mΩ|步骤 2 恒功率 CP：模块过温保护 "
                          "(OTP)，0:10:00，0.500 Ah，1.900 Wh|循环 2：0.480 Ah，首次的 96.0 %（衰减 4.0 "
                          "%）|程序在步骤 2 结束：模块过温保护 (OTP)|未采用：电压变化不足 5 个分辨率")
        << QStringLiteral("Step 1 Pulse DCIR: Pulses done, 0:01:13, 0.014 Ah, 0.060 Wh; DCIR (1 s, ΔI) 85.0 mΩ "
                          "(spread 0.0 mΩ, 1/2 accepted, leads 2.0 mΩ taken off); module register 150 mΩ|Step 2 CP: "
                          "Module over-temperature protection (OTP), 0:10:00, 0.500 Ah, 1.900 Wh|Cycle 2: 0.480 Ah, "
                          "96.0 % of the first (fade 4.0 %)|Program ended in step 2: Module over-temperature "
                          "protection (OTP)|Rejected: ΔV under 5 voltage steps");
    QTest::newRow("report page")
        << "report page"
        << QStringLiteral("<html lang=\"zh\"><figure role=\"img\" aria-label=\"放电曲线\">"
                          "<svg/></figure>\n<figure role=\"img\" aria-label=\"电压、电流、温度\">"
                          "<svg/></figure>\n</body>\n</html>\n")
        << "<html lang=\"en\"><figure role=\"img\" aria-label=\"Discharge curve\"><svg/></figure>\n"
           "<figure role=\"img\" aria-label=\"Voltage, current, temperature\"><svg/></figure>\n"
           "</body>\n</html>\n";
}

// Goes from Chinese to English and back, building the text anew each time. The third comparison
// shows that a switch leaves nothing behind, such as a text kept from the language before.
void TestTranslations::texts() {
    QFETCH(QString, what);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    QCOMPARE(TextOf(what), chinese);
    i18n::UseLanguage(Language::English);
    QCOMPARE(TextOf(what), english);
    i18n::UseLanguage(Language::Chinese);
    QCOMPARE(TextOf(what), chinese);
}

void TestTranslations::fillingIsOnePass() {
    // A second pass over the result would replace the %2 that came in with the first argument and
    // give "b of b".
    QCOMPARE(i18n::Filled("%1 of %2", {"%2", "b"}), std::string("%2 of b"));
    // The percent sign after the placeholder has no digit behind it, so it stays as an ordinary
    // character.
    QCOMPARE(i18n::Filled("%1%", {"50"}), std::string("50%"));
    QCOMPARE(i18n::Filled("%3 %1", {"a"}), std::string("%3 a")); // no such argument: left as it is
    QCOMPARE(i18n::Filled("100%", {}), std::string("100%"));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"

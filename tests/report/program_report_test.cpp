// A program's report, from real engine runs on the simulated module's model: its steps, a pulse step's
// resistance with each pulse, its cycles and where a trip ended it, in the HTML page and in the PDF.
#include "program_samples.h"
#include "program_text.h"
#include "report_document.h"
#include "report_files.h"
#include "report_pages.h"
#include "report_plots.h"
#include "summary_text.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace loadpanel::report {
namespace {

using capacity::ProgramBench;

QString OutputOf(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Without line breaks and layout spaces, in compatibility form (the CJK font maps some ideographs to radicals).
QString Plain(QString text) {
    return text.normalized(QString::NormalizationForm_KC).remove(QRegularExpression(QStringLiteral("\\s")));
}

QString Html(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

class ProgramReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pulses_ = new ProgramBench(capacity::PulseAndCyclesProgram(), capacity::RelaxingCellOf(0.085));
        pulses_->Run();
        trip_ = new ProgramBench(capacity::TripProgram(), sim::CellParameters{});
        trip_->Run();
    }
    static void TearDownTestSuite() {
        delete pulses_;
        delete trip_;
    }
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // The PDF's text, and its page count.
    QString PdfText(const capacity::Summary& summary, const ProgramBench& bench, int& pages) {
        const QString pdf = Path("program.report.pdf");
        QFile::remove(pdf);
        EXPECT_EQ(WritePdfReport(pdf, summary, capacity::ReadingsOf(bench)), QString());
        const QString info = OutputOf(QStringLiteral("pdfinfo"), {pdf});
        const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        pages = count.hasMatch() ? count.captured(1).toInt() : 0;
        return Plain(OutputOf(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}));
    }

    static ProgramBench* pulses_;
    static ProgramBench* trip_;
    QTemporaryDir dir_;
};

ProgramBench* ProgramReportTest::pulses_ = nullptr;
ProgramBench* ProgramReportTest::trip_ = nullptr;

TEST_F(ProgramReportTest, TheHtmlPageHasEachStepEachPulseAndEachCycle) {
    const capacity::Summary summary = capacity::SummaryOfRun(*pulses_);
    ASSERT_TRUE(summary.program);
    const QString page = HtmlReport(summary, capacity::ReadingsOf(*pulses_));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>放电程序报告 — cell 7</title>")));
    // The run's summary, then the program's section, then the plots.
    const qsizetype table = page.indexOf(QStringLiteral("<th align=\"left\">"));
    const qsizetype steps = page.indexOf(QStringLiteral("<h2>放电程序的步骤</h2>"));
    const qsizetype plots = page.indexOf(QStringLiteral("<figure"));
    EXPECT_LT(table, steps);
    EXPECT_LT(steps, plots);

    const capacity::ProgramResults& results = *summary.program;
    ASSERT_EQ(results.steps.size(), 6u);
    for (const auto& row : capacity::StepTable(results).rows) {
        QString cells;
        for (const std::string& cell : row) {
            cells += QStringLiteral("<td>%1</td>").arg(Html(cell));
        }
        EXPECT_TRUE(page.contains(cells)) << cells.toStdString();
    }
    // Two pulse steps, each with its headline and its three pulses' four figures and R.
    EXPECT_EQ(page.count(QStringLiteral("<h3>")), 2);
    EXPECT_TRUE(page.contains(QStringLiteral("<h3>步骤 1：脉冲内阻</h3>")));
    const capacity::PulseSummary& first = results.steps[0].pulse.value();
    ASSERT_EQ(first.accepted, 3);
    const std::string median = capacity::Fixed(first.medianMohm, 1, "mΩ");
    const std::string headline = capacity::PulseResultText(first, results.program.steps[0].pulse);
    EXPECT_NE(headline.find("DCIR (1 s, ΔI) " + median), std::string::npos) << headline;
    EXPECT_NE(headline.find("已减引线 5.0 mΩ"), std::string::npos) << headline;
    EXPECT_NE(headline.find("模块寄存器 150 mΩ"), std::string::npos) << headline;
    EXPECT_TRUE(page.contains(Html(headline)));
    for (const capacity::PulseResult& r : first.pulses) {
        EXPECT_TRUE(page.contains(Html(capacity::Fixed(r.v1V, 3, "V")))) << r.v1V;
        EXPECT_TRUE(page.contains(Html(capacity::Fixed(r.v2V, 3, "V")))) << r.v2V;
        EXPECT_TRUE(page.contains(Html(capacity::Fixed(r.resistanceMohm, 1, "mΩ")))) << *r.resistanceMohm;
    }
    // The cycles, each with its fade.
    EXPECT_TRUE(page.contains(QStringLiteral("<h2>循环</h2>")));
    for (const capacity::CycleResult& c : results.cycles) {
        EXPECT_TRUE(page.contains(Html(capacity::Fixed(100.0 - c.ofFirstPct, 1, "%")))) << c.cycle;
    }
    // The writes, in the summary table.
    EXPECT_TRUE(
        page.contains(QStringLiteral("%1 次（其中调节 %2 次）").arg(results.writes).arg(results.regulationWrites)));
}

TEST_F(ProgramReportTest, ThePdfHasTheStepsAfterThePlots) {
    const capacity::Summary summary = capacity::SummaryOfRun(*pulses_);
    int pages = 0;
    const QString text = PdfText(summary, *pulses_, pages);
    EXPECT_GE(pages, 3); // the summary and the curve, the time plots, then the steps
    EXPECT_EQ(PdfPages(summary, 400, 1000),
              (std::vector<PdfPage>{PdfPage::kSummaryAndCurve, PdfPage::kTimePlots, PdfPage::kProgram}));
    const auto has = [&text](const std::string& wanted) {
        EXPECT_TRUE(text.contains(Plain(QString::fromStdString(wanted)))) << wanted << "\nin: " << text.toStdString();
    };
    has("放电程序的步骤");
    for (const std::string& line : capacity::StepTable(*summary.program).header) {
        has(line);
    }
    const capacity::ProgramResults& results = *summary.program;
    has(capacity::PulseResultText(*results.steps[0].pulse, results.program.steps[0].pulse));
    has(capacity::PulseResultText(*results.steps[3].pulse, results.program.steps[0].pulse));
    for (const auto& row : capacity::CycleTable(results).rows) {
        for (const std::string& cell : row) {
            has(cell);
        }
    }
    // The steps' section starts on a page after the time plots: its text comes after the plots' axis.
    EXPECT_LT(text.indexOf(Plain(QStringLiteral("时间 (min)"))), text.indexOf(Plain(QStringLiteral("放电程序的步骤"))));
}

TEST_F(ProgramReportTest, ATripSaysWhereItEndedTheProgram) {
    const capacity::Summary summary = capacity::SummaryOfRun(*trip_);
    ASSERT_EQ(summary.program->cause, capacity::EndCause::kTripOtp);
    const std::string where = "程序在步骤 2 结束：模块过温保护 (OTP)";
    EXPECT_TRUE(ProgramHtml(summary).contains(Html(where))) << ProgramHtml(summary).toStdString();
    EXPECT_EQ(capacity::ProgramResultLines(*summary.program).back(), where);
    int pages = 0;
    const QString text = PdfText(summary, *trip_, pages);
    EXPECT_TRUE(text.contains(Plain(QString::fromStdString(where)))) << text.toStdString();
    EXPECT_TRUE(ProgramHtml(summary).contains(QStringLiteral("<td>模块过温保护 (OTP)</td>")));
}

// The runs of image columns with the shade behind every other step (exactly its colour, in a good part of the
// column), as their widths in pixels.
std::vector<int> ShadedRuns(const QImage& image) {
    std::vector<int> columns; // the shaded ones
    for (int x = 0; x < image.width(); ++x) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            count += image.pixel(x, y) == 0xffeef2f7 ? 1 : 0;
        }
        if (count > image.height() / 4) {
            columns.push_back(x);
        }
    }
    // A grid line crossing a band is a gap of a few pixels, not the band's end.
    std::vector<int> runs;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i == 0 || columns[i] - columns[i - 1] > 6) {
            runs.push_back(0);
        }
        runs.back() += i == 0 || columns[i] - columns[i - 1] > 6 ? 1 : columns[i] - columns[i - 1];
    }
    return runs;
}

TEST_F(ProgramReportTest, TheTimePlotShadesEveryOtherStepByItsDuration) {
    const capacity::Summary summary = capacity::SummaryOfRun(*pulses_);
    const auto readings = capacity::ReadingsOf(*pulses_);
    const QSize size(1600, 900);
    const std::vector<int> runs = ShadedRuns(ReportPlotImage(ReportPlot::kTimeSeries, size, summary, readings));
    // Steps 1, 3 and 5 of six (a pulse series, the first rest, the second CP discharge) are shaded, apart.
    const std::vector<capacity::StepResult>& steps = summary.program->steps;
    ASSERT_EQ(steps.size(), 6u);
    ASSERT_EQ(runs.size(), 3u);
    const double pxPerS = runs[2] / steps[4].DurationS();
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_NEAR(runs[r], steps[2 * r].DurationS() * pxPerS, 3.0) << "step " << 2 * r + 1;
    }
    capacity::Summary plain = summary;
    plain.program.reset();
    EXPECT_TRUE(ShadedRuns(ReportPlotImage(ReportPlot::kTimeSeries, size, plain, readings)).empty());
}

TEST_F(ProgramReportTest, ACapacityTestHasNoProgramSection) {
    capacity::Summary summary = capacity::SummaryOfRun(*pulses_);
    summary.program.reset();
    EXPECT_EQ(ProgramHtml(summary), QString());
    EXPECT_FALSE(HtmlReport(summary, {}).contains(QStringLiteral("<h2>")));
    EXPECT_TRUE(ReportTitle(summary).startsWith(QStringLiteral("容量测试报告")));
}

} // namespace
} // namespace loadpanel::report

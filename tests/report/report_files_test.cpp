#include "readings.h"
#include "report_files.h"
#include "small_disk.h"
#include "summary_text.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace loadpanel::report {
namespace {

using capacity::Step;

// A fast discharge of 2.6 Ah at one reading a second, with a one-minute hole, ended by the module's cut-off;
// then the reading taken with the output off.
std::vector<protocol::Measurement> Discharge() {
    std::vector<Step> steps;
    const int n = 1872;
    for (int i = 0; i <= n; ++i) {
        const double ah = 2.6 * i / n;
        const double v = 4.1 - 0.9 * ah / 2.6 - (i > n - 40 ? 0.005 * (i - n + 40) : 0.0);
        steps.push_back(
            Step().V(v).A(1.0).Ah(ah).Wh(ah * 3.65).C(25 + i / 200).Mohm(80 + i / 300).After(i == 900 ? 60'000 : 1000));
    }
    steps.push_back(steps.back().V(3.55).A(0).Status(1).Off());
    return capacity::MeasurementsOf(steps);
}

capacity::Summary DischargeSummary(const std::vector<protocol::Measurement>& readings) {
    capacity::CapacitySettings settings;
    settings.label = "18650 <blue> & co";
    settings.ratedCapacityMah = 2500;
    settings.currentA = 1.0;
    settings.cutoffV = 3.0;
    settings.powerLimitW = 25.0;
    settings.openCircuitV = 4.18;
    settings.startMs = capacity::kRunStartMs;
    return capacity::Summarize(settings, readings, capacity::StopReason::kTripUvlo);
}

class ReportFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        readings_ = Discharge();
        summary_ = DischargeSummary(readings_);
    }
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir_;
    std::vector<protocol::Measurement> readings_;
    capacity::Summary summary_;
};

QString OutputOf(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(ReportFilesTest, PdfTextHoldsTheSummaryFigures) {
    const QString pdf = Path("run.report.pdf");
    ASSERT_EQ(WritePdfReport(pdf, summary_, readings_), QString());
    const QString info = OutputOf(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info.toStdString();

    // Line breaks and layout spaces are not the figures; compare without them. The CJK font maps some
    // ideographs to their radicals' code points (止 as ⽌): compare in compatibility form.
    const auto plain = [](QString text) {
        return text.normalized(QString::NormalizationForm_KC).remove(QRegularExpression(QStringLiteral("\\s")));
    };
    const QString text = plain(OutputOf(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}));
    const auto has = [&](const std::string& figure) {
        const QString wanted = plain(QString::fromStdString(figure));
        EXPECT_TRUE(text.contains(wanted)) << figure << "\nin: " << text.toStdString();
    };
    has("18650 <blue> & co");
    has("2.600 Ah (104.0 %)");
    has("9.490 Wh");
    has(capacity::StopReasonText(capacity::StopReason::kTripUvlo));
    has("4.18 V");
    has("1 次，共 60.0 s");
    has(std::to_string(readings_.size()));
    for (const capacity::SummaryRow& row : capacity::SummaryRows(summary_)) {
        has(row.caption);
        has(row.value);
    }
    // The plots' titles and axes are text too.
    has("放电曲线");
    has("时间 (min)");
}

TEST_F(ReportFilesTest, HtmlStandsAloneWithItsPlotsInline) {
    const QString html = Path("run.report.html");
    ASSERT_EQ(WriteHtmlReport(html, summary_, readings_), QString());
    QFile file(html);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(page.contains(QStringLiteral("18650 &lt;blue&gt; &amp; co")));
    EXPECT_TRUE(page.contains(QStringLiteral("2.600 Ah (104.0 %)")));
    // Every source is inside the page, and each is a PNG of the plot.
    const QRegularExpression source(QStringLiteral("src=\"([^\"]*)\""));
    int images = 0;
    for (auto it = source.globalMatch(page); it.hasNext();) {
        const QString uri = it.next().captured(1);
        ASSERT_TRUE(uri.startsWith(QStringLiteral("data:image/png;base64,"))) << uri.left(60).toStdString();
        QImage image;
        ASSERT_TRUE(image.loadFromData(QByteArray::fromBase64(uri.mid(22).toLatin1()), "PNG"));
        EXPECT_EQ(image.size(), QSize(1800, 1000));
        // Something besides the white page was drawn: the line colour of the voltage.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; y += 2) {
            for (int x = 0; x < image.width() && !drawn; x += 2) {
                drawn = image.pixel(x, y) == qRgb(31, 90, 180);
            }
        }
        EXPECT_TRUE(drawn);
        ++images;
    }
    EXPECT_EQ(images, 2);
    EXPECT_FALSE(page.contains(QStringLiteral("href=")));
}

TEST_F(ReportFilesTest, AnExistingFileIsNeverReplaced) {
    for (const char* name : {"taken.pdf", "taken.html"}) {
        QFile taken(Path(name));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("mine");
        taken.close();
    }
    EXPECT_NE(WritePdfReport(Path("taken.pdf"), summary_, readings_), QString());
    EXPECT_NE(WriteHtmlReport(Path("taken.html"), summary_, readings_), QString());
    ASSERT_TRUE(QFile::link(Path("elsewhere.pdf"), Path("link.pdf")));
    EXPECT_NE(WritePdfReport(Path("link.pdf"), summary_, readings_), QString());
    EXPECT_FALSE(QFile::exists(Path("elsewhere.pdf"))) << "the link was followed";
    for (const char* name : {"taken.pdf", "taken.html"}) {
        QFile kept(Path(name));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("mine"));
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 3)
        << "nothing left from the refused writes";
}

// The names in a folder but the disk's filler.
QStringList NamesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeIf([](const QString& name) { return name.startsWith(QStringLiteral(".filler")) || name == "filler"; });
    return names;
}

// A disk that fills while a report is written: no part of a file stays under its name or any other, and the
// reason is the disk's.
TEST(ReportOnAFullDisk, LeavesNoPartOfAFileAndSaysWhy) {
    SmallDisk disk("256k");
    SKIP_WITHOUT(disk);
    const std::vector<protocol::Measurement> readings = Discharge();
    const capacity::Summary summary = DischargeSummary(readings);
    const capacity::CapacityFiles files = capacity::CapacityFilesFor(disk.path(), "cell");
    const QStringList before = NamesIn(QString::fromStdString(disk.path()));
    disk.Fill();
    const QString failed = WriteReportFiles(files, summary, readings);
    EXPECT_TRUE(failed.contains(QStringLiteral("No space left on device"))) << failed.toStdString();
    EXPECT_EQ(NamesIn(QString::fromStdString(disk.path())), before);

    // A try that wrote only the page: the next one writes the PDF and keeps the page as it is.
    disk.Free();
    ASSERT_EQ(WriteHtmlReport(QString::fromStdString(files.html), summary, readings), QString());
    QFile page(QString::fromStdString(files.html));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray whole = page.readAll();
    EXPECT_TRUE(whole.trimmed().endsWith("</html>"));
    EXPECT_EQ(WriteReportFiles(files, summary, readings), QString());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(files.pdf)));
    QFile again(QString::fromStdString(files.html));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), whole);
}

} // namespace
} // namespace loadpanel::report

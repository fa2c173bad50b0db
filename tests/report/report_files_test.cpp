#include "readings.h"
#include "report_files.h"
#include "report_pages.h"
#include "small_disk.h"
#include "summary_text.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cstdlib>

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

// Pixels near a colour: the plots' lines are antialiased, their middles are the colour itself.
int PixelsOf(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            count += std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                                 std::abs(p.blue() - colour.blue()) <
                             24
                         ? 1
                         : 0;
        }
    }
    return count;
}

const QColor kVoltage(31, 90, 180);
const QColor kCurrent(200, 80, 20);
const QColor kTemperature(40, 140, 60);

// A page of the PDF as poppler draws it.
QImage PageImage(const QString& pdf, int page, const QString& stem) {
    const QString number = QString::number(page);
    OutputOf(QStringLiteral("pdftoppm"),
             {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"), number,
              QStringLiteral("-l"), number, QStringLiteral("-singlefile"), pdf, stem});
    return QImage(stem + QStringLiteral(".png"));
}

TEST_F(ReportFilesTest, PdfFirstPageHoldsTheCurveAndTheSecondTheTimePlots) {
    const QString pdf = Path("run.report.pdf");
    ASSERT_EQ(WritePdfReport(pdf, summary_, readings_), QString());
    const QImage first = PageImage(pdf, 1, Path("page1"));
    const QImage second = PageImage(pdf, 2, Path("page2"));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    // The discharge curve is a long voltage-coloured line under the summary; the time plots are not there.
    EXPECT_GT(PixelsOf(first, kVoltage), first.width() / 4);
    EXPECT_EQ(PixelsOf(first, kCurrent), 0);
    EXPECT_EQ(PixelsOf(first, kTemperature), 0);
    // The curve sits below the summary table, in the lower half of the page.
    EXPECT_GT(PixelsOf(first.copy(0, first.height() / 2, first.width(), first.height() / 2), kVoltage),
              first.width() / 4);
    for (const QColor& colour : {kVoltage, kCurrent, kTemperature}) {
        EXPECT_GT(PixelsOf(second, colour), second.width() / 4) << colour.name().toStdString();
    }
}

// A summary that leaves too little of the first page gives the discharge curve a page of its own, before the
// time plots; otherwise it shares the first page.
TEST_F(ReportFilesTest, TheCurveGetsAPageOfItsOwnOnlyWhenTheSummaryLeavesTooLittleRoom) {
    using P = PdfPage;
    EXPECT_EQ(PdfPages(summary_, 400, 1000), (std::vector<P>{P::kSummaryAndCurve, P::kTimePlots}));
    EXPECT_EQ(PdfPages(summary_, 800, 1000), (std::vector<P>{P::kSummaryAndCurve, P::kCurve, P::kTimePlots}));
}

// The inline <svg> elements of a page.
QStringList SvgElements(const QString& page) {
    QStringList elements;
    for (qsizetype at = page.indexOf(QLatin1String("<svg")); at >= 0; at = page.indexOf(QLatin1String("<svg"), at)) {
        const qsizetype end = page.indexOf(QLatin1String("</svg>"), at);
        if (end < 0) {
            elements.append(page.mid(at));
            break;
        }
        elements.append(page.mid(at, end + 6 - at));
        at = end;
    }
    return elements;
}

QString ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

TEST_F(ReportFilesTest, HtmlDrawsItsPlotsAsInlineSvgAndHoldsNoImage) {
    const QString html = Path("run.report.html");
    ASSERT_EQ(WriteHtmlReport(html, summary_, readings_), QString());
    const QString page = ReadAll(html);
    EXPECT_TRUE(page.contains(QStringLiteral("18650 &lt;blue&gt; &amp; co")));
    EXPECT_TRUE(page.contains(QStringLiteral("2.600 Ah (104.0 %)")));
    EXPECT_FALSE(page.contains(QStringLiteral("image/png")));
    EXPECT_FALSE(page.contains(QStringLiteral("<img")));
    EXPECT_FALSE(page.contains(QStringLiteral("<image")));
    EXPECT_FALSE(page.contains(QStringLiteral("src=")));
    EXPECT_FALSE(page.contains(QStringLiteral("href=")));
    EXPECT_FALSE(page.contains(QStringLiteral("<?xml"))) << "no XML declaration inside an HTML page";

    const QStringList svgs = SvgElements(page);
    ASSERT_EQ(svgs.size(), 2);
    const std::vector<std::vector<QColor>> colours = {{kVoltage}, {kVoltage, kCurrent, kTemperature}};
    for (int i = 0; i < 2; ++i) {
        // Well-formed XML on its own, so no text inside it broke out of its element.
        QXmlStreamReader xml(svgs[i]);
        int polylines = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("polyline")) {
                ++polylines;
            }
        }
        EXPECT_FALSE(xml.hasError()) << i << ": " << xml.errorString().toStdString();
        EXPECT_GE(polylines, static_cast<int>(colours[i].size())) << i;
        // Its texts name a font a browser can fall back from, not Qt's own alias.
        EXPECT_TRUE(svgs[i].contains(QStringLiteral(", sans-serif\""))) << i;
        EXPECT_FALSE(svgs[i].contains(QStringLiteral("font-family=\"Sans Serif\""))) << i;
        // Drawn, it shows its lines in their colours.
        QSvgRenderer renderer(svgs[i].toUtf8());
        ASSERT_TRUE(renderer.isValid()) << i;
        QImage image(900, 500, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        for (const QColor& colour : colours[i]) {
            EXPECT_GT(PixelsOf(image, colour), 200) << i << " " << colour.name().toStdString();
        }
    }
}

TEST_F(ReportFilesTest, ARunOnASimulatedModuleIsMarkedOnTheFirstPage) {
    const std::string note = "模拟模块，时钟为实际的 20 倍";
    summary_.settings.simulatedClock = 20.0;
    const QString pdf = Path("sim.report.pdf");
    const QString html = Path("sim.report.html");
    ASSERT_EQ(WritePdfReport(pdf, summary_, readings_), QString());
    ASSERT_EQ(WriteHtmlReport(html, summary_, readings_), QString());
    const auto plain = [](QString text) {
        return text.normalized(QString::NormalizationForm_KC).remove(QRegularExpression(QStringLiteral("\\s")));
    };
    const QString wanted = plain(QString::fromStdString(note));
    const QString first =
        plain(OutputOf(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                     QStringLiteral("1"), pdf, QStringLiteral("-")}));
    EXPECT_TRUE(first.contains(wanted)) << first.toStdString();
    const QString page = ReadAll(html);
    EXPECT_TRUE(page.contains(QString::fromStdString(note)));
    EXPECT_LT(page.indexOf(QString::fromStdString(note)), page.indexOf(QStringLiteral("<table")))
        << "above the figures";

    // A real module's report says nothing of the kind.
    summary_.settings.simulatedClock.reset();
    ASSERT_EQ(WritePdfReport(Path("real.report.pdf"), summary_, readings_), QString());
    ASSERT_EQ(WriteHtmlReport(Path("real.report.html"), summary_, readings_), QString());
    EXPECT_FALSE(plain(OutputOf(QStringLiteral("pdftotext"), {Path("real.report.pdf"), QStringLiteral("-")}))
                     .contains(plain(QStringLiteral("模拟"))));
    EXPECT_FALSE(ReadAll(Path("real.report.html")).contains(QStringLiteral("模拟")));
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

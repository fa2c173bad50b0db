// Not a test: the guide's pictures of a capacity test, from a discharge of the simulated module's model at
// 1 A to 3.0 V: the dialog, the summary shown at the end, and the report's plot page (the PDF through
// pdftoppm).
//   test_pictures DOCS_FOLDER
#include "capacity_test_dialog.h"
#include "model_discharge.h"
#include "report_files.h"
#include "test_summary_dialog.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace loadpanel;

namespace {

bool Save(QWidget& widget, const QDir& docs, const char* name) {
    // Shown first, so the wrapped labels have their heights.
    widget.show();
    QApplication::processEvents();
    widget.adjustSize();
    QApplication::processEvents();
    const QString path = docs.filePath(QString::fromLatin1(name));
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "test_pictures: %s not written\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: test_pictures DOCS_FOLDER\n");
        return 2;
    }
    const QDir docs(QString::fromLocal8Bit(argv[1]));
    testrun::TestSettings settings;
    settings.label = "18650 样品 A";
    settings.ratedCapacityMah = 2600;
    settings.currentA = 1.0;
    settings.cutoffV = 3.0;
    settings.powerLimitW = 25.0;
    // 2027-01-15 09:00 UTC.
    const testrun::ModelDischarge discharge = testrun::RunModelDischarge(settings, {}, 1'799'974'800'000);
    const testrun::TestRun& run = *discharge.run;
    const testrun::Summary summary = testrun::Summarize(run.Settings(), run.Readings(), run.Reason());

    console::CapacityTestDialog dialog(settings);
    console::TestSummaryDialog shown(summary, QStringLiteral("18650.report.pdf"), QString());
    if (!Save(dialog, docs, "test_dialog.png") || !Save(shown, docs, "test_summary.png")) {
        return 1;
    }

    QTemporaryDir scratch;
    const QString pdf = scratch.filePath(QStringLiteral("report.pdf"));
    const QString problem = report::WritePdfReport(pdf, summary, run.Readings());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "test_pictures: %s\n", qPrintable(problem));
        return 1;
    }
    // Page 2, the plots, at a size a guide shows.
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
                  QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"), QStringLiteral("-singlefile"), pdf,
                  docs.filePath(QStringLiteral("test_report"))});
    if (!render.waitForFinished(60000) || render.exitCode() != 0) {
        std::fprintf(stderr, "test_pictures: pdftoppm failed\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(docs.filePath(QStringLiteral("test_report.png"))));
    return 0;
}

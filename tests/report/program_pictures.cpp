// Not a test: the guide's picture of a pulse result in a program's report. The example IR pulse program
// (docs/programs/ir_pulses.json) on the simulated module's model, its report's steps page through pdftoppm.
//   program_pictures DOCS_FOLDER [zh|en]
#include "language.h"
#include "program_file.h"
#include "program_samples.h"
#include "report_files.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace loadpanel;

// Takes the program from JSON through a simulated run to a PDF, then turns one page of it into a
// PNG in the docs folder. Wrong arguments return 2 and a failed step returns 1, each with a
// message on stderr; the picture's path goes to stdout only on success.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Without a second argument the language is Chinese. An unknown code leaves the optional
    // empty, which the check below refuses together with a wrong argument count, before argv[1] is
    // used.
    const std::optional<i18n::Language> language =
        argc == 3 ? i18n::LanguageOfCode(QString::fromLatin1(argv[2])) : i18n::Language::Chinese;
    if ((argc != 2 && argc != 3) || !language) {
        std::fprintf(stderr, "usage: program_pictures DOCS_FOLDER [zh|en]\n");
        return 2;
    }
    i18n::UseLanguage(*language);
    const QDir docs(QString::fromLocal8Bit(argv[1]));
    QFile file(docs.filePath(QStringLiteral("programs/ir_pulses.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "program_pictures: %s cannot be read\n", qPrintable(file.fileName()));
        return 1;
    }
    std::vector<capacity::ProgramProblem> problems;
    const std::optional<capacity::Program> program = capacity::ReadProgramJson(file.readAll().toStdString(), problems);
    if (!program) {
        std::fprintf(stderr, "program_pictures: the example program is refused\n");
        return 1;
    }
    capacity::ProgramBench bench(*program, capacity::RelaxingCellOf(0.085));
    bench.Run();
    const bool english = *language == i18n::Language::English;
    const capacity::Summary summary = capacity::SummaryOfRun(bench, english ? "18650 sample A" : "18650 样品 A");

    // The PDF is only a step on the way: QTemporaryDir removes its folder on each return from here
    // on.
    QTemporaryDir scratch;
    const QString pdf = scratch.filePath(QStringLiteral("report.pdf"));
    const QString problem = report::WritePdfReport(pdf, summary, capacity::ReadingsOf(bench));
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "program_pictures: %s\n", qPrintable(problem));
        return 1;
    }
    // The first page with a pulse result: the steps' page after the summary, its curve and the time plots.
    const auto run = [](const QString& tool, const QStringList& arguments, QString* out) {
        QProcess process;
        process.start(tool, arguments);
        // A tool that cannot be started, takes longer than 60 s or exits with another code than 0
        // counts as failed.
        const bool ok = process.waitForFinished(60000) && process.exitCode() == 0;
        if (out != nullptr) {
            *out = QString::fromUtf8(process.readAllStandardOutput());
        }
        return ok;
    };
    int page = 0;
    // Page 0 stands for not found. Each round extracts the text of page n alone (-f n -l n, to
    // stdout) and looks for DCIR; a hit on page 3 sets page to 3 and ends the loop. A failed call
    // ends the search too, as does the tenth page.
    for (int n = 1; n <= 10 && page == 0; ++n) {
        QString text;
        const QString number = QString::number(n);
        if (!run(QStringLiteral("pdftotext"),
                 {QStringLiteral("-f"), number, QStringLiteral("-l"), number, pdf, QStringLiteral("-")}, &text)) {
            break;
        }
        page = text.contains(QStringLiteral("DCIR")) ? n : 0;
    }
    const QString stem =
        docs.filePath(english ? QStringLiteral("program_report_en") : QStringLiteral("program_report"));
    const QString number = QString::number(page);
    // The test for 0 comes first, so pdftoppm is not started without a page. It takes a stem and
    // adds .png itself; -singlefile keeps it from adding a page number, so the path printed below
    // is the file's name.
    if (page == 0 || !run(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
                           number, QStringLiteral("-l"), number, QStringLiteral("-singlefile"), pdf, stem},
                          nullptr)) {
        std::fprintf(stderr, "program_pictures: no page with a pulse result rendered\n");
        return 1;
    }
    std::printf("%s.png\n", qPrintable(stem));
    return 0;
}

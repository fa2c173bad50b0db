// loadpanel: control panel for a 30 W DC electronic load module.

#include "first_paint_report.h"
#include "frmmain.h"
#include "options.h"
#include "program.h"

#include <QApplication>

#ifdef Q_OS_UNIX
#include "termination_signals.h"
#endif

#include <cstdio>
#include <cstdlib>

namespace {

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv) {
    using namespace loadpanel::app;
    // The command line is settled before any window system is touched, so --help works without a display.
    const PanelCommandLine line = ParsePanelCommandLine(ArgumentsOf(argc, argv));
    switch (line.action) {
    case PanelCommandLine::Action::ShowHelp:
        Print(stdout, UsageText());
        return EXIT_SUCCESS;
    case PanelCommandLine::Action::ShowVersion:
        Print(stdout, VersionText());
        return EXIT_SUCCESS;
    case PanelCommandLine::Action::Refuse:
        Print(stderr, QStringLiteral("loadpanel: %1\nTry 'loadpanel --help'.\n").arg(line.error));
        return kUsageExitStatus;
    case PanelCommandLine::Action::Run:
        break;
    }

    QApplication app(argc, argv);
#ifdef Q_OS_UNIX
    // Caught from here on; a signal that comes while the window is being built waits in the socket.
    TerminationSignals terminationSignals;
#endif
    QString error;
    const std::unique_ptr<Program> program = Program::Create(line, QCoreApplication::applicationDirPath(), &error);
    if (!program) {
        Print(stderr, QStringLiteral("loadpanel: the built-in module could not start: %1\n").arg(error));
        return EXIT_FAILURE;
    }
#ifdef Q_OS_UNIX
    // SIGTERM, SIGINT and SIGHUP close the window as the operator would, so the settings and an open log are saved.
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, program.get(),
                     &Program::RequestClose);
#endif
    if (qEnvironmentVariableIsSet(kReportShownVariable))
        new FirstPaintReport(&program->Window());
    program->Show();
    return QApplication::exec();
}

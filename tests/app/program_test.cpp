// The real program: its command line, and SIGTERM/SIGINT/SIGHUP closing the window with the shut-down run.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// The program's path comes in as a string literal macro set by the build.
const QString kProgram = QStringLiteral(LOADPANEL_PROGRAM);

} // namespace

// Each test starts the program as a child process and judges it from outside, by exit code, output
// and the com.txt it leaves. Qt Test calls a slot ending in _data first, to fill the rows that the
// slot of the same name then runs through.
class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots; if it fails, the tests are not run.
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void signalClosesWindow_data();
    void signalClosesWindow();
    void unwritableSettingsDoNotStopTheClose_data();
    void unwritableSettingsDoNotStopTheClose();

private:
    // Starts the program in folder_ and waits until its window has been painted.
    bool StartWindow(QProcess& process, const QString& folder);
    // Shared by the tests that open the window, and deleted with the object at the end of the run.
    QTemporaryDir home_;
};

// Without a valid folder, HOME would be set to a path that does not exist.
void ProgramTest::initTestCase() {
    QVERIFY(home_.isValid());
}

// Returns false when the program cannot be started, ends early, stays silent for 30 seconds, or
// prints something else as its first line. On success it is still running, and the caller has to
// end it.
bool ProgramTest::StartWindow(QProcess& process, const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LOADPANEL_REPORT_SHOWN"), QStringLiteral("1"));
    // HOME and XDG_CONFIG_HOME both point into the temporary folder, so the developer's own
    // configuration neither affects the result nor gets changed.
    environment.insert(QStringLiteral("HOME"), home_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral(".config")));
    process.setProcessEnvironment(environment);
    // The program gets no argument naming its settings, so the working directory is what ties it
    // to the com.txt of this case.
    process.setWorkingDirectory(folder);
    process.start(kProgram, {});
    if (!process.waitForStarted(30000))
        return false;
    // Data may arrive in pieces, so this waits until a whole line is there. The 30 seconds start
    // anew with each piece.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return false;
    }
    return process.readLine().trimmed() == "loadpanel: window shown";
}

// Rows must give their values in the order of these columns. The texts in out and err are
// beginnings, not whole outputs, so wording after them can change freely.
void ProgramTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: loadpanel [--demo] [--port COMn=DEVICE]")
                          << QByteArray();
    // Here the expected text runs to the line end, so nothing may follow the version number on its
    // line.
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("loadpanel " LOADPANEL_VERSION "\n")
                             << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--demo", "--colour"} << 2 << QByteArray()
                                    << QByteArray("loadpanel: unknown option \"--colour\"");
    QTest::newRow("mapping without device")
        << QStringList{"--port", "COM1="} << 2 << QByteArray() << QByteArray("loadpanel: bad --port value");
    QTest::newRow("mapping without name")
        << QStringList{"--port", "/dev/ttyUSB0"} << 2 << QByteArray() << QByteArray("loadpanel: bad --port value");
    QTest::newRow("mapping missing") << QStringList{"--port"} << 2 << QByteArray()
                                     << QByteArray("loadpanel: option --port needs a value");
    // Spelled out over both lines, to pin the list of choices and the hint that follows it.
    QTest::newRow("bad language")
        << QStringList{"--lang", "de"} << 2 << QByteArray()
        << QByteArray("loadpanel: bad --lang value \"de\"; the choices are zh (Chinese, the default) and en (English)\n"
                      "Try 'loadpanel --help'.\n");
    QTest::newRow("language missing") << QStringList{"--demo", "--lang"} << 2 << QByteArray()
                                      << QByteArray("loadpanel: option --lang needs a value; the choices are zh");
    QTest::newRow("stray argument") << QStringList{"COM1"} << 2 << QByteArray()
                                    << QByteArray("loadpanel: unexpected argument");
}

void ProgramTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    // No display at all: had the program tried to open its window, it would have failed another way.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(kProgram, arguments);
    QVERIFY(process.waitForFinished(30000));
    // The exit code means something only after a normal exit, so a crash has to be ruled out
    // first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitStatus);
    const QByteArray stdoutText = process.readAllStandardOutput();
    const QByteArray stderrText = process.readAllStandardError();
    // An empty expected text matches any output, which is why the stream that should be silent
    // gets its own check below.
    QVERIFY2(stdoutText.startsWith(out), stdoutText.constData());
    QVERIFY2(stderrText.startsWith(err), stderrText.constData());
    // Answers go to stdout and complaints to stderr, never both: with status 0 stderr must be
    // empty, with status 2 stdout must be.
    if (exitStatus == 0)
        QVERIFY(stderrText.isEmpty());
    else
        QVERIFY(stdoutText.isEmpty());
}

// An empty "before" means that no com.txt is created; "after" is the whole file, byte for byte.
void ProgramTest::signalClosesWindow_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("SIGTERM keeps COM3 at 19200")
        << int(SIGTERM) << QByteArray("3\r\n19200\r\n") << QByteArray("3\r\n19200\r\n");
    // "abc" holds no number, so it comes back as 0, and the plain line feeds of the old file
    // become CR LF.
    QTest::newRow("SIGINT writes no selection as 0")
        << int(SIGINT) << QByteArray("abc\n4800\n") << QByteArray("0\r\n4800\r\n");
    QTest::newRow("SIGHUP, the terminal closed, keeps COM2 at 4800")
        << int(SIGHUP) << QByteArray("2\r\n4800\r\n") << QByteArray("2\r\n4800\r\n");
    // With no file to read, the close still writes one, holding the defaults COM1 and 9600.
    QTest::newRow("SIGTERM without a file") << int(SIGTERM) << QByteArray() << QByteArray("1\r\n9600\r\n");
}

void ProgramTest::signalClosesWindow() {
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    // A new folder for each row, or the com.txt written by the previous row would be read as this
    // one's start.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString settingsPath = folder.filePath(QStringLiteral("com.txt"));
    // The QFile is closed, and so flushed, at the end of this block, before the program starts and
    // reads it.
    if (!before.isEmpty()) {
        QFile file(settingsPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QProcess process;
    // The signal must wait for the window: the default action of all three signals is to end the
    // process, so one sent too early could kill it before it is ready to handle them.
    QVERIFY(StartWindow(process, folder.path()));
    QVERIFY(::kill(static_cast<pid_t>(process.processId()), signalNumber) == 0);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit); // not killed by the signal
    QCOMPARE(process.exitCode(), 0);
    // Read after the process has ended, when the file has its final contents.
    QFile file(settingsPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
}

void ProgramTest::unwritableSettingsDoNotStopTheClose_data() {
    QTest::addColumn<bool>("fifo");
    // A folder can be neither read nor replaced, even by root; a FIFO must not hold up the start.
    QTest::newRow("a folder named com.txt") << false;
    // Nobody writes to this FIFO, so a plain blocking open for reading would wait for ever.
    QTest::newRow("a FIFO named com.txt") << true;
}

void ProgramTest::unwritableSettingsDoNotStopTheClose() {
    QFETCH(bool, fifo);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString settingsPath = folder.filePath(QStringLiteral("com.txt"));
    if (fifo)
        QVERIFY(::mkfifo(QFile::encodeName(settingsPath).constData(), 0600) == 0);
    else
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("com.txt")));
    QProcess process;
    // A program stuck on the FIFO prints no line, so it fails here after the timeout instead of
    // hanging the test.
    QVERIFY(StartWindow(process, folder.path()));
    QVERIFY(::kill(static_cast<pid_t>(process.processId()), SIGTERM) == 0);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Failing to save is reported but is not an error exit; the status is 0, as after a normal
    // close.
    QCOMPARE(process.exitCode(), 0);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains("loadpanel: could not write com.txt"), err.constData());
}

// This process needs no GUI application, as the window belongs to the child. The .moc include
// below is required because a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"

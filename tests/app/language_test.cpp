// The window's language at start-up: Chinese unless asked, --lang for one run, and the menu's choice kept in the
// program's settings file for the next start.

#include "message_catcher.h"

#include "frmmain.h"
#include "language.h"
#include "message_box.h"
#include "program.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using loadpanel::app::PanelCommandLine;
using loadpanel::app::ParsePanelCommandLine;
using loadpanel::app::Program;
using loadpanel::i18n::Language;

// Each test, and each data row, starts in Chinese with no settings file and an empty current
// folder. The language is judged mainly by the caption of Command3, read through ReadCaption, and
// changed through Choose as the menu would do it.
class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startUp_data();
    void startUp();
    void menuChoiceAppliesAtOnceAndIsKept();
    void choiceThatCannotBeKeptIsSaidAndStillApplies();
    void qtOwnTextsFollowTheLanguage();

private:
    static QString ReadCaption(const Program& program) {
        return program.Window().findChild<QPushButton*>(QStringLiteral("Command3"))->text();
    }
    // The code completes the action's object name, so "en" triggers actionLanguage_en. trigger()
    // runs the connected slots before it returns, unless a connection is queued.
    static void Choose(const Program& program, const char* code) {
        program.Window().findChild<QAction*>(QStringLiteral("actionLanguage_") + QLatin1String(code))->trigger();
    }
    QByteArray SettingsBytes() const;

    QTemporaryDir home_;
    // Made in init() and deleted in cleanup(), so no file passes from one data row to the next,
    // while home_ lasts for the whole run.
    QTemporaryDir* folder_ = nullptr;
    QString previousFolder_;
};

void LanguageTest::initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toLocal8Bit());
    // An English system: it must not switch the window.
    qputenv("LANG", "en_GB.UTF-8");
    qputenv("LANGUAGE", "en_GB:en");
    // The default locale is set as well as the environment, so code that asks QLocale for its
    // default gets English on whatever system runs the test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

void LanguageTest::init() {
    // Set again for each test because choiceThatCannotBeKeptIsSaidAndStillApplies() points it at a
    // plain file. It has to come before the settings path is asked for.
    qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toLocal8Bit());
    QFile::remove(loadpanel::i18n::SettingsFilePath());
    folder_ = new QTemporaryDir;
    QVERIFY(folder_->isValid());
    previousFolder_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path())); // com.txt lives in the current folder
}

void LanguageTest::cleanup() {
    // The language outlives a Program within this process, so a test that ends in English would
    // otherwise hand it to the next one. cleanup() also runs after a failed test.
    loadpanel::i18n::UseLanguage(Language::Chinese);
    // Leave the folder before it is deleted, or the process would be left in a current folder that
    // is gone.
    QDir::setCurrent(previousFolder_);
    delete folder_;
    folder_ = nullptr;
}

QByteArray LanguageTest::SettingsBytes() const {
    QFile file(loadpanel::i18n::SettingsFilePath());
    // The marker keeps a file that cannot be opened apart from one that exists but is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

void LanguageTest::startUp_data() {
    QTest::addColumn<QByteArray>("settings"); // the settings file before the start; empty: none
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("caption"); // Command3's

    QTest::newRow("nothing chosen") << QByteArray() << QStringList{} << QStringLiteral("读 取");
    QTest::newRow("--lang en") << QByteArray() << QStringList{"--lang", "en"} << QStringLiteral("Read");
    QTest::newRow("--lang zh") << QByteArray() << QStringList{"--lang", "zh"} << QStringLiteral("读 取");
    QTest::newRow("menu chose en") << QByteArray("[General]\nlanguage=en\n") << QStringList{} << QStringLiteral("Read");
    QTest::newRow("menu chose zh") << QByteArray("[General]\nlanguage=zh\n") << QStringList{}
                                   << QStringLiteral("读 取");
    // The rows with both a file and an argument use the one-piece spelling --lang=zh; the rows
    // above pass the option and its value as two arguments.
    QTest::newRow("--lang zh over the menu's en")
        << QByteArray("[General]\nlanguage=en\n") << QStringList{"--lang=zh"} << QStringLiteral("读 取");
    QTest::newRow("--lang en over the menu's zh")
        << QByteArray("[General]\nlanguage=zh\n") << QStringList{"--lang=en"} << QStringLiteral("Read");
    QTest::newRow("unknown value in the file")
        << QByteArray("[General]\nlanguage=fr\n") << QStringList{} << QStringLiteral("读 取");
    // The length is passed because the bytes hold a NUL: a QByteArray made from the bare pointer
    // would stop after the first two. The 1 taken off is the literal's own closing NUL.
    static const char garbage[] = "\xff\xfe\x00language\n=\n[[[";
    QTest::newRow("file of garbage") << QByteArray(garbage, sizeof garbage - 1) << QStringList{}
                                     << QStringLiteral("读 取");
}

void LanguageTest::startUp() {
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, arguments);
    QFETCH(QString, caption);
    if (!settings.isEmpty()) {
        // QFile does not create missing folders, so the path to the settings file is made first.
        // The file object closes at the end of this block, before Program reads the settings.
        QVERIFY(QDir().mkpath(QFileInfo(loadpanel::i18n::SettingsFilePath()).path()));
        QFile file(loadpanel::i18n::SettingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    const PanelCommandLine line = ParsePanelCommandLine(arguments);
    QCOMPARE(line.action, PanelCommandLine::Action::Run);
    const std::unique_ptr<Program> program = Program::Create(line, folder_->path());
    QVERIFY(program);
    QCOMPARE(ReadCaption(*program), caption);
    // The expected caption also settles the other checks: "Read" means the English title and
    // actionLanguage_en ticked, anything else the opposite of both.
    const bool english = caption == QLatin1String("Read");
    QCOMPARE(program->Window().windowTitle().startsWith(QStringLiteral("DC Load 30W")), english);
    QCOMPARE(program->Window().findChild<QAction*>(QStringLiteral("actionLanguage_en"))->isChecked(), english);
    QCOMPARE(program->Window().findChild<QAction*>(QStringLiteral("actionLanguage_zh"))->isChecked(), !english);
    // Only the menu writes the file.
    QCOMPARE(SettingsBytes(), settings.isEmpty() ? QByteArray("(no file)") : settings);
    QVERIFY(program->Window().close());
}

void LanguageTest::menuChoiceAppliesAtOnceAndIsKept() {
    {
        // The inner block destroys this program before the next one is created, so that two
        // windows never exist together.
        const std::unique_ptr<Program> program = Program::Create(PanelCommandLine{}, folder_->path());
        QVERIFY(program);
        program->Show();
        const QString chineseTitle = program->Window().windowTitle();
        Choose(*program, "en");
        // The caption may change only after events have been handled, so this check runs the event
        // loop until it matches or times out.
        QTRY_COMPARE(ReadCaption(*program), QStringLiteral("Read"));
        QCOMPARE(program->Window().windowTitle(), QStringLiteral("DC Load 30W") + QString(48, QLatin1Char(' ')));
        QVERIFY(SettingsBytes().contains("language=en"));
        // And back: the Chinese captions exactly as they were.
        Choose(*program, "zh");
        QTRY_COMPARE(ReadCaption(*program), QStringLiteral("读 取"));
        QCOMPARE(program->Window().windowTitle(), chineseTitle);
        QVERIFY(SettingsBytes().contains("language=zh"));
        // English is chosen last because it differs from the default: a choice that was lost would
        // show up as a Chinese caption at the next start.
        Choose(*program, "en");
        QVERIFY(program->Window().close());
    }
    // Without this the English left over from the first program could satisfy the check below even
    // if the settings file were not read.
    loadpanel::i18n::UseLanguage(Language::Chinese); // as a new process starts
    const std::unique_ptr<Program> next = Program::Create(PanelCommandLine{}, folder_->path());
    QCOMPARE(ReadCaption(*next), QStringLiteral("Read"));
    QVERIFY(next->Window().close());
}

void LanguageTest::choiceThatCannotBeKeptIsSaidAndStillApplies() {
    // The settings folder's place is taken by a file.
    QFile blocker(home_.filePath(QStringLiteral("blocked")));
    // Opening for writing creates the file. No folder can be made beneath a plain file, whatever
    // rights the user has, so saving is bound to fail.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", blocker.fileName().toLocal8Bit());
    const std::unique_ptr<Program> program = Program::Create(PanelCommandLine{}, folder_->path());
    QVERIFY(program);
    program->Show();
    // Has to exist before the choice: the text is compared straight after trigger() returns, with
    // no event loop run by the test in between.
    MessageCatcher catcher;
    Choose(*program, "en");
    QCOMPARE(catcher.Texts(), QStringList{QStringLiteral("无法保存设置：\n") + loadpanel::i18n::SettingsFilePath()});
    QTRY_COMPARE(ReadCaption(*program), QStringLiteral("Read"));
    QVERIFY(program->Window().close());
}

namespace {

// The buttons of a message box as the window shows it, closed at once.
QStringList MessageBoxButtons(QWidget& window) {
    QStringList texts;
    // Queued before ShowMessage blocks, so it fires inside the box's own event loop. done(0) ends
    // that loop and ShowMessage returns, which keeps the captured texts alive for as long as the
    // timer needs it.
    QTimer::singleShot(0, &window, [&texts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            for (const QAbstractButton* button : box->buttons()) {
                texts << button->text();
            }
            box->done(0);
        }
    });
    loadpanel::console::ShowMessage(&window, QStringLiteral("x"));
    return texts;
}

// The box is never shown; its captions come from Qt's translations at the moment it is built.
// Asking for each button by role gives a fixed order, whatever layout the platform uses.
QStringList StandardButtons() {
    const QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    return {buttons.button(QDialogButtonBox::Ok)->text(), buttons.button(QDialogButtonBox::Cancel)->text(),
            buttons.button(QDialogButtonBox::Save)->text()};
}

} // namespace

void LanguageTest::qtOwnTextsFollowTheLanguage() {
    QVERIFY2(QFile::exists(loadpanel::i18n::QtTranslationsFolder() + QStringLiteral("/qtbase_zh_CN.qm")),
             "Qt's own Chinese texts are missing: install qt6-translations-l10n (scripts/deps.sh)");
    const QStringList chinese{QStringLiteral("确定"), QStringLiteral("取消"), QStringLiteral("保存")};
    const QStringList english{QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("Save")};
    const std::unique_ptr<Program> program = Program::Create(PanelCommandLine{}, folder_->path());
    QVERIFY(program);
    program->Show();
    // Chinese on an English system: Qt's texts are Chinese too, and a message box keeps its one button.
    QVERIFY(loadpanel::i18n::QtTextsTranslated());
    QCOMPARE(StandardButtons(), chinese);
    QCOMPARE(MessageBoxButtons(program->Window()), QStringList{QStringLiteral("确定")});
    Choose(*program, "en");
    // No waiting is needed here: the buttons are built anew after the choice, so they depend only
    // on the translation in force when trigger() returns.
    QCOMPARE(StandardButtons(), english);
    QCOMPARE(MessageBoxButtons(program->Window()), QStringList{QStringLiteral("OK")});
    Choose(*program, "zh");
    QCOMPARE(StandardButtons(), chinese);
    QVERIFY(program->Window().close());
}

// The class with Q_OBJECT sits in this source file, so the moc output has to be included below it.
QTEST_MAIN(LanguageTest)
#include "language_test.moc"

// The window in English: its captions and messages, the Chinese ones gone, and every caption fitting its
// control in both languages.
#include "broker_link.h"
#include "capacity_indicator.h"
#include "capacity_summary_dialog.h"
#include "capacity_view.h"
#include "chart_windows.h"
#include "language.h"
#include "registers.h"
#include "window_fixture.h"

#include <QAction>
#include <QChartView>
#include <QGroupBox>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>

#include <functional>

using loadpanel::console::frmmain;
using loadpanel::i18n::Language;

// Lets Language be stored in a QVariant, which addColumn<Language>() and QFETCH rely on. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(loadpanel::i18n::Language)

namespace {

// An upper limit in milliseconds for waits that end as soon as their condition holds, so a passing
// test does not spend it.
constexpr int kTimeoutMs = 5000;

// What of `root`'s labels, buttons and frame captions does not fit its control, one line each.
QStringList Unfit(const QWidget& root) {
    // Measures each text with its widget's own font and compares it with the room the widget has.
    // All misfits are collected before returning, so one failed run names every caption that needs
    // work. An empty list means that everything fits.
    QStringList unfit;
    // Text that needs exactly the room it has still fits; only a larger need is reported.
    const auto check = [&unfit](const QWidget* widget, const QString& text, int need, int have) {
        if (need > have) {
            unfit << QStringLiteral("%1 \"%2\": %3 px wide in %4").arg(widget->objectName(), text).arg(need).arg(have);
        }
    };
    // isVisibleTo() asks whether the label would show if root were shown, so the result does not
    // depend on root being on screen. Empty and hidden labels are skipped, as they have no text
    // that could be cut off.
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(&root)) {
            continue;
        }
        const QFontMetrics metrics(label->font());
        const QRect room = label->contentsRect();
        check(label, label->text(), metrics.horizontalAdvance(label->text()), room.width());
        // The height is that of the drawn shapes, not the full line height of the font. A label
        // lower than a whole text line passes as long as the glyphs themselves fit.
        check(label, label->text() + QStringLiteral(" (height)"), metrics.tightBoundingRect(label->text()).height(),
              room.height());
    }
    for (const QPushButton* button : root.findChildren<QPushButton*>()) {
        const QFontMetrics metrics(button->font());
        // The style draws a margin and a frame on both sides, hence the factor 2. With a margin of
        // 6 and a frame of 2, for example, a text 60 px wide needs 60 + 16 = 76 px of button.
        const int margins = 2 * (button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                                 button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
        check(button, button->text(), metrics.horizontalAdvance(button->text()) + margins, button->width());
        check(button, button->text() + QStringLiteral(" (height)"), metrics.tightBoundingRect(button->text()).height(),
              button->height());
    }
    for (const QGroupBox* frame : root.findChildren<QGroupBox*>()) {
        QFont bold = frame->font();
        const QFontMetrics metrics(bold);
        // The title starts one frame indent in and must end before the frame does.
        const int indent = 2 * frame->style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, frame);
        // Only the width is checked here: the title sits in the frame's top edge and has no height
        // of its own to compare with.
        check(frame, frame->title(), metrics.horizontalAdvance(frame->title()) + indent, frame->width());
    }
    return unfit;
}

// Matches a character of the Han script anywhere in the text. Full-width punctuation alone does
// not count, so a lone ！ is not reported. The expression is static, so it is built once for the
// many texts checked.
bool HasChinese(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// Every text the window shows, with where it is.
QStringList ShownTexts(const frmmain& window) {
    // Each text gets the name of its widget in front, so that a failed comparison tells where a
    // leftover text sits.
    QStringList texts{QStringLiteral("title: ") + window.windowTitle()};
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        texts << label->objectName() + QStringLiteral(": ") + label->text();
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        texts << button->objectName() + QStringLiteral(": ") + button->text();
    }
    for (const QGroupBox* frame : window.findChildren<QGroupBox*>()) {
        texts << frame->objectName() + QStringLiteral(": ") + frame->title();
    }
    for (const QComboBox* list : window.findChildren<QComboBox*>()) {
        texts << list->objectName() + QStringLiteral(": ") + list->currentText();
        // The closed list shows only its current entry, so the others are read one by one; an
        // untranslated entry would otherwise go unnoticed until the list is opened.
        for (int i = 0; i < list->count(); ++i) {
            texts << list->objectName() + QStringLiteral(" item: ") + list->itemText(i);
        }
    }
    // findChildren() searches all levels, so the inner line edits of editable combo boxes are
    // included as well.
    for (const QLineEdit* box : window.findChildren<QLineEdit*>()) {
        texts << box->objectName() + QStringLiteral(": ") + box->text();
    }
    for (const QAction* action : window.findChildren<QAction*>()) {
        texts << QStringLiteral("action: ") + action->text();
    }
    for (const QMenu* menu : window.findChildren<QMenu*>()) {
        texts << QStringLiteral("menu: ") + menu->title();
    }
    return texts;
}

QStringList ChineseShown(const frmmain& window) {
    QStringList chinese;
    for (const QString& text : ShownTexts(window)) {
        // The exemption compares the whole string with its prefix, so the same word on a button or
        // label would still be reported.
        if (HasChinese(text) && text != QStringLiteral("action: 中文")) { // the language is named in itself
            chinese << text;
        }
    }
    return chinese;
}

} // namespace

// This is a macro because QVERIFY2 returns from the function it stands in: in a helper function it
// would end only the helper, and the test would go on. The do-while makes it act as a single
// statement. Its argument is a widget, and the failure text lists every misfit on a line of its
// own.
#define EXPECT_FITS(window)                                                                                            \
    do {                                                                                                               \
        const QStringList unfit = Unfit(window);                                                                       \
        QVERIFY2(unfit.isEmpty(), qPrintable(unfit.join(QLatin1Char('\n'))));                                          \
    } while (false)

// The language is one setting for the whole program, so init() and cleanup() set it around every
// test and every data row. Cleanup also runs after a failed check, so a test that stops halfway in
// another language does not affect the next. The _data slots run before init(), so their rows must
// not depend on the current language.
class TestConsoleEnglish : public QObject {
    Q_OBJECT

private slots:
    void init() { loadpanel::i18n::UseLanguage(Language::English); }
    void cleanup() { loadpanel::i18n::UseLanguage(Language::Chinese); }
    void captions_data();
    void captions();
    void labels();
    void parityItemsAndTheLetterTheyGive();
    void messages_data();
    void messages();
    void captionsThatFollowTheState();
    void textsThatFollowTheState_data();
    void textsThatFollowTheState();
    void captionsFit_data();
    void captionsFit();
    void testIndicatorFits_data();
    void testIndicatorFits();
};

void TestConsoleEnglish::captions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    const std::pair<const char*, const char*> controls[] = {
        {"Frame1", " Serial Port "}, {"Frame3", " Presets "}, {"Frame7", " Readings "}, {"Frame2", " Module Address "},
        {"Command1", "Open Port"},   {"Command2", "Set"},     {"Command3", "Read"},     {"Command4", "Clear Data"},
        {"Command5", "OFF"},         {"Command6", "Record"},  {"Command_OK1", "Apply"}, {"Command_OK3", "Poll"},
    };
    // The control's name doubles as the row name, so a failure points straight to the control.
    for (const auto& [name, caption] : controls) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption);
    }
}

void TestConsoleEnglish::captions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    WindowFixture f;
    QWidget* control = f.Window().findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), caption);
        // The accessible name is compared only where one is set; an empty one falls back to the
        // button's text, which makes the check pass.
        QCOMPARE(button->accessibleName().isEmpty() ? button->text() : button->accessibleName(), caption);
    } else {
        QCOMPARE(qobject_cast<QGroupBox*>(control)->title(), caption);
    }
}

void TestConsoleEnglish::labels() {
    WindowFixture f;
    // The title ends in 48 spaces, which belong to the text and have to be kept in the
    // translation.
    QCOMPARE(f.Window().windowTitle(), QStringLiteral("DC Load 30W") + QString(48, QLatin1Char(' ')));
    QStringList captions;
    for (const QLabel* label : f.Window().findChildren<QLabel*>()) {
        if (label->objectName().isEmpty()) { // the captions; the displays have names
            captions << label->text();
        }
    }
    // The order in which findChildren() returns labels follows the widget tree and says nothing
    // about the layout. Sorting both lists makes the comparison independent of it, while a
    // missing, extra or doubled caption still shows.
    captions.sort();
    QStringList expected{"Port",
                         "Baud",
                         "Parity",
                         "Data bits",
                         "Stop bits",
                         "Slave ID",
                         "Current (0.001-5A):",
                         "Cut-off  (1.5-30V):",
                         "Power limit  (1-30W):",
                         "Module baud",
                         "Current:",
                         "Voltage:",
                         "Power:",
                         "Temp.:",
                         "Resist.:",
                         "Capacity:",
                         "Address:",
                         "POWER STA:",
                         "Send:",
                         "Mess:",
                         "Rece:"};
    expected.sort();
    QCOMPARE(captions, expected);
    const QMenu* language = f.Window().findChild<QMenu*>(QStringLiteral("MenuLanguage"));
    QCOMPARE(language->title(), QStringLiteral("Language"));
    // Object names stay the same in every language, even one with Chinese characters in it, so
    // lookups work while the title changes.
    QCOMPARE(f.Window().findChild<QMenu*>(QStringLiteral("Menu文件"))->title(), QStringLiteral("File"));
    QVERIFY(f.Window().findChild<QAction*>(QStringLiteral("actionLanguage_en"))->isChecked());
    QCOMPARE(ChineseShown(f.Window()), QStringList());
}

void TestConsoleEnglish::parityItemsAndTheLetterTheyGive() {
    WindowFixture f;
    QComboBox* parity = f.Combo("Combo3");
    QCOMPARE(parity->count(), 3);
    QCOMPARE((QStringList{parity->itemText(0), parity->itemText(1), parity->itemText(2)}),
             (QStringList{"None", "Odd", "Even"}));
    QCOMPARE(parity->currentText(), QStringLiteral("None"));
    f.Click("Command1");
    QCOMPARE(f.Button("Command1")->text(), QStringLiteral("Close Port"));
    // The port needs the letter N whatever the entry is called. Had the letter been taken from the
    // shown text without regard to language, another language would give other settings.
    QCOMPARE(f.Window().Session().Port().CommSettings, QStringLiteral("9600,N,8,1"));
}

// The first column is a key that messages() turns into clicks. An empty message or status means
// that the row does not check it, not that it must be empty.
void TestConsoleEnglish::messages_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message"); // in a box; empty: none
    QTest::addColumn<QString>("status");  // Message_Show afterwards
    QTest::newRow("read with the port closed") << "read closed"
                                               << "Open the port first!" << QString();
    QTest::newRow("a port that does not exist") << "open COM2"
                                                << "No such port!" << QString();
    QTest::newRow("a good reply") << "read" << QString() << "Reply OK!";
    QTest::newRow("no reply") << "read, no reply" << QString() << "Reply error!";
    QTest::newRow("a preset without a digit") << "set ."
                                              << "Bad parameter!" << QString();
    QTest::newRow("polling without a Slave ID") << "poll, no slave"
                                                << "Module address not set!" << QString();
}

void TestConsoleEnglish::messages() {
    QFETCH(QString, what);
    QFETCH(QString, message);
    QFETCH(QString, status);
    WindowFixture f;
    // Two rows need the port closed at the start: one reads without a port, the other tries to
    // open a missing one. All the others open it here.
    if (what != QLatin1String("read closed") && what != QLatin1String("open COM2")) {
        f.Click("Command1");
        QCOMPARE(f.Button("Command1")->text(), QStringLiteral("Close Port"));
    }
    if (what == QLatin1String("read closed") || what == QLatin1String("read")) {
        f.Click("Command3");
    } else if (what == QLatin1String("open COM2")) {
        f.Combo("Combo1")->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user. The test emits it by hand so that the window reacts as to a real choice.
        f.Combo("Combo1")->activated(1);
        f.Click("Command1");
    } else if (what == QLatin1String("read, no reply")) {
        loadpanel::sim::Faults faults;
        faults.noReply = true;
        f.Sim().SetFaults(faults);
        f.Click("Command3");
    } else if (what == QLatin1String("set .")) {
        // A point alone holds no digit, so it is refused. An empty box would not do here, as it is
        // replaced by its default.
        f.Box("Text3")->setText(QStringLiteral("."));
        f.Click("Command2");
    } else if (what == QLatin1String("poll, no slave")) {
        f.Combo("Combo_Addr_2")->setEditText(QString());
        f.Click("Command_OK3");
    }
    if (!message.isEmpty()) {
        // The message need not come from the click itself, as with polling, where it may follow
        // later; hence the wait before the exact comparison.
        QVERIFY(QTest::qWaitFor([&] { return !f.Messages().Texts().isEmpty(); }, kTimeoutMs));
        QCOMPARE(f.Messages().Texts(), QStringList{message});
    }
    if (!status.isEmpty()) {
        QVERIFY2(f.WaitForStatus(status, kTimeoutMs), qPrintable(f.Status()));
    }
    QCOMPARE(ChineseShown(f.Window()), QStringList());
}

void TestConsoleEnglish::captionsThatFollowTheState() {
    WindowFixture f;
    f.Click("Command1");
    QCOMPARE(f.Button("Command1")->text(), QStringLiteral("Close Port"));
    f.Click("Command_OK3");
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("Stop"));
    // Command6 has three captions: Record at rest, Logging while records are taken during the
    // poll, and Save once the poll has stopped with a log waiting. The order of clicks here leads
    // through all three.
    f.Click("Command6");
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("Logging"));
    QVERIFY(f.WaitForStatus(QStringLiteral("Reply OK!"), kTimeoutMs));
    EXPECT_FITS(f.Window());
    f.Click("Command_OK3");
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("Poll"));
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("Save"));
    QCOMPARE(ChineseShown(f.Window()), QStringList());

    // A change of language shows every caption again, the ones that follow the state included.
    loadpanel::i18n::UseLanguage(Language::Chinese);
    // The captions change when the posted LanguageChange event is handled, so the first comparison
    // has to let the event loop run. The ones after it can compare directly.
    QTRY_COMPARE(f.Button("Command6")->text(), QStringLiteral("保 存"));
    QCOMPARE(f.Button("Command1")->text(), QStringLiteral("关闭串口"));
    QCOMPARE(f.Button("Command3")->text(), QStringLiteral("读 取"));
    QCOMPARE(f.Combo("Combo3")->currentText(), QStringLiteral("无校验"));
    QCOMPARE(f.Find<QGroupBox>("Frame2")->title(), QStringLiteral(" 模块地址更改 "));
    loadpanel::i18n::UseLanguage(Language::English);
    QTRY_COMPARE(f.Button("Command6")->text(), QStringLiteral("Save"));
    QCOMPARE(f.Combo("Combo3")->currentText(), QStringLiteral("None"));
}

void TestConsoleEnglish::textsThatFollowTheState_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    QTest::newRow("status after a good reply") << "read"
                                               << "通讯数据正常！"
                                               << "Reply OK!";
    QTest::newRow("status after no reply") << "read, no reply"
                                           << "通讯数据错误！"
                                           << "Reply error!";
    // The refused set empties the status that the read had shown. Both columns are empty, as a
    // change of language must not bring the old text back.
    QTest::newRow("status emptied by a refused set") << "read, then set ." << QString() << QString();
    // Output value 2 is neither on nor off and shows as OFF. The caption is the same in both
    // languages, so this row checks that a change of language does not alter it.
    QTest::newRow("output read as neither on nor off") << "read output 2"
                                                       << "OFF"
                                                       << "OFF";
    QTest::newRow("broker status") << "broker"
                                   << "未连接"
                                   << "Not connected";
    QTest::newRow("test indicator") << "test starting"
                                    << "测试准备中…"
                                    << "Preparing the test…";
    QTest::newRow("summary of a test") << "summary"
                                       << "容量测试结果 电池 打开报告"
                                       << "Capacity test result Battery Open report";
    // Six texts joined by a bar: window title, first tab, zoom action, first series of the time
    // chart, its horizontal axis and first series of the curve chart. Time appears twice in
    // English, once for the tab and once for the axis.
    QTest::newRow("chart window") << "chart"
                                  << "曲线|时间曲线|复位缩放|电压 (V)|时间|放电曲线"
                                  << "Chart|Time|Reset zoom|Voltage (V)|Time|Discharge curve";
}

// A change of language shows at once, without waiting for the next reply or tick, every text that follows the
// state in the new language.
void TestConsoleEnglish::textsThatFollowTheState() {
    QFETCH(QString, what);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    // init() has chosen English, but this test starts in Chinese, and it has to do so before the
    // window is built.
    loadpanel::i18n::UseLanguage(Language::Chinese);
    WindowFixture f;
    QVERIFY(f.OpenPort());
    // Each state below leaves behind a function that fetches its text anew, so the same check can
    // run after every change of language. The status is the default; rows that look elsewhere
    // replace it.
    std::function<QString()> shown = [&f] { return f.Status(); };
    if (what == QLatin1String("read, no reply")) {
        loadpanel::sim::Faults faults;
        faults.noReply = true;
        f.Sim().SetFaults(faults);
    } else if (what == QLatin1String("read output 2")) {
        f.Sim().SetRegister(loadpanel::protocol::RegOutput, 2);
        shown = [&f] { return f.Button("Command5")->text(); };
    }
    // Four rows begin with "read" and share this one exchange. Faults and the odd output value are
    // set above, since they must be in place before the request is sent.
    if (what.startsWith(QLatin1String("read"))) {
        QVERIFY(!f.ReadOnce().isEmpty());
    }
    if (what == QLatin1String("read, then set .")) {
        f.Box("Text3")->setText(QStringLiteral("."));
        f.Click("Command2");
        QCOMPARE(f.Messages().Texts(), QStringList{QStringLiteral("参数设置错误！")});
    } else if (what == QLatin1String("broker")) {
        shown = [&f] { return f.Window().Broker().StatusText(); };
    } else if (what == QLatin1String("test starting")) {
        loadpanel::console::CapacityView& tests = f.Window().CapacityRuns();
        tests.Controller().Start(loadpanel::capacity::CapacitySettings());
        shown = [&tests] { return tests.Indicator()->text(); };
    } else if (what == QLatin1String("summary")) {
        loadpanel::capacity::Summary summary;
        summary.settings.label = "cell";
        // The dialog belongs to the window given as its parent, so it lives as long as the fixture
        // and the pointer kept by the lambda stays valid.
        auto* dialog = new loadpanel::console::CapacitySummaryDialog(summary, QStringLiteral("cell.report.pdf"),
                                                                     QString(), &f.Window());
        dialog->show();
        shown = [dialog] {
            // The first row's caption is the label that names its value.
            const QWidget* value = dialog->findChild<QLabel*>(QStringLiteral("SummaryValue_0"));
            // The caption has no name to look up, but its buddy is the value's label. Every label
            // is visited and only the matching one adds text; the others add an empty string.
            QString caption;
            for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                caption += label->buddy() == value ? label->text() : QString();
            }
            return QStringList{dialog->windowTitle(), caption,
                               dialog->findChild<QPushButton*>(QStringLiteral("SummaryOpenReport"))->text()}
                .join(QLatin1Char(' '));
        };
    } else if (what == QLatin1String("chart")) {
        QWidget* chart = f.Window().Charts().ShowLive();
        QVERIFY(chart != nullptr);
        shown = [chart] {
            const QChart* time = chart->findChild<QChartView*>(QStringLiteral("TimeChartView"))->chart();
            const QChart* curve = chart->findChild<QChartView*>(QStringLiteral("CurveChartView"))->chart();
            return QStringList{chart->windowTitle(),
                               chart->findChild<QTabWidget*>()->tabText(0),
                               chart->findChild<QAction*>(QStringLiteral("ResetZoom"))->text(),
                               time->series().first()->name(),
                               time->axes(Qt::Horizontal).first()->titleText(),
                               curve->series().first()->name()}
                .join(QLatin1Char('|'));
        };
    }
    // Confirms the starting text, so the loop below cannot pass on a state that was never reached.
    QCOMPARE(shown(), chinese);

    // Only the change of language is let through, so nothing else can have shown the text again.
    for (const auto& [language, expected] :
         {std::pair{Language::English, english}, std::pair{Language::Chinese, chinese}}) {
        loadpanel::i18n::UseLanguage(language);
        // Delivers only the waiting LanguageChange events, to all objects. Timers and replies are
        // not handled, as they would be in a wait that runs the event loop. Going to English and
        // back also shows that the text is translated again each time, not just replaced once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCOMPARE(shown(), expected);
    }
}

void TestConsoleEnglish::captionsFit_data() {
    QTest::addColumn<Language>("language");
    QTest::newRow("Chinese") << Language::Chinese;
    QTest::newRow("English") << Language::English;
}

void TestConsoleEnglish::captionsFit() {
    QFETCH(Language, language);
    loadpanel::i18n::UseLanguage(language);
    WindowFixture f;
    // Checks the captions at rest first; the clicks below bring up others, which may be longer.
    EXPECT_FITS(f.Window());
    // The captions of the other states: port open, polling, recording, then a log waiting to be saved.
    f.Click("Command1");
    f.Click("Command5");
    f.Click("Command_OK3");
    f.Click("Command6");
    QVERIFY(QTest::qWaitFor([&] { return f.Button("Command5")->text() == QLatin1String("ON"); }, kTimeoutMs));
    EXPECT_FITS(f.Window());
    // Stopping the poll changes two captions at once: the poll button goes back to its first text
    // and Command6 offers to save the log.
    f.Click("Command_OK3");
    EXPECT_FITS(f.Window());
    QVERIFY(f.Messages().Texts().isEmpty());
}

// The form column is an index into the list of texts, ordered from longest to shortest. The wide
// rows expect index 0; the narrow ones expect the form that the bar has just been sized for.
void TestConsoleEnglish::testIndicatorFits_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<int>("form");    // the one that fits: 0 the full text, 1 without the rule, 2 the time alone
    QTest::addColumn<bool>("narrow"); // the bar a little wider than the menu titles and that form
    QTest::newRow("Chinese") << Language::Chinese << 0 << false;
    QTest::newRow("English") << Language::English << 0 << false;
    QTest::newRow("Chinese, narrow") << Language::Chinese << 1 << true;
    QTest::newRow("English, narrow") << Language::English << 1 << true;
    QTest::newRow("Chinese, narrower") << Language::Chinese << 2 << true;
    QTest::newRow("English, narrower") << Language::English << 2 << true;
}

void TestConsoleEnglish::testIndicatorFits() {
    QFETCH(Language, language);
    QFETCH(int, form);
    QFETCH(bool, narrow);
    loadpanel::i18n::UseLanguage(language);
    WindowFixture f;
    auto* bar = f.Find<QMenuBar>("MenuBar");
    auto* indicator = f.Window().CapacityRuns().Indicator();
    // The lookup has to name the context the view's own texts are stored under. A wrong context
    // would give back the Chinese source text, and the English rows would then measure the wrong
    // words.
    const auto tr = [](const char* source) {
        return QCoreApplication::translate("loadpanel::console::CapacityView", source);
    };
    // A long rule's text, as a test near its end shows it.
    const QString running = tr("测试中 ") + QStringLiteral("10:00:18");
    const QString rule = language == Language::English ? QStringLiteral("Temperature ≥ 75 ℃ (100 %)")
                                                       : QStringLiteral("温度 ≥ 75 ℃ (100 %)");
    // Three forms, longest first: time with two rules, time with the percentage, time alone. Both
    // rule slots hold the same long text, to take up as much room as possible.
    const QStringList forms{running + QStringLiteral(" · ") + rule + QStringLiteral(" · ") + rule,
                            running + QStringLiteral(" (100 %)"), running};
    const QFontMetrics metrics(indicator->font());
    if (narrow) {
        // The bar gets room for the menu titles, the wanted form and 30 px to spare. Form 1 adds "
        // (100 %)" to form 2, so a bar sized for form 2 must be too narrow for form 1.
        const int titlesEnd = bar->actionGeometry(bar->actions().last()).right();
        bar->resize(titlesEnd + metrics.horizontalAdvance(forms[form]) + 30, bar->height());
    }
    // First the short text of a test being prepared, then the long one: the corner must grow with it.
    indicator->ShowForms({tr("测试准备中…")});
    indicator->ShowForms(forms);
    QVERIFY(indicator->isVisible());
    QCOMPARE(indicator->text(), forms[form]);
    // The tool tip carries the longest form whichever one is shown, so what was left out for lack
    // of room can still be read.
    QCOMPARE(indicator->toolTip(), forms[0]);
    QVERIFY2(metrics.horizontalAdvance(indicator->text()) <= indicator->contentsRect().width(),
             qPrintable(QStringLiteral("%1 px in %2")
                            .arg(metrics.horizontalAdvance(indicator->text()))
                            .arg(indicator->contentsRect().width())));
    QVERIFY(metrics.tightBoundingRect(indicator->text()).height() <= indicator->contentsRect().height());
    // Inside the bar, right of the last menu title, which keeps its room.
    QVERIFY(indicator->geometry().right() < bar->width());
    const QList<QAction*> titles = bar->actions();
    QVERIFY(bar->actionGeometry(titles.last()).right() < indicator->geometry().left());
    // A title without room in the bar has an empty rectangle. Its right edge would be -1, which
    // passes the comparison above, so emptiness is checked separately.
    QVERIFY(!bar->actionGeometry(titles.last()).isEmpty());
    // The rest of the window is measured too, since the bar was resized and the indicator is
    // itself one of the widgets in it.
    EXPECT_FITS(f.Window());
}

QTEST_MAIN(TestConsoleEnglish)
#include "tst_console_english.moc"

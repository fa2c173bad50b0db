// The window itself: controls and their names, start-up contents, the preset key filter and the guide link.
#include "link_label.h"
#include "registers.h"
#include "window_fixture.h"

#include <QAction>
#include <QDesktopServices>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

using namespace loadpanel::console;

using loadpanel::protocol::RegSetCurrent;
using loadpanel::protocol::RegSetPower;
using loadpanel::protocol::RegSetVoltage;

// Stands in for the desktop's handler of the guide address.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Addresses in the order they were opened, repeats included, so a click that opened the guide
    // twice would not compare equal to a one-entry list.
    QList<QUrl> urls;

public slots:
    // QDesktopServices finds this by its name, "open", and calls it with the address. It has to
    // stay a slot taking one QUrl.
    void open(const QUrl& url) { urls << url; }
};

// Every test builds its own WindowFixture, and a data-driven test builds one per row, so no window
// state carries over. The URL handler set in the guide link test is global to the process and has
// to be taken back there.
class TestConsoleWindow : public QObject {
    Q_OBJECT

private slots:
    void windowFrame();
    // Qt Test pairs this with controlsByName through the _data suffix and runs the test once for
    // each row it adds.
    void controlsByName_data();
    void controlsByName();
    void startUpContents();
    void startUpWithoutUsablePort_data();
    void startUpWithoutUsablePort();
    void presetKeyFilter();
    void presetsFromTheModuleShownInFull();
    void guideLinkOpensItsAddress();
    void guideLinkShowsAShortAddress_data();
    void guideLinkShowsAShortAddress();
    void guideLinkWithoutHandlerSaysWhereToGo();
    void closeAnnouncesItself();
    void menusInTheirOrder();
    void quitClosesTheWindow();
};

void TestConsoleWindow::windowFrame() {
    WindowFixture f;
    frmmain& w = f.Window();
    // The 48 trailing spaces are part of the title, so the comparison fails if they are trimmed.
    QCOMPARE(w.windowTitle(), QStringLiteral("电子负载 30W") + QString(48, QLatin1Char(' ')));
    // Panel sizes are given for 96 dots per inch and rounded after scaling. At 120 the scale is
    // 1.25, so 866 by 410 becomes 1083 by 513.
    const double scale = w.logicalDpiX() / 96.0;
    // The panel keeps its size under the one menu bar, which spans the window.
    auto* panel = f.Find<QWidget>("ClientArea");
    const QList<QMenuBar*> bars = w.findChildren<QMenuBar*>();
    QCOMPARE(bars.size(), 1);
    QCOMPARE(panel->size(), QSize(qRound(866 * scale), qRound(410 * scale)));
    QCOMPARE(bars[0]->geometry(), QRect(0, 0, panel->width(), panel->y()));
    // Under the panel, the save line spans the window too; the window is the three, and no more.
    auto* line = f.Find<QStatusBar>("StatusBar");
    // The line's height is not fixed here, so it is compared with itself. The check for a height
    // above zero then makes sure the line takes up room at all.
    QCOMPARE(line->geometry(), QRect(0, panel->y() + panel->height(), panel->width(), line->height()));
    QVERIFY(line->height() > 0);
    QCOMPARE(w.size(), QSize(panel->width(), panel->y() + panel->height() + line->height()));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.palette().color(QPalette::Window), QColor(255, 255, 255));
    QCOMPARE(f.Find<QGroupBox>("Frame1")->geometry(), QRect(8, 8, 161, 321));
    // This looks at the families the font asks for, so it does not depend on which fonts are
    // installed.
    QVERIFY(f.Find<QGroupBox>("Frame1")->font().families().contains(QStringLiteral("Noto Serif CJK SC")));
}

void TestConsoleWindow::controlsByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // button or frame caption; empty: only the name is checked
    const std::pair<const char*, const char*> controls[] = {
        {"Frame1", " 通讯设置 "},
        {"Frame3", " 预设值 "},
        {"Frame7", " 测量值 "},
        {"Frame2", " 模块地址更改 "},
        {"Command1", "打开串口"},
        {"Command2", "设 置"},
        {"Command3", "读 取"},
        {"Command4", "数据清零"},
        {"Command5", "OFF"},
        {"Command6", "记 录"},
        {"Command_OK1", "修 改"},
        {"Command_OK3", "采 集"},
        {"Combo1", ""},
        {"Combo2", ""},
        {"Combo3", ""},
        {"Combo4", ""},
        {"Combo5", ""},
        {"Combo6", ""},
        {"Combo_Addr_0", ""},
        {"Combo_Addr_2", ""},
        {"Text1_0", ""},
        {"Text2", ""},
        {"Text3", ""},
        {"Text4", ""},
        {"Text5", ""},
        {"Message_Show", ""},
        {"AI_SHOW_0", ""},
        {"AI_SHOW_1", ""},
        {"AI_SHOW_2", ""},
        {"AI_SHOW_3", ""},
        {"AI_SHOW_4", ""},
        {"AI_SHOW_5", ""},
        {"AI_SHOW_7", ""},
        {"Label17_0", ""},
        {"Label17_1", ""},
        {"Label17_2", ""},
        {"Label17_3", ""},
        {"Label17_4", ""},
        {"Label20", ""},
        {"Label15_0", ""},
        {"Label9", ""},
        {"Shape1", ""},
    };
    for (const auto& [name, caption] : controls) {
        // Captions hold Chinese text and need decoding as UTF-8; the object names are plain ASCII.
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption);
    }
}

void TestConsoleWindow::controlsByName() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    WindowFixture f;
    const QList<QWidget*> found = f.Window().findChildren<QWidget*>(name);
    // Exactly one match matters, because the tests look controls up by name and a second widget
    // with the same name would make that lookup ambiguous.
    QCOMPARE(found.size(), 1);
    // The caption is compared for push buttons and group boxes only. A new button row therefore
    // needs its real caption: left empty, it would be compared with an empty text and fail.
    if (auto* button = qobject_cast<QPushButton*>(found[0])) {
        QCOMPARE(button->text(), caption);
    } else if (auto* frame = qobject_cast<QGroupBox*>(found[0])) {
        QCOMPARE(frame->title(), caption);
    }
    // The numbering jumps from AI_SHOW_5 to AI_SHOW_7, and no widget may fill the gap.
    QVERIFY(f.Window().findChildren<QWidget*>(QStringLiteral("AI_SHOW_6")).isEmpty());
}

void TestConsoleWindow::startUpContents() {
    WindowFixture f;
    frmmain& w = f.Window();
    w.StartUp(QStringLiteral("3"), 3, QStringLiteral("19200"), QStringLiteral("/opt/panel"));
    // The list starts at COM1, so a port sits at its number less one: port 3 is index 2, and index
    // 8 further down is COM9.
    QCOMPARE(f.Combo("Combo1")->currentIndex(), 2);
    QCOMPARE(f.Combo("Combo1")->currentText(), QStringLiteral("COM3"));
    QCOMPARE(w.Combo1Index(), 2);
    // QCOMPARE wants the same type on both sides, hence the explicit std::int16_t.
    QCOMPARE(f.Window().Session().Port().SelectedPort, std::int16_t{3});
    QCOMPARE(w.Combo2Text(), QStringLiteral("19200"));
    QCOMPARE(w.AppFolderPath(), QStringLiteral("/opt/panel"));
    const std::pair<const char*, const char*> fixed[] = {{"Combo3", "无校验"}, {"Combo4", "8"}, {"Combo5", "1"}};
    // These three settings are shown but disabled, so the operator can't change them.
    for (const auto& [name, text] : fixed) {
        QCOMPARE(f.Combo(name)->currentText(), QString::fromUtf8(text));
        QVERIFY(!f.Combo(name)->isEnabled());
    }
    QCOMPARE(f.Combo("Combo6")->currentText(), QStringLiteral("9600"));
    QCOMPARE(f.Combo("Combo_Addr_0")->count(), 254);
    QCOMPARE(f.Combo("Combo_Addr_2")->count(), 255);
    // 254 entries with "254" at index 253 fit addresses that count up from 1. The other address
    // list has one entry more, and only its length and its starting choice are checked.
    QCOMPARE(f.Combo("Combo_Addr_0")->itemText(253), QStringLiteral("254"));
    QCOMPARE(f.Combo("Combo_Addr_0")->currentText(), QStringLiteral("1"));
    QCOMPARE(f.Combo("Combo_Addr_2")->currentText(), QStringLiteral("1"));
    QCOMPARE(f.Combo("Combo2")->count(), 6);
    QCOMPARE(f.Combo("Combo1")->itemText(8), QStringLiteral("COM9"));
    QVERIFY(f.Button("Command4")->isEnabled());
    for (const char* box : {"Text3", "Text4", "Text5"}) {
        // The preset boxes stay empty at start-up; a reading from the module fills them.
        QVERIFY(f.Box(box)->text().isEmpty());
    }
    // Start-up alone sets no timer running.
    QVERIFY(!f.Find<QTimer>("Timer1")->isActive());
    QVERIFY(!f.Find<QTimer>("Timer2")->isActive());
    QVERIFY(!f.Find<QTimer>("Timer3")->isActive());
}

void TestConsoleWindow::startUpWithoutUsablePort_data() {
    QTest::addColumn<QString>("line1");
    QTest::addColumn<int>("portNumber");
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("not a number") << "x" << 0;
    QTest::newRow("negative") << " -3" << -3;
    // Port 12 would need index 11, which the list does not have. It has to end like zero or a
    // negative number, with nothing selected.
    QTest::newRow("no such item") << "12" << 12;
}

void TestConsoleWindow::startUpWithoutUsablePort() {
    QFETCH(QString, line1);
    QFETCH(int, portNumber);
    WindowFixture f;
    f.Window().StartUp(line1, portNumber, QStringLiteral("9600"), QString());
    // With no usable port the list shows no choice, index -1, and the session holds port 0 and not
    // the number passed in, such as -3 or 12.
    QCOMPARE(f.Window().Combo1Index(), -1);
    QCOMPARE(f.Window().Session().Port().SelectedPort, std::int16_t{0});
}

void TestConsoleWindow::presetKeyFilter() {
    WindowFixture f;
    QLineEdit* box = f.Box("Text3");
    box->setFocus();
    // keyClicks sends one key at a time, so only the slash is dropped and the digits around it
    // stay.
    QTest::keyClicks(box, QStringLiteral("1/2"));
    QCOMPARE(box->text(), QStringLiteral("12"));
    // The letter, the minus and the space are dropped. The point, 3 and 4 pass and bring "12" to
    // "12.34", five characters, which is the limit.
    QTest::keyClicks(box, QStringLiteral("a-.3 4"));
    QCOMPARE(box->text(), QStringLiteral("12.34"));
    QTest::keyClicks(box, QStringLiteral("5"));
    QCOMPARE(box->text(), QStringLiteral("12.34")); // a sixth character does not fit
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral("12.34")); // Backspace is a typed character and is dropped
    QTest::keyClick(box, Qt::Key_Home);
    // Delete still edits although Backspace does not. From the start of the box it removes the
    // "1".
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), QStringLiteral("2.34"));
    QTest::keyClick(box, Qt::Key_Right);
    // The cursor stands after the "2", so this selects ".34" and the "9" typed next replaces it.
    QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(box, QStringLiteral("9"));
    QCOMPARE(box->text(), QStringLiteral("29")); // typing over a selection

    // Text from an input method arrives as a commit event and not as key presses, so the filter
    // has to handle that path as well. The Chinese character is dropped, while the digit committed
    // afterwards goes in at the cursor.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("一"));
    QCoreApplication::sendEvent(box, &composed);
    QCOMPARE(box->text(), QStringLiteral("29"));
    QInputMethodEvent digits;
    digits.setCommitString(QStringLiteral("1"));
    QCoreApplication::sendEvent(box, &digits);
    QCOMPARE(box->text(), QStringLiteral("291"));
}

void TestConsoleWindow::presetsFromTheModuleShownInFull() {
    WindowFixture f;
    // Freezing the module keeps its simulated readings still while the registers set below are
    // read back.
    f.Sim().SetModelFrozen(true);
    // The raw register values carry no decimal point. Current shows three decimals, so 12345 reads
    // 12.345; voltage and power show two, giving 123.45 and 100.00.
    f.Sim().SetRegister(loadpanel::protocol::RegSetCurrent, 12345);
    f.Sim().SetRegister(loadpanel::protocol::RegSetVoltage, 12345);
    f.Sim().SetRegister(loadpanel::protocol::RegSetPower, 10000);
    QVERIFY(f.OpenPort());
    QCOMPARE(f.ReadOnce(), QStringLiteral("通讯数据正常！"));
    // Six characters are more than the keyboard may enter, yet a value from the module must appear
    // whole. QLineEdit's own maxLength would not do for this limit, since it also cuts text set by
    // the program.
    QCOMPARE(f.Box("Text3")->text(), QStringLiteral("12.345"));
    QCOMPARE(f.Box("Text4")->text(), QStringLiteral("123.45"));
    QCOMPARE(f.Box("Text5")->text(), QStringLiteral("100.00"));

    // The keyboard still cannot make a box longer than five characters, but may shorten or replace it.
    QLineEdit* box = f.Box("Text3");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClicks(box, QStringLiteral("6"));
    QCOMPARE(box->text(), QStringLiteral("12.345"));
    // The length limit holds for input method commits too, not just for keys.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("6"));
    QCoreApplication::sendEvent(box, &composed);
    QCOMPARE(box->text(), QStringLiteral("12.345"));
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClick(box, Qt::Key_End);
    // Two deletions leave ".345", four characters. The "6" fits as the fifth and the "7" is
    // refused.
    QTest::keyClicks(box, QStringLiteral("67"));
    QCOMPARE(box->text(), QStringLiteral(".3456"));
    // Everything is selected, so the first key replaces the full box. The limit has to count the
    // text as it would be after the replacement, or no key could get in.
    QTest::keyClick(box, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClicks(box, QStringLiteral("1.5"));
    QCOMPARE(box->text(), QStringLiteral("1.5"));
}

void TestConsoleWindow::guideLinkOpensItsAddress() {
    WindowFixture f;
    auto* link = f.Find<LinkLabel>("Label9");
    // Before any address is set, the link points at a guide file on this machine.
    QVERIFY(link->Address().isLocalFile());
    QVERIFY(link->Address().path().endsWith(QStringLiteral("/guide.md")));

    UrlCatcher catcher;
    // A scheme of the test's own sends the click to the catcher, so no browser or other desktop
    // program is started.
    QDesktopServices::setUrlHandler(QStringLiteral("loadpanel-test"), &catcher, "open");
    const QUrl address(QStringLiteral("loadpanel-test:guide"));
    f.Window().SetGuideAddress(address);
    QTest::mouseClick(link, Qt::LeftButton);
    // Taken back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the handler pointing at a destroyed catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("loadpanel-test"));
    QCOMPARE(catcher.urls, QList<QUrl>{address});
}

void TestConsoleWindow::guideLinkShowsAShortAddress_data() {
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<QString>("shown");
    // A file is shown by its name alone, without its folders.
    QTest::newRow("file") << QUrl::fromLocalFile(QStringLiteral("/home/builder/loadpanel/build/docs/guide.md"))
                          << "guide.md";
    // A web address loses its scheme, the user name and the closing slash; host and path remain.
    QTest::newRow("web page") << QUrl(QStringLiteral("https://user@shop.example.com/loadpanel/"))
                              << "shop.example.com/loadpanel";
}

void TestConsoleWindow::guideLinkShowsAShortAddress() {
    QFETCH(QUrl, address);
    QFETCH(QString, shown);
    WindowFixture f;
    auto* link = f.Find<LinkLabel>("Label9");
    QCOMPARE(link->text(), QStringLiteral("guide.md")); // the default: the guide beside the program
    f.Window().SetGuideAddress(address);
    QCOMPARE(link->text(), shown);
    QVERIFY(link->toolTip().contains(shown));
}

void TestConsoleWindow::guideLinkWithoutHandlerSaysWhereToGo() {
    WindowFixture f;
    auto* link = f.Find<LinkLabel>("Label9");
    f.Window().SetGuideAddress(QUrl::fromLocalFile(QStringLiteral("/nowhere/loadpanel/guide.md")));
    QTest::mouseClick(link, Qt::LeftButton);
    // The message names the local path on a line of its own, without the file scheme, so it can be
    // opened by hand. QTRY_COMPARE keeps looking for a while, so the message need not be there as
    // soon as the click returns.
    QTRY_COMPARE(f.Messages().Texts(),
                 QStringList{QStringLiteral("无法打开，请手动打开：\n/nowhere/loadpanel/guide.md")});
}

void TestConsoleWindow::closeAnnouncesItself() {
    WindowFixture f;
    QSignalSpy closing(&f.Window(), &frmmain::aboutToClose);
    QVERIFY(f.Window().close());
    // The signal has to come exactly once for each close, since work hung on it would otherwise
    // run twice.
    QCOMPARE(closing.count(), 1);
}

namespace {

QStringList Items(const QMenu& menu) {
    QStringList items;
    for (const QAction* action : menu.actions()) {
        // Separators become a dash in the list, so the comparisons below check where the groups
        // divide as well as the order of the items.
        items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    return items;
}

} // namespace

void TestConsoleWindow::menusInTheirOrder() {
    WindowFixture f;
    QStringList titles;
    for (const QAction* action : f.Find<QMenuBar>("MenuBar")->actions()) {
        titles << action->text();
    }
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    QCOMPARE(titles, (QStringList{"文件", "视图", "测试", "电池库", "语言 / Language"}));
    // Each menu is found by its object name, "Menu" followed by its title, so renaming one breaks
    // the lookup.
    QCOMPARE(Items(*f.Window().findChild<QMenu*>(QStringLiteral("Menu文件"))),
             (QStringList{"打开数据…", "MQTT…", "—", "退出"}));
    QCOMPARE(Items(*f.Window().findChild<QMenu*>(QStringLiteral("Menu测试"))),
             (QStringList{"容量测试…", "停止测试", "—", "放电程序…", "停止程序"}));
    QCOMPARE(Items(*f.Window().findChild<QMenu*>(QStringLiteral("Menu电池库"))), (QStringList{"电池库…"}));
}

void TestConsoleWindow::quitClosesTheWindow() {
    WindowFixture f;
    auto* quit = f.Find<QAction>("QuitAction");
    QCOMPARE(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QSignalSpy closing(&f.Window(), &frmmain::aboutToClose);
    // Without this, the last check would also pass for a window that was never shown.
    QVERIFY(f.Window().isVisible());
    // trigger() calls the connected slots directly, so the count can be read on the next line
    // without waiting.
    quit->trigger();
    QCOMPARE(closing.count(), 1); // the shut-down ran, as at the title bar's close
    QVERIFY(!f.Window().isVisible());
}

QTEST_MAIN(TestConsoleWindow)
#include "tst_console_window.moc"

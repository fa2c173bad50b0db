/*
 * Builds the window from a fixed plan: places are given in twips, turned into pixels for the
 * screen's resolution and set once, without Qt layouts. BuildControls makes the menu bar, the
 * panel and the status bar in that order, as each one's place depends on the height above it, then
 * fills the panel frame by frame through the Add helpers. Helpers given a source text also enter
 * their widget in captions_, the list for a change of language. The controls land in members that
 * frmmain_view.cpp connects and updates, so BuildControls has to run before the connections are
 * made.
 */
#include "frmmain.h"

#include "indicator_shape.h"
#include "link_label.h"
#include "panel_cache_style.h"
#include "preset_key_filter.h"
#include "registers.h"
#include "twips.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

namespace loadpanel::console {

using loadpanel::protocol::kBaudTexts;

namespace {

// Twips of the client area and of the frames.
constexpr int kClientWidth = 12990;
constexpr int kClientHeight = 6150;
constexpr double kLabelPt = 10.5;
constexpr double kFramePt = 12;
constexpr double kBigButtonPt = 15;
constexpr double kDisplayPt = 14.25;
constexpr double kTimePt = 21.75;
constexpr double kListPt = 9; // the window's own font: lists, Command1 and the transcript boxes

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kCyan(0, 255, 255);

// Changes one role in a copy of the widget's palette and sets it back, so the other roles stay.
// The Window role shows on a child widget only if autoFillBackground is on, which the callers
// switch on themselves.
void Paint(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// One source for both baud lists, the host's Combo2 and the module's Combo6. The order is that of
// kBaudTexts, and ShowReading depends on it when it uses a baud code as a row number.
QStringList BaudItems() {
    QStringList items;
    for (const char* text : kBaudTexts) {
        items << QString::fromLatin1(text);
    }
    return items;
}

} // namespace

QStringList frmmain::ParityItems() {
    // In the order of the parity letters N, O, E: the session reads the choice by its index.
    return {tr("无校验"), tr("奇校验"), tr("偶校验")};
}

// Leaves captions_ alone, so it suits texts that are not translated or that change at run time;
// for a fixed text use AddCaption.
QLabel* frmmain::AddLabel(QWidget* parent, const QString& text, const QRect& place, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setGeometry(place);
    return label;
}

// captions_ keeps the bare pointer, so source must live as long as the window: pass string
// literals only. A text without a translation, such as "Slave ID", comes back from tr() unchanged.
QLabel* frmmain::AddCaption(QWidget* parent, const char* source, const QRect& place, const QFont& font) {
    QLabel* label = AddLabel(parent, tr(source), place, font);
    captions_.emplace_back(label, source);
    return label;
}

// The frame is a child of ClientArea, which must exist by now; places inside the frame count from
// the frame's own corner.
QGroupBox* frmmain::AddFrame(const QString& name, const char* source, const QRect& place) {
    auto* frame = new QGroupBox(tr(source), ClientArea);
    frame->setObjectName(name);
    frame->setFont(SongFont(kFramePt, true));
    frame->setGeometry(place);
    captions_.emplace_back(frame, source);
    return frame;
}

QComboBox* frmmain::AddCombo(QWidget* parent, const QString& name, const QStringList& items, const QRect& place) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    // The operator may type a text that is not in the list; it stays in the edit field and adds no
    // row, so row numbers keep their meaning.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    // Adding items to an empty combo box selects row 0. This takes the selection back, so the box
    // starts blank until something chooses a row.
    combo->setCurrentIndex(-1);
    combo->setFont(SongFont(kListPt));
    combo->setGeometry(place);
    return combo;
}

QLineEdit* frmmain::AddPresetBox(QWidget* parent, const QString& name, const QRect& place) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setFont(SongFont(kDisplayPt));
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setStyleSheet(QStringLiteral("QLineEdit { background-color: rgb(0,0,0); color: rgb(0,255,255); }"));
    // presetKeys_ has to be set before BuildControls runs, because the filter is attached here and
    // nowhere else in the layout.
    box->installEventFilter(presetKeys_);
    box->setGeometry(place);
    return box;
}

// element must lie in 0..7, the range of AI_SHOW. An element never passed here keeps its null
// pointer, and ShowReading skips it.
QLabel* frmmain::AddDisplay(QWidget* parent, int element, const QColor& color, const QRect& place) {
    auto* display = new QLabel(parent);
    display->setObjectName(QStringLiteral("AI_SHOW_%1").arg(element));
    display->setFont(SongFont(kDisplayPt));
    display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    display->setFrameShape(QFrame::Box);
    // Without this the black Window colour below would not be drawn: a child label normally lets
    // its parent's background through.
    display->setAutoFillBackground(true);
    Paint(display, QPalette::Window, kBlack);
    Paint(display, QPalette::WindowText, color);
    display->setGeometry(place);
    AI_SHOW[static_cast<std::size_t>(element)] = display;
    return display;
}

// The source kept for retranslation is the caption of the starting state. The view gives Command1,
// Command5, Command6 and Command_OK3 other captions as the state changes, so captions_ alone does
// not tell what these show.
QPushButton* frmmain::AddButton(QWidget* parent, const QString& name, const char* source, const QRect& place,
                                double pointSize) {
    auto* button = new QPushButton(tr(source), parent);
    captions_.emplace_back(button, source);
    button->setObjectName(name);
    button->setFont(SongFont(pointSize));
    button->setGeometry(place);
    return button;
}

QLineEdit* frmmain::AddTranscriptBox(const QString& name, const QRect& place, const QFont& font) {
    auto* box = new QLineEdit(ClientArea);
    box->setObjectName(name);
    box->setReadOnly(true);
    // setStyle does not take ownership, so transcriptStyle_ must be made before the boxes and
    // outlive them.
    box->setStyle(transcriptStyle_);
    box->setFont(font);
    box->setGeometry(place);
    return box;
}

// Meant to run once per window: a second run would add every control and every captions_ entry
// again. presetKeys_ and transcriptStyle_ must be ready beforehand, since the helpers hand them to
// the boxes.
void frmmain::BuildControls() {
    // A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips and the panel of 12990 x 6150 comes
    // to 866 x 410 pixels.
    const Twips t(logicalDpiX());
    const QFont labelFont = SongFont(kLabelPt);

    shownTitle_ = tr("电子负载 30W") + QString(48, QLatin1Char(' '));
    setWindowTitle(shownTitle_);
    // No maximize button, as the size is fixed. setWindowFlags hides a window that is already
    // visible, so this belongs before the first show.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    Paint(this, QPalette::Window, kWhite);
    // The menu bar on top; the panel below it keeps the size and places it always had.
    BuildMenuBar();
    // The window's own font: its glyphs are loaded for the panel anyway, so the menus cost no second typeface.
    const QFont menuFont = SongFont(kListPt);
    MenuBar->setFont(menuFont);
    // Reaches the menus that are children of the bar at this moment, which is why BuildMenuBar
    // comes first.
    for (QMenu* menu : MenuBar->findChildren<QMenu*>()) {
        menu->setFont(menuFont);
    }
    // Asked only after the font and the menus are set, because the hint depends on both; the
    // panel, the status bar and the window height all build on this number.
    const int menuHeight = MenuBar->sizeHint().height();
    MenuBar->setGeometry(0, 0, t.Px(kClientWidth), menuHeight);
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setGeometry(0, menuHeight, t.Px(kClientWidth), t.Px(kClientHeight));
    // The save line under the panel, in the menus' font: the window grows by its height.
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setFont(menuFont);
    const int statusHeight = StatusBar->sizeHint().height();
    StatusBar->setGeometry(0, menuHeight + t.Px(kClientHeight), t.Px(kClientWidth), statusHeight);
    // The height is the sum of the three strips, so a change to one of them must show up here too
    // or the status bar is cut off.
    setFixedSize(t.Px(kClientWidth), menuHeight + t.Px(kClientHeight) + statusHeight);

    // Communication settings.
    Frame1 = AddFrame(QStringLiteral("Frame1"), QT_TR_NOOP(" 通讯设置 "), t.Rect(120, 120, 2415, 4815));
    const char* const rowCaptions[] = {QT_TR_NOOP("串口号"), QT_TR_NOOP("波特率"), QT_TR_NOOP("校验位"),
                                       QT_TR_NOOP("数据位"), QT_TR_NOOP("停止位"), "Slave ID"};
    // Rows lie 600 twips apart, captions from 420 (row 0) to 3420 (row 5). comboPlace uses the
    // same row numbers with tops 20 twips higher, so the last list starts at 3400.
    for (int row = 0; row < 6; ++row) {
        AddCaption(Frame1, rowCaptions[row], t.Rect(120, 420 + 600 * row, 960, 330), labelFont);
    }
    auto comboPlace = [&t](int row) { return t.Rect(1080, 400 + 600 * row, 1215, 345); };
    QStringList ports;
    // Row n - 1 holds COMn without gaps. Combo1_Click, PortChoiceShown and the saved index all
    // take row + 1 as the port number, so adding, sorting or dropping rows would open the wrong
    // port.
    for (int n = 1; n <= 9; ++n) {
        ports << QStringLiteral("COM%1").arg(n);
    }
    Combo1 = AddCombo(Frame1, QStringLiteral("Combo1"), ports, comboPlace(0));
    Combo2 = AddCombo(Frame1, QStringLiteral("Combo2"), BaudItems(), comboPlace(1));
    Combo3 = AddCombo(Frame1, QStringLiteral("Combo3"), ParityItems(), comboPlace(2));
    // Data bits and stop bits reach the session as text, so the order of these rows is free,
    // unlike the parity rows above.
    Combo4 = AddCombo(Frame1, QStringLiteral("Combo4"), {QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6")},
                      comboPlace(3));
    Combo5 = AddCombo(Frame1, QStringLiteral("Combo5"), {QStringLiteral("1"), QStringLiteral("2")}, comboPlace(4));
    // Made without rows; the view works with the text of both address boxes, not with a row
    // number. Element 1 of Combo_Addr stays null.
    Combo_Addr[2] = AddCombo(Frame1, QStringLiteral("Combo_Addr_2"), {}, comboPlace(5));
    // Shut to the operator, yet PortChoiceShown still reads them: what they show is what the
    // session gets when the port is opened.
    for (QComboBox* fixed : {Combo3, Combo4, Combo5}) {
        fixed->setEnabled(false);
    }
    Shape1 = new IndicatorShape(Frame1);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(t.Rect(240, 4095, 420, 420));
    Command1 =
        AddButton(Frame1, QStringLiteral("Command1"), QT_TR_NOOP("打开串口"), t.Rect(840, 4080, 1455, 450), kListPt);

    // Presets.
    Frame3 = AddFrame(QStringLiteral("Frame3"), QT_TR_NOOP(" 预设值 "), t.Rect(2760, 120, 3975, 3375));
    AddCaption(Frame3, QT_TR_NOOP("设置电流 (0.001-5A):"), t.Rect(120, 450, 2520, 360), labelFont);
    AddCaption(Frame3, QT_TR_NOOP("设置低压  (1.5-30V):"), t.Rect(120, 1020, 2520, 360), labelFont);
    AddCaption(Frame3, QT_TR_NOOP("设置过功率  (1-30W):"), t.Rect(120, 1590, 2520, 360), labelFont);
    AddCaption(Frame3, QT_TR_NOOP("设置波特率"), t.Rect(120, 2145, 2520, 360), labelFont);
    Text3 = AddPresetBox(Frame3, QStringLiteral("Text3"), t.Rect(2640, 405, 1215, 450));
    Text4 = AddPresetBox(Frame3, QStringLiteral("Text4"), t.Rect(2640, 975, 1215, 450));
    Text5 = AddPresetBox(Frame3, QStringLiteral("Text5"), t.Rect(2640, 1545, 1215, 450));
    // The rows must stand in the order of the module's baud codes, because ShowReading selects a
    // row by the code it receives.
    Combo6 = AddCombo(Frame3, QStringLiteral("Combo6"), BaudItems(), t.Rect(2640, 2130, 1215, 345));
    Command3 =
        AddButton(Frame3, QStringLiteral("Command3"), QT_TR_NOOP("读 取"), t.Rect(360, 2700, 1455, 525), kBigButtonPt);
    Command2 =
        AddButton(Frame3, QStringLiteral("Command2"), QT_TR_NOOP("设 置"), t.Rect(2160, 2700, 1455, 525), kBigButtonPt);

    // Readings.
    Frame7 = AddFrame(QStringLiteral("Frame7"), QT_TR_NOOP(" 测量值 "), t.Rect(6960, 120, 5895, 3375));
    auto rowTop = [](int row) { return 390 + 465 * row; };
    // One line per display. Column 0 starts at 120 and column 1 at 3000, the display 1170 further
    // right, rows 465 apart: element 5 in column 1, row 0 has its caption at 3000, 420 and its
    // display at 4170, 390. Element 6 has no line, so its AI_SHOW entry stays null.
    const struct {
        int element;
        const char* caption;
        int column;
        int row;
        QColor color;
    } displays[] = {
        {0, QT_TR_NOOP("放电电流:"), 0, 0, QColor(255, 0, 0)},
        {1, QT_TR_NOOP("放电电压:"), 0, 1, QColor(0, 255, 0)},
        {2, QT_TR_NOOP("放电功率:"), 0, 2, QColor(255, 255, 0)},
        {7, QT_TR_NOOP("模块温度:"), 0, 3, kCyan},
        {5, QT_TR_NOOP("电池内阻:"), 1, 0, kCyan},
        {3, QT_TR_NOOP("电池容量:"), 1, 1, QColor(255, 0, 255)},
        {4, "", 1, 2, QColor(255, 0, 255)},
    };
    for (const auto& d : displays) {
        const int left = d.column == 0 ? 120 : 3000;
        // Element 4 has no caption of its own; it sits right below element 3 in the same colour.
        if (d.caption[0] != '\0') {
            AddCaption(Frame7, d.caption, t.Rect(left, rowTop(d.row) + 30, 1140, 360), labelFont);
        }
        AddDisplay(Frame7, d.element, d.color, t.Rect(left + 1170, rowTop(d.row), 1620, 420));
    }
    // Each part starts where the one before ends: digits are 600 wide and colons 240, so 240 + 600
    // = 840, 840 + 240 = 1080 and so on.
    const int timeLefts[] = {240, 840, 1080, 1680, 1920};
    for (std::size_t i = 0; i < Label17.size(); ++i) {
        const bool digits = i % 2 == 0;
        // Elements 0, 3, 1, 4, 2 read from left to right: hours, ":", minutes, ":", seconds.
        static const std::size_t element[] = {0, 3, 1, 4, 2};
        QLabel* part = AddLabel(Frame7, digits ? QStringLiteral("00") : QStringLiteral(":"),
                                t.Rect(timeLefts[i], 2250, digits ? 600 : 240, 540), SongFont(kTimePt));
        part->setObjectName(QStringLiteral("Label17_%1").arg(element[i]));
        part->setAlignment(Qt::AlignCenter);
        part->setAutoFillBackground(true);
        Paint(part, QPalette::Window, kWhite);
        Paint(part, QPalette::WindowText, kCyan);
        // Stored by element, not by position: ShowReading writes time part i to Label17[i], so
        // position 2, the minutes, has to be element 1.
        Label17[element[i]] = part;
    }
    // The width of 300 is only a start; ShowReading fits the label to its text when a status
    // arrives.
    Label20 = AddLabel(Frame7, QString(), t.Rect(3000, 2250, 300, 540), SongFont(kTimePt));
    Label20->setObjectName(QStringLiteral("Label20"));
    Paint(Label20, QPalette::WindowText, QColor(255, 0, 0));
    Command6 =
        AddButton(Frame7, QStringLiteral("Command6"), QT_TR_NOOP("记 录"), t.Rect(1320, 2835, 1455, 450), kBigButtonPt);
    Command_OK3 = AddButton(Frame7, QStringLiteral("Command_OK3"), QT_TR_NOOP("采 集"), t.Rect(3360, 2835, 1455, 450),
                            kBigButtonPt);

    // Module address change.
    Frame2 = AddFrame(QStringLiteral("Frame2"), QT_TR_NOOP(" 模块地址更改 "), t.Rect(2760, 3720, 3975, 1215));
    AddCaption(Frame2, QT_TR_NOOP("模块地址:"), t.Rect(240, 525, 1140, 360), labelFont);
    Combo_Addr[0] = AddCombo(Frame2, QStringLiteral("Combo_Addr_0"), {}, t.Rect(1380, 510, 1080, 345));
    Command_OK1 = AddButton(Frame2, QStringLiteral("Command_OK1"), QT_TR_NOOP("修 改"), t.Rect(2640, 420, 1215, 525),
                            kBigButtonPt);

    // Right of centre: guide link, data clear and the output switch over its coloured patch.
    Label9 = new LinkLabel(ClientArea);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setFont(SongFont(kDisplayPt));
    Paint(Label9, QPalette::WindowText, QColor(128, 128, 255));
    Label9->setGeometry(t.Rect(7200, 3720, 5655, 405));
    Command4 = AddButton(ClientArea, QStringLiteral("Command4"), QT_TR_NOOP("数据清零"), t.Rect(7200, 4200, 1575, 480),
                         kFramePt);
    AddCaption(ClientArea, "POWER STA:", t.Rect(9360, 4260, 1620, 360), labelFont);
    // Made before Command5 so that the button, a later sibling, lies on top. The patch is 40 twips
    // wider at each side and 50 higher above and below, which leaves a coloured rim around the
    // button for ShowOutput to paint.
    Label15[0] = AddLabel(ClientArea, QString(), t.Rect(11000, 4150, 1665, 475), labelFont);
    Label15[0]->setObjectName(QStringLiteral("Label15_0"));
    Label15[0]->setAutoFillBackground(true);
    Paint(Label15[0], QPalette::Window, kWhite);
    Command5 = AddButton(ClientArea, QStringLiteral("Command5"), "OFF", t.Rect(11040, 4200, 1585, 375), kBigButtonPt);

    // Transcripts and status.
    AddCaption(ClientArea, "Send:", t.Rect(120, 5115, 720, 330), labelFont);
    Text1[0] = AddTranscriptBox(QStringLiteral("Text1_0"), t.Rect(840, 5085, 5895, 390), SongFont(kListPt));
    AddCaption(ClientArea, "Mess:", t.Rect(7920, 5115, 720, 330), labelFont);
    Message_Show = AddTranscriptBox(QStringLiteral("Message_Show"), t.Rect(8760, 5085, 4095, 390), labelFont);
    AddCaption(ClientArea, "Rece:", t.Rect(120, 5640, 720, 330), labelFont);
    Text2 = AddTranscriptBox(QStringLiteral("Text2"), t.Rect(840, 5610, 12015, 390), SongFont(kListPt));

    // Open in the middle of the screen.
    if (const QScreen* screen = this->screen()) {
        // The available area leaves out the taskbar. With an area 1920 wide from 0 and a window
        // 866 wide, the centres are 959 and 432, so the window goes to x = 527. This relies on the
        // fixed size set above.
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

} // namespace loadpanel::console

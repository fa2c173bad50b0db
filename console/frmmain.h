#pragma once

#include "module_session.h"
#include "port_names.h"
#include "reply.h"
#include "run_guard.h"

#include <QUrl>
#include <QWidget>

#include <array>
#include <utility>
#include <vector>

class QActionGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;

namespace loadpanel::console {

class BrokerLink;
class CapacityView;
class ProgramView;
class ChartWindows;
class GuardedControls;
class IndicatorShape;
class LinkLabel;
class PanelCacheStyle;
class PresetKeyFilter;

// The panel's one window. Controls carry their given names as members and as objectName.
class frmmain : public QWidget {
    Q_OBJECT

public:
    explicit frmmain(serial::PortNames portNames = serial::PortNames(), QWidget* parent = nullptr);
    ~frmmain() override;

    // The window's part of the start-up: the two settings lines (port number, host baud), the port number the
    // first line gives (app/settings_file.h reads it) and the program's folder. The port stays closed.
    void StartUp(const QString& line1, int portNumber, const QString& line2, const QString& appFolder);

    // What the shut-down writes back: Combo1's list index (+1 gives the port number) and Combo2's text.
    int Combo1Index() const;
    QString Combo2Text() const;
    QString AppFolderPath() const;

    // What the window shows and drives.
    loadpanel::session::ModuleSession& Session() const { return *session_; }

    // The window's one menu bar (main_menu.cpp): a top-level menu by its Chinese source title, made on first use
    // and shown in the language in use. Every menu goes here; mark the title with
    // QT_TRANSLATE_NOOP("loadpanel::console::frmmain", ...).
    QMenu* TopMenu(const char* source);
    // An item of that menu, its caption a source text too, shown again when the language changes.
    QAction* AddMenuItem(const char* menuSource, const char* source);
    // The bench on a broker (文件 → MQTT…).
    loadpanel::console::BrokerLink& Broker() const { return *broker_; }
    // 测试 → 容量测试… and the running test.
    loadpanel::console::CapacityView& CapacityRuns() const { return *capacityRuns_; }
    loadpanel::console::ProgramView& ProgramRuns() const { return *programRuns_; }
    // Opens the 文件 → MQTT… dialog; returns once it is closed.
    void ShowMqttDialog();
    // The chart windows: 视图 → 曲线 and 文件 → 打开数据….
    loadpanel::console::ChartWindows& Charts() const { return *charts_; }
    // What the operator's module commands may do while a run holds the module.
    loadpanel::runcontrol::RunGuard& RunGuard() const { return *runGuard_; }
    loadpanel::console::GuardedControls& Guarded() const { return *guarded_; }

    // The address Label9 shows and opens; by default the user guide shipped with the program.
    void SetGuideAddress(const QUrl& address);
    static QUrl DefaultGuideAddress();

signals:
    // Emitted when the window is about to close, before it goes; the close is never cancelled.
    void aboutToClose();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // frmmain_layout.cpp: every control at its place.
    void BuildControls();
    static QStringList ParityItems();
    QGroupBox* AddFrame(const QString& name, const char* source, const QRect& place);
    QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& place, const QFont& font);
    QLabel* AddCaption(QWidget* parent, const char* source, const QRect& place, const QFont& font);
    QComboBox* AddCombo(QWidget* parent, const QString& name, const QStringList& items, const QRect& place);
    QLineEdit* AddPresetBox(QWidget* parent, const QString& name, const QRect& place);
    QLabel* AddDisplay(QWidget* parent, int element, const QColor& color, const QRect& place);
    QPushButton* AddButton(QWidget* parent, const QString& name, const char* source, const QRect& place,
                           double pointSize);
    QLineEdit* AddTranscriptBox(const QString& name, const QRect& place, const QFont& font);

    // main_menu.cpp: the menus, and the captions in the language in use.
    void BuildMenuBar();
    void BuildProgramMenu(); // 测试 → 放电程序… and 停止程序
    void LanguageChosen(int languageIndex);
    void Retranslate();

    // frmmain_view.cpp: the clicks to the session, the session's news to the captions.
    void ConnectClicks();
    void ConnectSession();
    void GuardControls();
    loadpanel::session::PortChoice PortChoiceShown() const;
    void Combo1_Click(int index);
    void ShowPortOpen(bool open);
    void ShowAcquiring(bool on);
    void ShowOutput(bool on);
    void ShowPresets(const loadpanel::session::PresetTexts& boxes);
    void ShowReading(const loadpanel::protocol::Reading& reading);
    void ShowRecordState(loadpanel::session::RecordState state);
    void ShowLogProblem(const QString& text);
    void ShowSaved(const QString& workbookPath);

    loadpanel::session::ModuleSession* session_ = nullptr; // a child: the window is its view
    loadpanel::console::BrokerLink* broker_ = nullptr;
    loadpanel::console::CapacityView* capacityRuns_ = nullptr;
    loadpanel::console::ProgramView* programRuns_ = nullptr;
    loadpanel::console::ChartWindows* charts_ = nullptr;
    loadpanel::runcontrol::RunGuard* runGuard_ = nullptr;
    loadpanel::console::GuardedControls* guarded_ = nullptr;
    QMenuBar* MenuBar = nullptr;
    QWidget* ClientArea = nullptr;   // the panel of 12990 x 6150 twips under the menu bar
    QStatusBar* StatusBar = nullptr; // under the panel: where the last workbook was saved
    QString savedPath_;
    PresetKeyFilter* presetKeys_ = nullptr;
    PanelCacheStyle* transcriptStyle_ = nullptr; // the boxes a poll empties and refills
    QActionGroup* languages_ = nullptr;
    QString shownTitle_; // the title without the mark a demo run appends
    // Every fixed caption with its source text, so a change of language can show it again.
    std::vector<std::pair<QWidget*, const char*>> captions_;

    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame7 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QComboBox* Combo3 = nullptr;
    QComboBox* Combo4 = nullptr;
    QComboBox* Combo5 = nullptr;
    QComboBox* Combo6 = nullptr;
    std::array<QComboBox*, 3> Combo_Addr{}; // elements 0 and 2
    IndicatorShape* Shape1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* Command6 = nullptr;
    QPushButton* Command_OK1 = nullptr;
    QPushButton* Command_OK3 = nullptr;
    QLineEdit* Text3 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLineEdit* Text5 = nullptr;
    std::array<QLabel*, 8> AI_SHOW{}; // elements 0..5 and 7
    std::array<QLabel*, 5> Label17{};
    QLabel* Label20 = nullptr;
    std::array<QLabel*, 1> Label15{};
    LinkLabel* Label9 = nullptr;
    std::array<QLineEdit*, 1> Text1{};
    QLineEdit* Text2 = nullptr;
    QLineEdit* Message_Show = nullptr;
};

} // namespace loadpanel::console

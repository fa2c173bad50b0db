#pragma once

#include "port_names.h"
#include "reply.h"
#include "serial_link.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace loadpanel::log {
class WorkbookLog;
}

class IndicatorShape;
class LinkLabel;
class PanelCacheStyle;
class PresetKeyFilter;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The panel's one window. Controls carry their given names as members and as objectName.
class frmmain : public QWidget {
    Q_OBJECT

public:
    explicit frmmain(PortNames portNames = PortNames(), QWidget* parent = nullptr);
    ~frmmain() override;

    // The window's part of the start-up: the two settings lines (port number, host baud) and the
    // program's folder. The port stays closed.
    void StartUp(const QString& line1, const QString& line2, const QString& appFolder);

    // What the shut-down writes back: Combo1's list index (+1 gives the port number) and Combo2's text.
    int Combo1Index() const;
    QString Combo2Text() const;
    QString AppFolderPath() const { return AppFolder; }

    // The address Label9 shows and opens; by default the user guide shipped with the program.
    void SetGuideAddress(const QUrl& address);
    static QUrl DefaultGuideAddress();

signals:
    // Emitted when the window is about to close, before it goes; the close is never cancelled.
    void aboutToClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Sender { Read, Set, PowerSwitch, DataClear, AddressChange, Poll, ReRead };
    enum class RecordCaption { Idle, Filling, SavePending }; // "记 录", "记录中", "保 存"

    // frmmain_layout.cpp: every control at its place.
    void BuildControls();
    QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& place, const QFont& font);
    QComboBox* AddCombo(QWidget* parent, const QString& name, const QStringList& items, const QRect& place);
    QLineEdit* AddPresetBox(QWidget* parent, const QString& name, const QRect& place);
    QLabel* AddDisplay(QWidget* parent, int element, const QColor& color, const QRect& place);
    QPushButton* AddButton(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                           double pointSize);
    QLineEdit* AddTranscriptBox(const QString& name, const QRect& place, const QFont& font);

    // port_control.cpp: opening, closing and the port lists.
    void Command1_Click();
    void OpenPath();
    void ClosePath();
    void Combo1_Click(int index);
    void Combo2_Click();
    void OnDeviceLost();
    void OnPortFailed();
    void SetPortOpen(bool open); // Command1's caption and Shape1 follow
    bool PortIsOpen() const { return portOpen_; }

    // request_cycle.cpp: one request, its reply check, the poll and the re-read.
    void SendRequest(Sender sender);
    void Timer1_Timer();
    void Timer2_Timer();
    void Timer3_Timer();
    void ShowReading(const loadpanel::protocol::Reading& reading);
    void SetAcquiring(bool on); // Timer2 and Command_OK3's caption together
    void StopAcquisition() { SetAcquiring(false); }
    bool Acquiring() const { return Timer2.isActive(); }

    // commands.cpp: the buttons and the preset handling.
    void Command3_Click();
    void Command2_Click();
    void Command5_Click();
    void Command4_Click();
    void Command_OK1_Click();
    void Command_OK3_Click();
    void Command6_Click();
    bool PreparePresets(); // false: a box holds no number; nothing may be sent
    void TogglePower();
    void SetOutputShown(bool on); // Command5's caption and Label15's patch follow
    void SetRecordCaption(RecordCaption caption);
    void OnReplyDecoded(const loadpanel::protocol::Reading& reading); // end of decoding a read-block reply
    void AfterAcquisitionStopped();

    // record_button.cpp: the measurement log behind Command6.
    void BeginLog();
    void SaveLog();
    void SaveLogOnClose();
    void ReportLog(const std::string& problem); // a box, or standard error while the window is hidden
    void ReportJournal();                       // a journal that stopped or started taking rows again
    loadpanel::log::WorkbookLog& Log();

    // Window state.
    std::string SendText;
    std::string ReceiveText;
    std::int16_t PowerState = 0;
    std::int16_t BaudIndex = 0;
    double SetCurrent = 0;
    double SetVoltage = 0;
    double SetPower = 0;
    std::array<double, 2> Totals{};
    QString LogActive = QStringLiteral("0");
    QString AppFolder;
    bool portOpen_ = false;
    bool outputShownOn_ = false;
    RecordCaption recordCaption_ = RecordCaption::Idle;
    std::unique_ptr<loadpanel::log::WorkbookLog> log_; // made on the first record click, in AppFolder

    SerialLink MSComm1;
    QTimer Timer1;
    QTimer Timer2;
    QTimer Timer3;
    PresetKeyFilter* presetKeys_ = nullptr;
    PanelCacheStyle* transcriptStyle_ = nullptr; // the boxes a poll empties and refills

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

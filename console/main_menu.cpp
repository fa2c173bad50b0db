// The menu bar of the main window, built here once; and the captions in the language in use.
#include "frmmain.h"

#include "broker_link.h"
#include "capacity_settings.h"
#include "capacity_view.h"
#include "cells_menu.h"
#include "chart_windows.h"
#include "data_file.h"
#include "language.h"
#include "message_box.h"
#include "program_view.h"
#include "summary.h"

#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

namespace loadpanel::console {

using i18n::Language;

namespace {

// Each language is named in itself, so it can be found whichever one is shown.
const std::pair<Language, const char*> kLanguageItems[] = {
    {Language::Chinese, "中文"},
    {Language::English, "English"},
};

// The source text of a menu or an item, kept on it so a change of language can show it again.
const char* const kSourceProperty = "loadpanelSource";

// A program past its preparing readings and not yet finished: the broker has been told of its start.
bool ProgramStarted(const runcontrol::ProgramController& programs) {
    using Phase = runcontrol::ProgramController::Phase;
    const Phase phase = programs.CurrentPhase();
    return phase == Phase::kRunning || phase == Phase::kWaitingOperator || phase == Phase::kLinkLost ||
           phase == Phase::kStoppingOutput || phase == Phase::kLastReading;
}

} // namespace

void frmmain::BuildMenuBar() {
    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));

    QAction* openData = AddMenuItem(QT_TR_NOOP("文件"), QT_TR_NOOP("打开数据…"));
    openData->setObjectName(QStringLiteral("OpenDataAction"));
    connect(openData, &QAction::triggered, this, [this] { charts_->ChooseDataFile(AppFolderPath()); });
    QAction* mqtt = AddMenuItem(QT_TR_NOOP("文件"), "MQTT…");
    mqtt->setObjectName(QStringLiteral("MqttAction"));
    connect(mqtt, &QAction::triggered, this, &frmmain::ShowMqttDialog);
    TopMenu(QT_TR_NOOP("文件"))->addSeparator();
    QAction* quit = AddMenuItem(QT_TR_NOOP("文件"), QT_TR_NOOP("退出"));
    quit->setObjectName(QStringLiteral("QuitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // As the title bar's close: the shut-down saves the settings and an open log.
    connect(quit, &QAction::triggered, this, &QWidget::close);
    QAction* chart = AddMenuItem(QT_TR_NOOP("视图"), QT_TR_NOOP("曲线"));
    chart->setObjectName(QStringLiteral("ChartAction"));
    chart->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(chart, &QAction::triggered, this, [this] {
        charts_->ShowLive(
            AppFolderPath(), [this] { return session_->Acquiring(); },
            [this] {
                // An export is named after the log being recorded, if any.
                const log::DataFile* file = session_->Log().Data();
                return file != nullptr ? QFileInfo(QString::fromStdString(file->path())).fileName() : QString();
            });
    });
    // One statement each: the order of a call's arguments is not the order they are made in.
    QAction* startRun = AddMenuItem(QT_TR_NOOP("测试"), QT_TR_NOOP("容量测试…"));
    QAction* stopRun = AddMenuItem(QT_TR_NOOP("测试"), QT_TR_NOOP("停止测试"));
    capacityRuns_ = new CapacityView(*this, *session_, *MenuBar, *startRun, *stopRun);
    // A bench on a broker tells of its tests, and takes no remote command while one runs.
    runcontrol::CapacityController& tests = capacityRuns_->Controller();
    capacityRuns_->SetGuard(runGuard_);
    BuildProgramMenu();
    runcontrol::ProgramController& programs = programRuns_->Controller();
    broker_->SetCapacityRunning([this] { return runGuard_->Held(); },
                                [&tests, &programs] {
                                    using Phase = runcontrol::CapacityController::Phase;
                                    const Phase phase = tests.CurrentPhase();
                                    const bool started = phase == Phase::kRunning || phase == Phase::kLinkLost ||
                                                         phase == Phase::kStoppingOutput ||
                                                         phase == Phase::kLastReading;
                                    if (started) {
                                        return capacity::SettingsJson(tests.Settings());
                                    }
                                    return ProgramStarted(programs) ? capacity::SettingsJson(programs.Settings())
                                                                    : std::string();
                                });
    broker_->SetRunningStep([&programs]() -> BrokerLink::RunningStep {
        const runcontrol::ProgramProgress progress = programs.Progress();
        if (!ProgramStarted(programs) || progress.step < 0) {
            return std::nullopt;
        }
        return std::make_pair(progress.step, progress.kind);
    });
    connect(&tests, &runcontrol::CapacityController::started, broker_,
            [this, &tests] { broker_->CapacityStarted(capacity::SettingsJson(tests.Settings())); });
    connect(&tests, &runcontrol::CapacityController::finished, broker_,
            [this](const capacity::Summary& summary, const QString&) {
                broker_->CapacityFinished(capacity::SummaryJson(summary));
            });
    // A program tells the broker as loadctl run does: its start and end as a test's, and each step.
    connect(&programs, &runcontrol::ProgramController::started, broker_,
            [this, &programs] { broker_->CapacityStarted(capacity::SettingsJson(programs.Settings())); });
    connect(&programs, &runcontrol::ProgramController::stepStarted, broker_, &BrokerLink::StepStarted);
    connect(&programs, &runcontrol::ProgramController::stepEnded, broker_, &BrokerLink::StepEnded);
    connect(&programs, &runcontrol::ProgramController::finished, broker_,
            [this](const runcontrol::ProgramOutcome& outcome, const QString&) {
                broker_->CapacityFinished(capacity::SummaryJson(outcome.summary));
            });

    new CellsMenu(*this); // 电池库 / Cells

    QMenu* language = TopMenu(QT_TR_NOOP("语言 / Language"));
    language->setObjectName(QStringLiteral("MenuLanguage"));
    languages_ = new QActionGroup(this);
    for (const auto& [item, name] : kLanguageItems) {
        QAction* action = language->addAction(QString::fromUtf8(name));
        action->setObjectName(QStringLiteral("actionLanguage_") + loadpanel::i18n::CodeOf(item));
        action->setCheckable(true);
        action->setChecked(item == loadpanel::i18n::LanguageInUse());
        action->setData(static_cast<int>(item));
        languages_->addAction(action);
    }
    connect(languages_, &QActionGroup::triggered, this,
            [this](QAction* action) { LanguageChosen(action->data().toInt()); });
}

QMenu* frmmain::TopMenu(const char* source) {
    for (QAction* action : MenuBar->actions()) {
        if (action->menu() != nullptr && action->property(kSourceProperty).toByteArray() == source) {
            return action->menu();
        }
    }
    QMenu* menu = MenuBar->addMenu(tr(source));
    menu->setObjectName(QStringLiteral("Menu") + QString::fromUtf8(source));
    menu->menuAction()->setProperty(kSourceProperty, QByteArray(source));
    return menu;
}

QAction* frmmain::AddMenuItem(const char* menuSource, const char* source) {
    QAction* action = TopMenu(menuSource)->addAction(tr(source));
    action->setProperty(kSourceProperty, QByteArray(source));
    return action;
}

void frmmain::LanguageChosen(int languageIndex) {
    const auto language = static_cast<Language>(languageIndex);
    if (!loadpanel::i18n::RememberLanguage(language)) {
        ShowMessage(this, tr("无法保存设置：\n") + loadpanel::i18n::SettingsFilePath());
    }
    // The main window shows every caption again at once (changeEvent); windows opened later come up in it.
    loadpanel::i18n::UseLanguage(language);
}

void frmmain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && ClientArea != nullptr) {
        Retranslate();
    }
    QWidget::changeEvent(event);
}

void frmmain::Retranslate() {
    const QString title = tr("电子负载 30W") + QString(48, QLatin1Char(' '));
    const QString mark = windowTitle().startsWith(shownTitle_) ? windowTitle().mid(shownTitle_.size()) : QString();
    shownTitle_ = title;
    setWindowTitle(title + mark);

    for (const auto& [widget, source] : captions_) {
        const QString text = tr(source);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(text);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(text);
        } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
            frame->setTitle(text);
        }
    }
    const int parity = Combo3->currentIndex();
    Combo3->clear();
    Combo3->addItems(ParityItems());
    Combo3->setCurrentIndex(parity);
    for (QAction* action : MenuBar->findChildren<QAction*>()) {
        const QByteArray source = action->property(kSourceProperty).toByteArray();
        if (!source.isEmpty()) {
            action->setText(tr(source.constData()));
        }
    }
    for (QAction* action : languages_->actions()) {
        action->setChecked(static_cast<Language>(action->data().toInt()) == loadpanel::i18n::LanguageInUse());
    }

    // The texts that follow the state, from where the state is kept.
    ShowPortOpen(session_->PortIsOpen());
    ShowAcquiring(session_->Acquiring());
    ShowOutput(session_->OutputShownOn());
    ShowRecordState(session_->Record());
    Message_Show->setText(session_->StatusText());
    capacityRuns_->ShowState();
    programRuns_->ShowState();
    if (!savedPath_.isEmpty()) {
        ShowSaved(savedPath_);
    }
}

} // namespace loadpanel::console

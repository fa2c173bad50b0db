#include "program.h"

#include "after_first_paint.h"
#include "broker_link.h"
#include "capacity_view.h"

#include "demo_module.h"
#include "frmmain.h"
#include "install_layout.h"
#include "language.h"
#include "message_box.h"
#include "settings_file.h"

#include "app_folder.h"
#include "log_messages.h"
#include "sim_server.h"
#include "workbook_log.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <iostream>
#include <string>

namespace loadpanel::app {

using console::frmmain;
using serial::PortMapping;
using serial::PortNames;

namespace {

// An installed program keeps its workbooks in the documents folder even when it could write to its own
// folder (run as root); one run from its build folder keeps them beside itself when it can.
std::string WorkbookFolder(const QString& applicationDir) {
    const std::string documents = loadpanel::log::DocumentsFolder();
    if (RunsFromInstall(applicationDir)) {
        const QString folder = QDir(QString::fromStdString(documents)).filePath(QStringLiteral("loadpanel"));
        QDir().mkpath(folder);
        return folder.toStdString();
    }
    return loadpanel::log::ChooseAppFolder(applicationDir.toStdString(), documents);
}

} // namespace

std::unique_ptr<Program> Program::Create(const PanelCommandLine& line, const QString& applicationDir, QString* error) {
    std::unique_ptr<Program> program(new Program);

    PortNames portNames;
    for (const PortMapping& mapping : line.ports)
        portNames.Add(mapping);
    if (line.demo) {
        program->demo_ = StartDemoModule(error);
        if (!program->demo_)
            return nullptr;
        PortMapping demoPort;
        demoPort.ok = true;
        demoPort.portNo = 1;
        demoPort.device = QString::fromStdString(program->demo_->DevicePath());
        portNames.Add(demoPort);
    }

    const std::string appFolder = WorkbookFolder(applicationDir);
    program->appFolder_ = QString::fromStdString(appFolder);
    // Journals are looked for where workbooks go and where a refused save goes: the log's own recovery.
    program->recovered_ = loadpanel::log::WorkbookLog(appFolder).RecoverJournals();

    // Chinese unless asked: the command line first, then the menu's last choice; never the system locale.
    loadpanel::i18n::UseLanguage(
        line.language.value_or(loadpanel::i18n::RememberedLanguage().value_or(loadpanel::i18n::Language::Chinese)));

    const SettingsLines settings = ReadSettingsFile();
    program->window_ = std::make_unique<frmmain>(portNames);
    frmmain& window = *program->window_;
    const QUrl guide = GuideAddress(applicationDir);
    if (!guide.isEmpty())
        window.SetGuideAddress(guide);
    window.StartUp(QString::fromLocal8Bit(settings.portLine.c_str()), LeadingNumber(settings.portLine),
                   QString::fromLocal8Bit(settings.baudLine.c_str()), program->appFolder_);
    if (line.demo) {
        window.setWindowTitle(window.windowTitle() + DemoTitleMark());
        window.CapacityRuns().SetSimulatedDevice(QString::fromStdString(program->demo_->DevicePath()), kDemoSpeed);
    }
    // Publishing to a broker goes on from the last run when the settings file says so, once the window is up.
    new console::AfterFirstPaint(window, [&window] {
        if (const QString problem = window.Broker().ApplyStored(); !problem.isEmpty())
            std::cerr << "loadpanel: MQTT: " << problem.toStdString() << std::endl;
    });
    connect(&window, &frmmain::aboutToClose, program.get(), &Program::ShutDown);
    return program;
}

Program::~Program() = default;

QStringList Program::RecoveredWorkbooks() const {
    QStringList workbooks;
    for (const loadpanel::log::RecoveredJournal& journal : recovered_) {
        for (const std::string& workbook : journal.workbooks)
            workbooks.append(QString::fromStdString(workbook));
    }
    return workbooks;
}

void Program::Show() {
    window_->show();
    const std::string text = loadpanel::log::RecoveredText(recovered_);
    if (text.empty())
        return;
    // After the window is up, so the box has the window behind it.
    QTimer::singleShot(0, window_.get(), [this, text] { ShowMessage(window_.get(), QString::fromStdString(text)); });
}

void Program::RequestClose() {
    // A box that refuses to close must not keep us here: a few rounds cover boxes stacked on boxes.
    for (int round = 0; round < 8; ++round) {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || box == window_.get())
            break;
        box->close();
    }
    window_->close();
    QCoreApplication::quit();
}

void Program::ShutDown() {
    const std::string baud = window_->Combo2Text().toLocal8Bit().toStdString();
    std::string why;
    if (!WriteSettingsFile(window_->Combo1Index() + 1, baud, &why))
        std::cerr << "loadpanel: could not write " << kSettingsFileName << " (" << why
                  << "); the port and baud rate of this run are not kept\n";
}

} // namespace loadpanel::app

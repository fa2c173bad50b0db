/*
 * Sets up a simulated module and a real window connected to it, and lets tests work the window by
 * control name. The constructor redirects the configuration folder, starts the module, then builds
 * the window on the module's device path; the destructor undoes this in reverse. Clicks go through
 * real mouse events, and results are read back from the window's own texts.
 */
#include "window_fixture.h"

#include <QTest>

using loadpanel::console::frmmain;
using loadpanel::serial::ParsePortMapping;
using loadpanel::serial::PortNames;
using loadpanel::sim::SimOptions;
using loadpanel::sim::SimServer;

namespace {
// COM2 names a device that never exists: a stopped module's pty number can be taken by another test's at once.
PortNames Com1Is(const std::string& device, const QString& missing) {
    PortNames names;
    names.Add(ParsePortMapping(QStringLiteral("COM1=") + QString::fromStdString(device)));
    names.Add(ParsePortMapping(QStringLiteral("COM2=") + missing));
    return names;
}
} // namespace

WindowFixture::WindowFixture(SimOptions options)
    : previousConfig_(qgetenv("XDG_CONFIG_HOME")), hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
      sim_(std::make_unique<SimServer>(options)) {
    // Set before the window is made, so that its settings come from the temporary folder.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    std::string error;
    if (!sim_->Start(&error)) {
        qFatal("the simulated module did not start: %s", error.c_str());
    }
    window_ = std::make_unique<frmmain>(Com1Is(sim_->DevicePath(), folder_.filePath(QStringLiteral("no-such-device"))));
    window_->StartUp(QStringLiteral("1"), 1, QStringLiteral("9600"), folder_.path());
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get())) {
        qFatal("the window was not shown");
    }
}

WindowFixture::~WindowFixture() {
    // The window goes first, while the module it talks to is still running.
    window_.reset();
    sim_->Stop();
    // qgetenv returns an empty value for an unset variable and for an empty one, so the flag
    // decides whether to restore or remove it.
    if (hadConfig_) {
        qputenv("XDG_CONFIG_HOME", previousConfig_);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

QPushButton* WindowFixture::Button(const char* name) const {
    return Find<QPushButton>(name);
}
QLineEdit* WindowFixture::Box(const char* name) const {
    return Find<QLineEdit>(name);
}
QLabel* WindowFixture::Label(const char* name) const {
    return Find<QLabel>(name);
}
QComboBox* WindowFixture::Combo(const char* name) const {
    return Find<QComboBox>(name);
}

void WindowFixture::Click(const char* buttonName) {
    QTest::mouseClick(Button(buttonName), Qt::LeftButton);
}

bool WindowFixture::OpenPort() {
    Click("Command1");
    // The caption is read straight after the click, without waiting, so the port has to open
    // within the click itself.
    return Button("Command1")->text() == QStringLiteral("关闭串口");
}

QString WindowFixture::ReadOnce() {
    Click("Command3");
    (void)QTest::qWaitFor([this] { return !Status().isEmpty(); }, 5000);
    return Status();
}

QString WindowFixture::Status() const {
    return Box("Message_Show")->text();
}

bool WindowFixture::WaitForStatus(const QString& text, int timeoutMs) {
    return QTest::qWaitFor([&] { return Status() == text; }, timeoutMs);
}

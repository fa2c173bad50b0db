#pragma once

#include "frmmain.h"
#include "message_catcher.h"
#include "sim_server.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

// One program run: the simulated module on a pty that the window knows as COM1, the window after its
// start-up, and a catcher for its message boxes.
class WindowFixture {
public:
    explicit WindowFixture(loadpanel::sim::SimOptions options = loadpanel::sim::SimOptions());
    ~WindowFixture();

    loadpanel::sim::SimServer& Sim() { return *sim_; }
    loadpanel::console::frmmain& Window() { return *window_; }
    MessageCatcher& Messages() { return catcher_; }

    QPushButton* Button(const char* name) const;
    QLineEdit* Box(const char* name) const;
    QLabel* Label(const char* name) const;
    QComboBox* Combo(const char* name) const;
    template <typename T> T* Find(const char* name) const {
        T* found = window_->findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) {
            qFatal("no control %s", name);
        }
        return found;
    }

    void Click(const char* buttonName);
    // Opens COM1 with the button; true when the caption says so.
    bool OpenPort();
    // Clicks the read button and waits for the reply check; returns the status text.
    QString ReadOnce();
    QString Status() const;
    bool WaitForStatus(const QString& text, int timeoutMs = 5000);
    std::size_t RequestCount() const { return sim_->RequestTimes().size(); }
    QString Folder() const { return folder_.path(); }       // the program's folder, where workbooks go
    QString ConfigFolder() const { return config_.path(); } // XDG_CONFIG_HOME while the window lives
    void CloseWindow() { window_->close(); }

private:
    QTemporaryDir folder_;
    // The window reads and writes its own settings file: never the user's.
    QTemporaryDir config_;
    QByteArray previousConfig_;
    bool hadConfig_ = false;
    std::unique_ptr<loadpanel::sim::SimServer> sim_;
    std::unique_ptr<loadpanel::console::frmmain> window_;
    MessageCatcher catcher_;
};

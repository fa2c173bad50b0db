#pragma once
// 文件 → MQTT…: the broker, the bench's name and the options. 连接 hands the settings to the window, which
// starts publishing and answers with what went wrong ("" closes the dialog); 断开 stops publishing.

#include "stored_settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace loadpanel::console {

class MqttDialog : public QDialog {
    Q_OBJECT

public:
    using Apply = std::function<QString(const mqtt::StoredBroker& stored)>;
    MqttDialog(const mqtt::StoredBroker& initial, const QString& status, Apply apply, QWidget* parent = nullptr);

    // What the boxes say, with enabled as given.
    mqtt::StoredBroker Settings(bool enabled) const;

private:
    QLineEdit* AddPath(QFormLayout* form, const QString& caption, const char* name, const std::string& path);
    void Submit(bool enabled);

    Apply apply_;
    QLineEdit* url_;
    QLineEdit* bench_;
    QLineEdit* prefix_;
    QLineEdit* user_;
    QLineEdit* passwordFile_;
    QLineEdit* ca_;
    QLineEdit* cert_;
    QLineEdit* key_;
    QCheckBox* discovery_;
    QCheckBox* control_;
    QCheckBox* insecure_;
    QSpinBox* queue_;
    QSpinBox* commandMaxAge_;
    QLabel* status_;
};

} // namespace loadpanel::console

#pragma once
// 测试 → 容量测试…: the battery, the presets and the rules of a capacity test. Start hands back the settings;
// the controller fills in what it reads from the module.

#include "capacity_settings.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace loadpanel::console {

class CapacityDialog : public QDialog {
    Q_OBJECT

public:
    explicit CapacityDialog(const capacity::CapacitySettings& initial, QWidget* parent = nullptr);

    capacity::CapacitySettings Settings() const;

    // What the dialog says about keeping the system awake (where no inhibitor can be had).
    void SetSleepNote(const QString& text);

private:
    struct LimitRow {
        QCheckBox* on;
        QDoubleSpinBox* value;
    };
    LimitRow AddLimit(QGridLayout* grid, int row, const QString& caption, double low, double high, int decimals,
                      const QString& suffix, const std::optional<double>& initial, double fallback);
    QSpinBox* AddReadings(QGridLayout* grid, int row, int initial);

    QLineEdit* label_;
    QSpinBox* rated_;
    QDoubleSpinBox* current_;
    QDoubleSpinBox* cutoff_;
    QDoubleSpinBox* power_;
    LimitRow voltage_{};
    QSpinBox* voltageReadings_;
    LimitRow capacity_{};
    LimitRow energy_{};
    LimitRow hours_{};
    LimitRow temperature_{};
    QCheckBox* trip_;
    QCheckBox* outputOff_;
    LimitRow collapse_{};
    QSpinBox* collapseReadings_;
    QLabel* sleepNote_;
};

} // namespace loadpanel::console

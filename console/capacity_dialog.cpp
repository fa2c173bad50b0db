/*
 * Builds the form of a capacity test from one CapacitySettings and reads it back into a new one.
 * The constructor fills the battery, preset and stop-rule boxes, with a fallback where the given
 * settings hold nothing usable, and Settings reads the same widgets. Most stop rules are a check
 * box beside a value box, made by AddLimit. The widgets are the only state between the two, so a
 * field added on one side needs its counterpart on the other.
 */
#include "capacity_dialog.h"

#include "preset_limits.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace loadpanel::console {

namespace {

// The limits the window's preset boxes clamp to.

QDoubleSpinBox* NumberBox(double low, double high, int decimals, const QString& suffix, double value,
                          const QString& caption) {
    // Made without a parent; the layout it is put in gives it one. Range and decimals come before
    // the value, because a spin box rounds and clamps a value to those in force: under Qt's
    // default of two decimals, 0.001 would become 0.
    auto* box = new QDoubleSpinBox;
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    box->setValue(value);
    box->setAccessibleName(caption);
    return box;
}

std::optional<double> IfOn(QCheckBox* on, QDoubleSpinBox* value, double scale = 1.0) {
    // The value box keeps its number while the rule is off, so the check box alone decides whether
    // there is a limit. With a scale of 3600, 1.5 h gives 5400 s.
    if (!on->isChecked()) {
        return std::nullopt;
    }
    return value->value() * scale;
}

} // namespace

CapacityDialog::CapacityDialog(const capacity::CapacitySettings& initial, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("容量测试"));
    setObjectName(QStringLiteral("CapacityTestDialog"));
    auto* layout = new QVBoxLayout(this);

    auto* battery = new QGroupBox(tr("电池与预设"));
    auto* form = new QFormLayout(battery);
    label_ = new QLineEdit(QString::fromStdString(initial.label));
    label_->setObjectName(QStringLiteral("TestLabel"));
    label_->setAccessibleName(tr("电池标签"));
    label_->setMaxLength(64);
    form->addRow(tr("电池标签"), label_);
    rated_ = new QSpinBox;
    rated_->setObjectName(QStringLiteral("TestRated"));
    rated_->setRange(0, 1'000'000);
    rated_->setSuffix(QStringLiteral(" mAh"));
    // A spin box shows its special text in place of its lowest value, so 0 reads as not filled in,
    // and Settings leaves the rated capacity empty for it.
    rated_->setSpecialValueText(tr("不填"));
    rated_->setValue(static_cast<int>(initial.ratedCapacityMah.value_or(0)));
    rated_->setAccessibleName(tr("额定容量"));
    form->addRow(tr("额定容量"), rated_);
    using protocol::kCutoffVoltageLimit;
    using protocol::kPowerLimitLimit;
    using protocol::kSetCurrentLimit;
    // A current of 0 or less counts as not set and shows 1 A; the cut-off and the power limit
    // below fall back in the same way to 3 V and 25 W.
    current_ = NumberBox(kSetCurrentLimit.lower, kSetCurrentLimit.upper, kSetCurrentLimit.decimals,
                         QStringLiteral(" A"), initial.currentA > 0 ? initial.currentA : 1.0, tr("放电电流"));
    current_->setObjectName(QStringLiteral("TestCurrent"));
    form->addRow(tr("放电电流"), current_);
    cutoff_ = NumberBox(kCutoffVoltageLimit.lower, kCutoffVoltageLimit.upper, kCutoffVoltageLimit.decimals,
                        QStringLiteral(" V"), initial.cutoffV > 0 ? initial.cutoffV : 3.0, tr("截止电压"));
    cutoff_->setObjectName(QStringLiteral("TestCutoff"));
    form->addRow(tr("截止电压"), cutoff_);
    power_ = NumberBox(kPowerLimitLimit.lower, kPowerLimitLimit.upper, kPowerLimitLimit.decimals, QStringLiteral(" W"),
                       initial.powerLimitW > 0 ? initial.powerLimitW : 25.0, tr("功率上限"));
    power_->setObjectName(QStringLiteral("TestPower"));
    form->addRow(tr("功率上限"), power_);
    layout->addWidget(battery);

    const capacity::StopRules& rules = initial.rules;
    auto* stops = new QGroupBox(tr("停止条件"));
    auto* grid = new QGridLayout(stops);
    trip_ = new QCheckBox(tr("模块保护 (UVLO/OPP/OTP)"));
    trip_->setChecked(rules.protectionTrip);
    grid->addWidget(trip_, 0, 0, 1, 4);
    outputOff_ = new QCheckBox(tr("输出被关闭"));
    outputOff_->setChecked(rules.outputFoundOff);
    grid->addWidget(outputOff_, 1, 0, 1, 4);
    // The collapse threshold is a plain number with a separate switch, not an optional. It goes in
    // as the fallback, which leaves the row unticked; ticking it on the next line fires toggled,
    // and that enables the value box too.
    collapse_ = AddLimit(grid, 2, tr("电流 ≤"), 0.0, 1.0, 3, QStringLiteral(" A"), std::nullopt, rules.collapseBelowA);
    collapse_.on->setChecked(rules.currentCollapse);
    collapseReadings_ = AddReadings(grid, 2, rules.collapseReadings);
    // Without a voltage rule the row is unticked but offers the preset cut-off: a cutoffV of 2.8
    // shows 2.80 V here, and a cutoffV of 0 shows 3.00 V.
    voltage_ = AddLimit(grid, 3, tr("电压 ≤"), 0.0, protocol::kCutoffVoltageLimit.upper, 2, QStringLiteral(" V"),
                        rules.voltageAtOrBelowV, initial.cutoffV > 0 ? initial.cutoffV : 3.0);
    voltageReadings_ = AddReadings(grid, 3, rules.voltageReadings);
    temperature_ = AddLimit(grid, 4, tr("温度 ≥"), 0, 150, 0, tr(" ℃"), rules.temperatureC, 75);
    capacity_ = AddLimit(grid, 5, tr("容量 ≥"), 0.001, 1000, 3, QStringLiteral(" Ah"), rules.capacityAh, 2.0);
    energy_ = AddLimit(grid, 6, tr("能量 ≥"), 0.001, 10000, 3, QStringLiteral(" Wh"), rules.energyWh, 10.0);
    // The rule is kept in seconds and shown in hours: 36000 s shows as 10.00 h, and Settings
    // multiplies by 3600 on the way back.
    const std::optional<double> hours =
        rules.durationS ? std::optional<double>(*rules.durationS / 3600.0) : std::nullopt;
    hours_ = AddLimit(grid, 7, tr("时间 ≥"), 0.01, 1000, 2, QStringLiteral(" h"), hours, 10.0);
    layout->addWidget(stops);

    sleepNote_ = new QLabel;
    sleepNote_->setObjectName(QStringLiteral("TestSleepNote"));
    sleepNote_->setWordWrap(true);
    sleepNote_->setTextFormat(Qt::PlainText);
    // Takes no room in the layout until SetSleepNote gives it a text.
    sleepNote_->hide();
    layout->addWidget(sleepNote_);

    auto* buttons = new QDialogButtonBox;
    QPushButton* start = buttons->addButton(tr("开始"), QDialogButtonBox::AcceptRole);
    start->setObjectName(QStringLiteral("TestStart"));
    // As the default button it is also what Enter presses.
    start->setDefault(true);
    buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("TestCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CapacityDialog::LimitRow CapacityDialog::AddLimit(QGridLayout* grid, int row, const QString& caption, double low,
                                                  double high, int decimals, const QString& suffix,
                                                  const std::optional<double>& initial, double fallback) {
    auto* on = new QCheckBox(caption);
    on->setChecked(initial.has_value());
    auto* value = NumberBox(low, high, decimals, suffix, initial.value_or(fallback), caption);
    // The connection below acts only when the box changes, so the starting state has to be set
    // here.
    value->setEnabled(on->isChecked());
    connect(on, &QCheckBox::toggled, value, &QWidget::setEnabled);
    grid->addWidget(on, row, 0);
    grid->addWidget(value, row, 1);
    return {on, value};
}

// Fills column 2 of a row whose columns 0 and 1 AddLimit has taken, so both must be given the same
// row number. The count is at least 1.
QSpinBox* CapacityDialog::AddReadings(QGridLayout* grid, int row, int initial) {
    auto* readings = new QSpinBox;
    readings->setRange(1, 1000);
    readings->setPrefix(tr("连续 "));
    readings->setSuffix(tr(" 次"));
    readings->setValue(initial);
    readings->setAccessibleName(tr("连续次数"));
    grid->addWidget(readings, row, 2);
    return readings;
}

capacity::CapacitySettings CapacityDialog::Settings() const {
    // Fields that have no widget here keep the defaults of CapacitySettings.
    capacity::CapacitySettings s;
    s.label = label_->text().trimmed().toStdString();
    if (rated_->value() > 0) {
        s.ratedCapacityMah = rated_->value();
    }
    s.currentA = current_->value();
    s.cutoffV = cutoff_->value();
    s.powerLimitW = power_->value();
    capacity::StopRules& r = s.rules;
    r.protectionTrip = trip_->isChecked();
    r.outputFoundOff = outputOff_->isChecked();
    r.currentCollapse = collapse_.on->isChecked();
    // The threshold and the reading counts are handed over even when their rule is off;
    // currentCollapse and the empty optionals say which rules apply.
    r.collapseBelowA = collapse_.value->value();
    r.collapseReadings = collapseReadings_->value();
    r.voltageAtOrBelowV = IfOn(voltage_.on, voltage_.value);
    r.voltageReadings = voltageReadings_->value();
    r.temperatureC = IfOn(temperature_.on, temperature_.value);
    r.capacityAh = IfOn(capacity_.on, capacity_.value);
    r.energyWh = IfOn(energy_.on, energy_.value);
    r.durationS = IfOn(hours_.on, hours_.value, 3600.0);
    return s;
}

void CapacityDialog::SetSleepNote(const QString& text) {
    sleepNote_->setText(text);
    sleepNote_->setVisible(!text.isEmpty());
}

} // namespace loadpanel::console

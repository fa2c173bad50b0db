/*
 * Builds the input fields for one program step and writes each edit straight into that step. Which
 * fields appear depends on the step's kind at construction, so a new kind is announced by
 * kindChanged and the owner makes a new form; other edits emit edited. Small helpers create the
 * fields, fill them before connecting, and file them under the path, relative to the step, that a
 * problem would name. The form judges no values itself and leaves that to the program's check.
 */
#include "program_step_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>

namespace loadpanel::console {

using capacity::StepKind;

namespace {

// The order here is the order in the list box; the enum value travels as item data, so rows can be
// rearranged freely. A kind missing from this list could not be chosen or shown as selected.
constexpr StepKind kKinds[] = {StepKind::kCc,    StepKind::kCp,      StepKind::kCr,     StepKind::kRest,
                               StepKind::kPulse, StepKind::kMonitor, StepKind::kPrompt, StepKind::kLoop};

// Wide ranges on purpose: the program's check, not the box, says what is allowed, and names the field.
constexpr double kHighValue = 1e7;

} // namespace

// Also names the kinds in the editor's table and on the chart's bands. The empty string after the
// switch covers a number cast to StepKind that matches no case.
QString ProgramStepForm::KindCaption(StepKind kind) {
    switch (kind) {
    case StepKind::kCc:
        return tr("恒流 CC");
    case StepKind::kCp:
        return tr("恒功率 CP");
    case StepKind::kCr:
        return tr("恒阻 CR");
    case StepKind::kRest:
        return tr("静置");
    case StepKind::kPulse:
        return tr("脉冲内阻");
    case StepKind::kMonitor:
        return tr("监测");
    case StepKind::kPrompt:
        return tr("提示");
    case StepKind::kLoop:
        return tr("循环");
    }
    return QString();
}

// `step` must be an element of program.steps, not a copy: the loop case works out its index from
// its address, and StepChoice compares addresses to leave it out. It must also stay at that
// address for as long as the fields can write to it.
ProgramStepForm::ProgramStepForm(const capacity::Program& program, capacity::ProgramStep& step, QWidget* parent)
    : QWidget(parent), program_(program), step_(step) {
    setObjectName(QStringLiteral("ProgramStepForm"));
    auto* form = new QFormLayout(this);

    auto* kind = new QComboBox;
    kind->setObjectName(QStringLiteral("StepKind"));
    kind->setAccessibleName(tr("类型"));
    for (StepKind k : kKinds) {
        kind->addItem(KindCaption(k), static_cast<int>(k));
    }
    // Selected before the signal is connected, so building the form does not report a change of
    // kind.
    kind->setCurrentIndex(kind->findData(static_cast<int>(step_.kind)));
    form->addRow(tr("类型"), kind);
    fields_[QStringLiteral("kind")] = kind;
    connect(kind, &QComboBox::currentIndexChanged, this, [this, kind] {
        step_.kind = static_cast<StepKind>(kind->currentData().toInt());
        // A kind's own value starts where a person would start, not at 0.
        if (step_.kind == StepKind::kCp && step_.powerW <= 0.0) {
            step_.powerW = 5.0;
        } else if (step_.kind == StepKind::kCr && step_.resistanceOhm <= 0.0) {
            step_.resistanceOhm = 4.0;
        } else if (step_.kind == StepKind::kCc && !step_.current.amperes && !step_.current.cRate) {
            step_.current.amperes = 1.0;
        }
        // Sent after step_ is complete, because the listener builds the next form from it. Values
        // of the other kinds stay in the step, so switching to another kind and back loses
        // nothing.
        emit kindChanged();
    });

    auto* id = new QLineEdit(QString::fromStdString(step_.id));
    id->setObjectName(QStringLiteral("StepId"));
    id->setAccessibleName(tr("标识"));
    id->setMaxLength(64);
    form->addRow(tr("标识"), id);
    fields_[QStringLiteral("id")] = id;
    connect(id, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Outer spaces are dropped because next and to refer to a step by its exact id.
        step_.id = text.trimmed().toStdString();
        emit edited();
    });

    AddKindFields(form);
    // A loop step has its own target and count instead of end conditions and a following step.
    // What the step holds for those is left as it is, merely not shown.
    if (step_.kind != StepKind::kLoop) {
        AddUntilFields(form);
        StepChoice(form, tr("之后"), QStringLiteral("next"), step_.next, true, -1);
    }
}

// Null for a path that this kind of step has no field for; the problem then shows only on the row
// and in the list.
QWidget* ProgramStepForm::Field(const QString& path) const {
    const auto it = fields_.find(path);
    return it == fields_.end() ? nullptr : it->second;
}

// Adds what belongs to the kind alone. Rest and monitor steps have no settings of their own and
// are fully described by their end conditions and next step.
void ProgramStepForm::AddKindFields(QFormLayout* form) {
    capacity::PulseParameters& p = step_.pulse;
    switch (step_.kind) {
    case StepKind::kCc:
        CurrentField(form, tr("电流"), QStringLiteral("current"), step_.current);
        break;
    case StepKind::kCp:
        Number(form, tr("功率"), QStringLiteral("power_w"), step_.powerW, kHighValue, 2, QStringLiteral(" W"));
        break;
    case StepKind::kCr:
        Number(form, tr("电阻"), QStringLiteral("resistance_ohm"), step_.resistanceOhm, kHighValue, 3,
               QStringLiteral(" Ω"));
        break;
    case StepKind::kPulse:
        CurrentField(form, tr("基础电流 I1"), QStringLiteral("i1"), p.i1);
        CurrentField(form, tr("脉冲电流 I2"), QStringLiteral("i2"), p.i2);
        Number(form, tr("保持时间"), QStringLiteral("hold_s"), p.holdS, kHighValue, 1, QStringLiteral(" s"));
        Whole(form, tr("脉冲次数"), QStringLiteral("pulses"), p.pulses, 0, 1000);
        Number(form, tr("脉冲间隔"), QStringLiteral("spacing_s"), p.spacingS, kHighValue, 1, QStringLiteral(" s"));
        Number(form, tr("V2 取值时刻"), QStringLiteral("v2_at_s"), p.v2AtS, kHighValue, 2, QStringLiteral(" s"));
        Number(form, tr("脉冲时长"), QStringLiteral("pulse_s"), p.pulseS, kHighValue, 2, QStringLiteral(" s"));
        Whole(form, tr("平均读数"), QStringLiteral("mean_readings"), p.meanReadings, 0, 1000);
        Number(form, tr("引线电阻"), QStringLiteral("lead_mohm"), p.leadMohm, kHighValue, 2, QStringLiteral(" mΩ"));
        Whole(form, tr("最小 ΔV 步数"), QStringLiteral("min_delta_steps"), p.minDeltaSteps, 0, 1000);
        break;
    case StepKind::kPrompt: {
        auto* text = new QLineEdit(QString::fromStdString(step_.text));
        text->setObjectName(QStringLiteral("StepText"));
        text->setAccessibleName(tr("提示文字"));
        form->addRow(tr("提示文字"), text);
        fields_[QStringLiteral("text")] = text;
        connect(text, &QLineEdit::textEdited, this, [this](const QString& value) {
            step_.text = value.toStdString();
            emit edited();
        });
        break;
    }
    case StepKind::kLoop: {
        // Pointer subtraction gives the step's index. For the third step it is 2, so only steps 0
        // and 1 are offered and a loop can only go back; for the first step it is 0 and no step is
        // offered.
        const int self = static_cast<int>(&step_ - program_.steps.data());
        StepChoice(form, tr("回到"), QStringLiteral("to"), step_.to, false, self);
        Whole(form, tr("总次数"), QStringLiteral("times"), step_.times, 0, 100000);
        Optional(form, tr("容量低于首轮 %"), QStringLiteral("stop_below_pct"), step_.stopBelowPct, 80, kHighValue, 1,
                 QStringLiteral(" %"));
        break;
    }
    case StepKind::kRest:
    case StepKind::kMonitor:
        break;
    }
}

// Each condition is off until its box is ticked; the numbers passed here are only starting
// suggestions. The cutoff is read once, so a form already on show keeps its suggestion when the
// program's cutoff changes.
void ProgramStepForm::AddUntilFields(QFormLayout* form) {
    capacity::EndConditions& u = step_.until;
    const double cutoff = program_.cutoffV;
    Optional(form, tr("电压 ≤"), QStringLiteral("until.voltage_v_below"), u.voltageBelowV, cutoff, kHighValue, 3,
             QStringLiteral(" V"));
    Optional(form, tr("电压 ≥"), QStringLiteral("until.voltage_v_above"), u.voltageAboveV, 4.2, kHighValue, 3,
             QStringLiteral(" V"));
    Whole(form, tr("电压连续次数"), QStringLiteral("until.voltage_readings"), u.voltageReadings, 0, 1000);
    Optional(form, tr("电流 ≤"), QStringLiteral("until.current_a_below"), u.currentBelowA, 0.02, kHighValue, 3,
             QStringLiteral(" A"));
    Whole(form, tr("电流连续次数"), QStringLiteral("until.current_readings"), u.currentReadings, 0, 1000);
    Optional(form, tr("时间 ≥"), QStringLiteral("until.time_s"), u.timeS, 600, kHighValue, 1, QStringLiteral(" s"));
    Optional(form, tr("容量 ≥"), QStringLiteral("until.capacity_ah"), u.capacityAh, 1.0, kHighValue, 3,
             QStringLiteral(" Ah"));
    Optional(form, tr("能量 ≥"), QStringLiteral("until.energy_wh"), u.energyWh, 1.0, kHighValue, 3,
             QStringLiteral(" Wh"));
    Optional(form, tr("|dV/dt| ≤"), QStringLiteral("until.dvdt_mv_per_min_below"), u.dvdtBelowMvPerMin, 1.0, kHighValue,
             2, QStringLiteral(" mV/min"));
    Optional(form, tr("dV/dt 窗口"), QStringLiteral("until.dvdt_window_s"), u.dvdtWindowS, 600, kHighValue, 0,
             QStringLiteral(" s"));
    auto* cutoffEnds = new QCheckBox(tr("模块截止 (UVLO) 结束本步"));
    cutoffEnds->setObjectName(QStringLiteral("StepCutoff"));
    cutoffEnds->setChecked(u.cutoff);
    form->addRow(cutoffEnds);
    fields_[QStringLiteral("until.cutoff")] = cutoffEnds;
    connect(cutoffEnds, &QCheckBox::toggled, this, [this](bool on) {
        step_.until.cutoff = on;
        emit edited();
    });
}

// The handler keeps a reference to `value`, so callers pass a member of the step and never a local
// variable.
QDoubleSpinBox* ProgramStepForm::Number(QFormLayout* form, const QString& caption, const QString& path, double& value,
                                        double high, int decimals, const QString& suffix) {
    auto* box = new QDoubleSpinBox;
    box->setRange(0.0, high);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    box->setValue(value);
    box->setAccessibleName(caption);
    box->setKeyboardTracking(true); // checked as the operator types
    form->addRow(caption, box);
    fields_[path] = box;
    // Written only when edited, so a value read from a file stays exactly as it was.
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, &value](double v) {
        value = v;
        emit edited();
    });
    return box;
}

// Callers start the range at 0 even for counts, so that 0 can be entered and the check can answer
// it at the field.
QSpinBox* ProgramStepForm::Whole(QFormLayout* form, const QString& caption, const QString& path, int& value, int low,
                                 int high) {
    auto* box = new QSpinBox;
    box->setRange(low, high);
    box->setValue(value);
    box->setAccessibleName(caption);
    form->addRow(caption, box);
    fields_[path] = box;
    connect(box, &QSpinBox::valueChanged, this, [this, &value](int v) {
        value = v;
        emit edited();
    });
    return box;
}

// Makes a row whose label is the tick box that turns the value on. Only the number box is filed
// under the path, so a problem colours the number and not the tick.
void ProgramStepForm::Optional(QFormLayout* form, const QString& caption, const QString& path,
                               std::optional<double>& value, double fallback, double high, int decimals,
                               const QString& suffix) {
    auto* on = new QCheckBox(caption);
    on->setChecked(value.has_value());
    auto* box = new QDoubleSpinBox;
    box->setRange(0.0, high);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    box->setValue(value.value_or(fallback));
    box->setAccessibleName(caption);
    box->setEnabled(value.has_value());
    form->addRow(on, box);
    fields_[path] = box;
    connect(on, &QCheckBox::toggled, this, [this, box, &value](bool checked) {
        box->setEnabled(checked);
        // Ticking takes the number already in the box: an unset time becomes 600 s at once.
        // Unticking clears the value but leaves the number in the disabled box for the next time.
        value = checked ? std::optional<double>(box->value()) : std::nullopt;
        emit edited();
    });
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, on, &value](double v) {
        // While the condition is off, a change of the number must not give it a value.
        if (on->isChecked()) {
            value = v;
            emit edited();
        }
    });
}

// Edits a current given either in amperes or as a C rate, with one number box and a unit list.
// After an edit exactly one of the two is set.
void ProgramStepForm::CurrentField(QFormLayout* form, const QString& caption, const QString& name,
                                   capacity::Current& current) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QDoubleSpinBox;
    box->setRange(0.0, kHighValue);
    box->setDecimals(3);
    box->setAccessibleName(caption);
    auto* unit = new QComboBox;
    unit->setAccessibleName(caption + tr(" 单位"));
    unit->addItem(QStringLiteral("A"));
    unit->addItem(tr("C (倍率)"));
    // Amperes win if both are set, and a current with neither is shown as 0 A. Nothing is written
    // back until the operator changes something.
    unit->setCurrentIndex(current.cRate && !current.amperes ? 1 : 0);
    box->setValue(current.cRate && !current.amperes ? *current.cRate : current.amperes.value_or(0.0));
    layout->addWidget(box, 1);
    layout->addWidget(unit);
    form->addRow(caption, row);
    fields_[name + QStringLiteral("_a")] = box;
    // Both names lead to the same box, since a problem may name either form of the value.
    fields_[name + QStringLiteral("_c")] = box;
    fields_[name + QStringLiteral("_unit")] = unit;
    const auto store = [this, box, unit, &current] {
        // Changing the unit keeps the number and does not convert it: 0.5 A becomes 0.5 C.
        current = unit->currentIndex() == 1 ? capacity::Current{std::nullopt, box->value()}
                                            : capacity::Current{box->value(), std::nullopt};
        emit edited();
    };
    connect(box, &QDoubleSpinBox::valueChanged, this, store);
    connect(unit, &QComboBox::currentIndexChanged, this, store);
}

// Offers steps by number and id but stores the id alone, so the choice still means the same step
// after the list is reordered. The empty string stands for the following step, and "end" for the
// end of the program.
QComboBox* ProgramStepForm::StepChoice(QFormLayout* form, const QString& caption, const QString& path,
                                       std::string& value, bool withNextAndEnd, int before) {
    auto* choice = new QComboBox;
    choice->setAccessibleName(caption);
    if (withNextAndEnd) {
        choice->addItem(tr("下一步"), QString());
        choice->addItem(tr("结束"), QStringLiteral("end"));
    }
    // A negative `before` offers the whole list; otherwise only the steps in front of that index,
    // so 0 offers none.
    const int count = before < 0 ? static_cast<int>(program_.steps.size()) : before;
    for (int i = 0; i < count; ++i) {
        const capacity::ProgramStep& other = program_.steps[static_cast<std::size_t>(i)];
        // A step without an id cannot be referred to, and a step is not offered as its own target.
        if (!other.id.empty() && &other != &step_) {
            const QString id = QString::fromStdString(other.id);
            choice->addItem(tr("步骤 %1 (%2)").arg(i + 1).arg(id), id);
        }
    }
    // A name no step has (yet) is kept and shown as it is, for the check to point at.
    const QString current = QString::fromStdString(value);
    if (choice->findData(current) < 0) {
        choice->addItem(current.isEmpty() ? tr("(未选)") : current, current);
    }
    // The entry exists by now, so the lookup succeeds; it is selected before connecting, so
    // showing the value does not count as an edit.
    choice->setCurrentIndex(choice->findData(current));
    form->addRow(caption, choice);
    fields_[path] = choice;
    connect(choice, &QComboBox::currentIndexChanged, this, [this, choice, &value] {
        value = choice->currentData().toString().toStdString();
        emit edited();
    });
    return choice;
}

} // namespace loadpanel::console

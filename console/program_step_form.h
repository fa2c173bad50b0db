#pragma once
// The fields of one program step, as the file format has them: its kind's values, its end conditions and what
// comes next. Every edit goes straight into the step; each field is known by its JSON path within the step
// ("power_w", "until.voltage_v_below"), so a problem the check finds can be shown on the field it names.

#include "program.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QSpinBox;

namespace loadpanel::console {

class ProgramStepForm : public QWidget {
    Q_OBJECT

public:
    // `program` is read for the ids a jump or a loop may name; `step` is the one edited.
    ProgramStepForm(const capacity::Program& program, capacity::ProgramStep& step, QWidget* parent = nullptr);

    // The field of a path within the step, or nullptr.
    QWidget* Field(const QString& path) const;
    const std::map<QString, QWidget*>& Fields() const { return fields_; }

    // The operator's name of a kind.
    static QString KindCaption(capacity::StepKind kind);

signals:
    // A value changed; the step holds it already.
    void edited();
    // The kind changed: the form must be built again for its fields.
    void kindChanged();

private:
    void AddKindFields(QFormLayout* form);
    void AddUntilFields(QFormLayout* form);
    QDoubleSpinBox* Number(QFormLayout* form, const QString& caption, const QString& path, double& value, double high,
                           int decimals, const QString& suffix);
    QSpinBox* Whole(QFormLayout* form, const QString& caption, const QString& path, int& value, int low, int high);
    void Optional(QFormLayout* form, const QString& caption, const QString& path, std::optional<double>& value,
                  double fallback, double high, int decimals, const QString& suffix);
    void CurrentField(QFormLayout* form, const QString& caption, const QString& name, capacity::Current& current);
    QComboBox* StepChoice(QFormLayout* form, const QString& caption, const QString& path, std::string& value,
                          bool withNextAndEnd, int before);

    const capacity::Program& program_;
    capacity::ProgramStep& step_;
    std::map<QString, QWidget*> fields_;
};

} // namespace loadpanel::console

#pragma once
// 测试 → 放电程序…: a discharge program's steps in a table (added, removed and moved with buttons or keys), the
// selected step's fields, the limits of the whole program, and the program's check run on every edit with the
// failing fields shown. Programs are opened from and saved to program files; Start hands the program back.

#include "program.h"
#include "program_check.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <map>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTableWidget;

namespace loadpanel::console {

class ProgramStepForm;

class ProgramEditor : public QDialog {
    Q_OBJECT

public:
    explicit ProgramEditor(capacity::Program initial, QWidget* parent = nullptr);

    const capacity::Program& GetProgram() const { return program_; }
    void SetProgram(capacity::Program program);
    // What the check says of the program as it stands.
    const std::vector<capacity::ProgramProblem>& Problems() const { return problems_; }

    // Reads a program file; false with every problem (path and line) in `error`, the program shown unchanged.
    bool OpenFile(const QString& path, QString& error);
    // Writes the program to a file; false with why. A program that does not pass its check is not written.
    bool SaveFile(const QString& path, QString& error);
    // The file last opened or saved ("" for none).
    QString FilePath() const { return path_; }

    int CurrentStep() const;
    void SelectStep(int index);
    // After the selected step (or at the end), a step of the selected one's kind.
    void AddStep();
    void RemoveStep();
    void MoveStep(int delta);

    // The field of a problem's path (`steps[1].until.time_s`, `safety.max_time_s`) when it is on show.
    QWidget* FieldOf(const QString& path) const;
    QTableWidget* Table() const { return table_; }
    QPushButton* StartButton() const { return start_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildProgramFields(QWidget* box);
    void BuildForm();
    void DropForm();
    void ShowTable();
    void Revalidate();
    void ChooseOpen();
    void ChooseSave();
    QDoubleSpinBox* ProgramNumber(const QString& caption, const QString& path, double& value, double high, int decimals,
                                  const QString& suffix);
    void ProgramOptional(QWidget* parent, QFormLayout* form, const QString& caption, const QString& path,
                         std::optional<double>& value, double fallback, int decimals, const QString& suffix);
    void ShowProgramValues();

    capacity::Program program_;
    std::vector<capacity::ProgramProblem> problems_;
    QString path_;
    QTableWidget* table_ = nullptr;
    QScrollArea* formArea_ = nullptr;
    QPointer<ProgramStepForm> form_;
    QLabel* problemsLabel_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QWidget* programBox_ = nullptr;
    std::map<QString, QWidget*> programFields_; // the whole program's fields by path
    std::vector<QWidget*> marked_;              // fields shown with a problem
};

} // namespace loadpanel::console

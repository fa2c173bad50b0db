/*
 * Edits one discharge program in place: the table, the step form and the limit fields are views of
 * program_, and their handlers write straight into it. A change to the step list keeps a fixed
 * order: drop the form, change the vector, refill the table, select a row, build a new form, check
 * again. The form holds a reference to one element of that vector, so it must be gone before the
 * vector changes. The check reports problems by path, and those paths lead back to the rows and
 * fields to colour. Starting and saving both need the last check to have found nothing.
 */
#include "program_editor.h"

#include "message_box.h"
#include "program_file.h"
#include "program_step_form.h"
#include "program_text.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace loadpanel::console {

using capacity::ProgramStep;
using capacity::StepKind;

namespace {

// A spin box clamps what it is given to its range, so the ceiling is wide and an unusual value
// reaches the check instead of being cut down here.
constexpr double kHighValue = 1e7;
// The same pink that Revalidate gives the table cells (0xff, 0xd6, 0xd6); change both together.
const char* const kProblemStyle = "background-color: #ffd6d6;";
// Files bigger than this are not programs; read no further.
constexpr qint64 kMaxProgramBytes = 4 * 1024 * 1024;

// A step's index in a path ("steps[3].until.time_s" → 3, rest "until.time_s"), or -1.
int StepOfPath(const QString& path, QString& rest) {
    // A path without this prefix belongs to the whole program, and `rest` is then left untouched.
    if (!path.startsWith(QStringLiteral("steps["))) {
        return -1;
    }
    const int close = static_cast<int>(path.indexOf(QLatin1Char(']')));
    bool ok = false;
    // Six is the length of "steps[": in "steps[3].until.time_s" the bracket closes at 7, so one
    // character, "3", is read. Without a closing bracket the text may still parse as a number,
    // which is why `close` is tested as well.
    const int index = path.mid(6, close - 6).toInt(&ok);
    if (close < 0 || !ok) {
        return -1;
    }
    // A path that names the step itself, "steps[3]", leaves `rest` empty; a form has no field of
    // that name, so only the row is marked.
    rest = path.mid(close + 1);
    if (rest.startsWith(QLatin1Char('.'))) {
        rest.remove(0, 1);
    }
    return index;
}

// The starting point when there are no steps to edit: one constant-current step of 1 A ending at
// 3.0 V, 0.2 V above the program's cutoff.
capacity::Program NewProgram() {
    capacity::Program program;
    ProgramStep step;
    step.kind = StepKind::kCc;
    step.current.amperes = 1.0;
    step.until.voltageBelowV = 3.0;
    program.cutoffV = 2.8;
    program.steps.push_back(step);
    return program;
}

} // namespace

ProgramEditor::ProgramEditor(capacity::Program initial, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("放电程序"));
    setObjectName(QStringLiteral("ProgramEditor"));
    // A program without steps is replaced whole, its name and limits included, because the editor
    // works on at least one step; RemoveStep keeps to the same rule.
    program_ = initial.steps.empty() ? NewProgram() : std::move(initial);
    auto* layout = new QVBoxLayout(this);

    programBox_ = new QGroupBox(tr("程序与安全限值"));
    programBox_->setObjectName(QStringLiteral("ProgramLimits"));
    // Giving the layout its parent also installs it, and ShowProgramValues later finds it through
    // programBox_->layout().
    new QVBoxLayout(programBox_);
    layout->addWidget(programBox_);

    auto* steps = new QGroupBox(tr("步骤"));
    auto* stepsLayout = new QHBoxLayout(steps);
    auto* left = new QVBoxLayout;
    table_ = new QTableWidget(0, 5);
    table_->setObjectName(QStringLiteral("ProgramSteps"));
    table_->setAccessibleName(tr("步骤"));
    table_->setHorizontalHeaderLabels({tr("标识"), tr("类型"), tr("设定"), tr("结束条件"), tr("之后")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    table_->setMinimumWidth(560);
    left->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("添加"));
    add->setObjectName(QStringLiteral("StepAdd"));
    add->setToolTip(tr("添加一步 (Insert)"));
    remove_ = new QPushButton(tr("删除"));
    remove_->setObjectName(QStringLiteral("StepRemove"));
    remove_->setToolTip(tr("删除所选步骤 (Delete)"));
    up_ = new QPushButton(tr("上移"));
    up_->setObjectName(QStringLiteral("StepUp"));
    up_->setToolTip(tr("上移 (Ctrl+Up)"));
    down_ = new QPushButton(tr("下移"));
    down_->setObjectName(QStringLiteral("StepDown"));
    down_->setToolTip(tr("下移 (Ctrl+Down)"));
    for (QPushButton* button : {add, remove_, up_, down_}) {
        // Push buttons in a dialog are auto-default, so without this Enter pressed in a field
        // could add, delete or move a step.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    left->addLayout(buttons);
    stepsLayout->addLayout(left, 3);
    connect(add, &QPushButton::clicked, this, &ProgramEditor::AddStep);
    connect(remove_, &QPushButton::clicked, this, &ProgramEditor::RemoveStep);
    connect(up_, &QPushButton::clicked, this, [this] { MoveStep(-1); });
    connect(down_, &QPushButton::clicked, this, [this] { MoveStep(1); });
    // The keys act on the table only, so Delete in a field deletes a character, not a step.
    table_->installEventFilter(this);

    formArea_ = new QScrollArea;
    formArea_->setObjectName(QStringLiteral("StepFields"));
    formArea_->setWidgetResizable(true);
    formArea_->setMinimumWidth(340);
    stepsLayout->addWidget(formArea_, 2);
    layout->addWidget(steps, 1);

    problemsLabel_ = new QLabel;
    problemsLabel_->setObjectName(QStringLiteral("ProgramProblems"));
    // Shown literally; by default a label guesses, and text that looks like markup would be
    // rendered as such.
    problemsLabel_->setTextFormat(Qt::PlainText);
    problemsLabel_->setWordWrap(true);
    problemsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(problemsLabel_);

    auto* box = new QDialogButtonBox;
    QPushButton* open = box->addButton(tr("打开…"), QDialogButtonBox::ActionRole);
    open->setObjectName(QStringLiteral("ProgramOpen"));
    open->setAutoDefault(false);
    QPushButton* save = box->addButton(tr("保存…"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("ProgramSave"));
    save->setAutoDefault(false);
    start_ = box->addButton(tr("开始"), QDialogButtonBox::AcceptRole);
    start_->setObjectName(QStringLiteral("ProgramStart"));
    start_->setAccessibleName(tr("开始"));
    box->addButton(tr("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("ProgramCancel"));
    connect(open, &QPushButton::clicked, this, &ProgramEditor::ChooseOpen);
    connect(save, &QPushButton::clicked, this, &ProgramEditor::ChooseSave);
    // The disabled Start button normally stops this already; the handler holds to the same
    // condition by itself, so it does not depend on the button's state.
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (problems_.empty()) {
            accept();
        }
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // Moving between columns of one row must not rebuild the form, or a half-finished edit would
    // lose its place. ShowTable blocks the table's signals, so a refill does not arrive here
    // either.
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (row != previous) {
            BuildForm();
        }
    });
    // Comes last, as it fills the table, label and buttons made above and needs the row signal
    // connected.
    SetProgram(program_);
    resize(1000, 720);
}

// Turns keys pressed in the table into step commands. A handled key returns true, so the table
// does not act on it as well; everything else goes on to the dialog's own filter.
bool ProgramEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Insert and Delete on the numeric keypad arrive with KeypadModifier, so that one alone
        // still counts as plain.
        const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if (plain && key->key() == Qt::Key_Insert) {
            AddStep();
            return true;
        }
        if (plain && key->key() == Qt::Key_Delete) {
            RemoveStep();
            return true;
        }
        // Taken even when the step is already at the end of the list and MoveStep does nothing;
        // otherwise the table would apply its own meaning of Ctrl with an arrow.
        if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            MoveStep(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Replaces the whole program and redraws everything from it. The form goes first, since it refers
// to a step of the program being replaced, and the check runs last, since it colours rows and
// fields that must exist by then.
void ProgramEditor::SetProgram(capacity::Program program) {
    DropForm();
    if (&program != &program_) {
        program_ = std::move(program);
    }
    ShowProgramValues();
    ShowTable();
    SelectStep(0);
    // Called outright because SelectStep(0) gives no signal when row 0 is already current, and the
    // old form is gone by now.
    BuildForm();
    Revalidate();
}

// Rows and program_.steps share their indices, so the current row is the step; -1 means that no
// row is current.
int ProgramEditor::CurrentStep() const {
    return table_->currentRow();
}

// An index outside the table is ignored and the selection stays. A real change of row builds the
// form through currentCellChanged.
void ProgramEditor::SelectStep(int index) {
    if (index >= 0 && index < table_->rowCount()) {
        table_->setCurrentCell(index, 0);
    }
}

void ProgramEditor::AddStep() {
    // With row 1 of three selected the new step goes in at 2, between the second and the third;
    // with no selection it goes in at the size, which is the end.
    const int at = CurrentStep() < 0 ? static_cast<int>(program_.steps.size()) : CurrentStep() + 1;
    ProgramStep step;
    if (CurrentStep() >= 0) {
        // A copy of the selected one's kind and values, without its id: ids name one step each.
        step = program_.steps[static_cast<std::size_t>(CurrentStep())];
        step.id.clear();
    } else {
        // With no step to copy, the new one draws 1 A and ends at the program's own cutoff
        // voltage, so it already has a setting and an end.
        step.current.amperes = 1.0;
        step.until.voltageBelowV = program_.cutoffV;
    }
    // Must come before the insert: a growing vector may reallocate, and the form's reference would
    // then point into freed memory.
    DropForm();
    program_.steps.insert(program_.steps.begin() + at, step);
    ShowTable();
    SelectStep(at);
    BuildForm();
    Revalidate();
}

void ProgramEditor::RemoveStep() {
    const int at = CurrentStep();
    if (at < 0 || program_.steps.size() < 2) { // a program keeps at least one step
        return;
    }
    DropForm();
    program_.steps.erase(program_.steps.begin() + at);
    ShowTable();
    // Keeps the same row where it can: removing the first of three selects 0, now the former
    // second step, and removing the last gives min(2, 1) = 1.
    SelectStep(std::min(at, static_cast<int>(program_.steps.size()) - 1));
    // After a removal from the middle the current row keeps its number while another step stands
    // there. No signal comes, so the form has to be built here.
    BuildForm();
    Revalidate();
}

// Swaps the selected step with the one `delta` rows away and keeps it selected; a target outside
// the list is ignored. Steps name each other by id rather than by index, so next and to still mean
// the same steps afterwards.
void ProgramEditor::MoveStep(int delta) {
    const int at = CurrentStep();
    const int to = at + delta;
    if (at < 0 || to < 0 || to >= static_cast<int>(program_.steps.size())) {
        return;
    }
    // A swap exchanges the contents and leaves the addresses, so a form kept through it would show
    // one step and write into the other.
    DropForm();
    std::swap(program_.steps[static_cast<std::size_t>(at)], program_.steps[static_cast<std::size_t>(to)]);
    ShowTable();
    SelectStep(to);
    BuildForm();
    Revalidate();
}

// Detaches the current step form and schedules its deletion. Calling it with no form does nothing,
// so callers need not ask first, and BuildForm can run after a caller has already dropped the
// form.
void ProgramEditor::DropForm() {
    if (form_ == nullptr) {
        return;
    }
    // Its fields write into the step they were made for, which a change of the list moves: cut them off first.
    for (QObject* field : form_->findChildren<QObject*>()) {
        // The fields' handlers were connected with the form as their context object, so naming it
        // as the receiver cuts exactly those and leaves connections to other objects alone.
        QObject::disconnect(field, nullptr, form_, nullptr);
    }
    disconnect(form_, nullptr, this, nullptr);
    // Takes ownership back from the scroll area. Left in place, the old form would be deleted on
    // the spot by the next setWidget, perhaps while one of its signals is still being delivered.
    formArea_->takeWidget();
    form_->deleteLater(); // not now: this may run inside one of its own signals
    form_ = nullptr;
    marked_.clear();
}

// Makes a form for the current row and sets the buttons to match. It expects the table to be
// refilled already, because the row count decides whether the step can move down. The buttons are
// set before the early return, so they are also right when no row is selected.
void ProgramEditor::BuildForm() {
    const int at = CurrentStep();
    remove_->setEnabled(program_.steps.size() > 1);
    up_->setEnabled(at > 0);
    down_->setEnabled(at >= 0 && at + 1 < table_->rowCount());
    DropForm();
    if (at < 0 || at >= static_cast<int>(program_.steps.size())) {
        form_ = nullptr;
        return;
    }
    // Created without a parent; setWidget makes the scroll area its owner. The form refers to
    // program_ and to the step itself, not to copies, which is how its edits reach the program.
    form_ = new ProgramStepForm(program_, program_.steps[static_cast<std::size_t>(at)]);
    formArea_->setWidget(form_);
    // An ordinary edit leaves the form standing, so focus and cursor stay in the field. A change
    // of kind needs different fields and therefore a new form.
    connect(form_, &ProgramStepForm::edited, this, [this] {
        ShowTable();
        Revalidate();
    });
    // The form is deleted later, not inside its own signal.
    connect(form_, &ProgramStepForm::kindChanged, this, [this] {
        ShowTable();
        BuildForm();
        Revalidate();
    });
}

// Rewrites every row from program_ and puts the current row back. It wipes the problem colours and
// tooltips too, so callers follow it with Revalidate to paint them again.
void ProgramEditor::ShowTable() {
    // Without this, restoring the current row could set off BuildForm and replace the form the
    // operator is typing in.
    const QSignalBlocker quiet(table_);
    const int current = table_->currentRow();
    table_->setRowCount(static_cast<int>(program_.steps.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const ProgramStep& step = program_.steps[static_cast<std::size_t>(row)];
        const QStringList cells = {QString::fromStdString(step.id), ProgramStepForm::KindCaption(step.kind),
                                   StepSettingText(program_, step), StepUntilText(step), StepNextText(step)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = table_->item(row, column);
            // Only rows that are new lack items; existing items are reused. Revalidate counts on
            // each cell having one.
            if (item == nullptr) {
                item = new QTableWidgetItem;
                table_->setItem(row, column, item);
            }
            item->setText(cells[column]);
            item->setToolTip(QString());
            item->setBackground(QBrush());
        }
    }
    // When rows were removed the old current row may no longer exist; the selection is then left
    // for the caller to set.
    if (current >= 0 && current < table_->rowCount()) {
        table_->setCurrentCell(current, 0);
    }
}

// Only the selected step has a form, so a path into another step gives null. With row 1 selected,
// "steps[1].until.time_s" asks the form for "until.time_s", while "steps[0].until.time_s" finds
// nothing.
QWidget* ProgramEditor::FieldOf(const QString& path) const {
    QString rest;
    const int step = StepOfPath(path, rest);
    if (step < 0) {
        const auto it = programFields_.find(path);
        return it == programFields_.end() ? nullptr : it->second;
    }
    if (step != CurrentStep() || form_ == nullptr) {
        return nullptr;
    }
    return form_->Field(rest);
}

// Clears the marks of the previous run, checks program_ afresh and shows each problem up to three
// times: as a line in the label, on the step's row, and on the field if it is on show. problems_
// is what Start and SaveFile go by, so a handler that changes a checked value has to end here.
void ProgramEditor::Revalidate() {
    for (QWidget* field : marked_) {
        field->setStyleSheet(QString());
        field->setToolTip(QString());
        field->setProperty("problem", QVariant());
    }
    marked_.clear();
    problems_ = capacity::CheckProgram(program_);
    QStringList lines;
    for (const capacity::ProgramProblem& problem : problems_) {
        const QString text = QString::fromStdString(capacity::ProblemText(problem));
        lines << text;
        const QString path = QString::fromStdString(problem.path);
        QString rest;
        const int step = StepOfPath(path, rest);
        if (step >= 0 && step < table_->rowCount()) {
            for (int column = 0; column < table_->columnCount(); ++column) {
                // ShowTable has filled these cells, so item() is not null. When a step has several
                // problems the tooltip keeps the last one, and the label lists them all.
                table_->item(step, column)->setBackground(QColor(0xff, 0xd6, 0xd6));
                table_->item(step, column)->setToolTip(text);
            }
        }
        if (QWidget* field = FieldOf(path)) {
            field->setStyleSheet(QString::fromLatin1(kProblemStyle));
            field->setToolTip(text);
            field->setProperty("problem", text);
            marked_.push_back(field);
        }
    }
    problemsLabel_->setText(lines.isEmpty() ? tr("检查通过，可以开始。") : lines.join(QLatin1Char('\n')));
    problemsLabel_->setStyleSheet(lines.isEmpty() ? QString() : QStringLiteral("color: #b00000;"));
    start_->setEnabled(problems_.empty());
}

// Nothing in the editor changes until the file has been read in full: path_ and the program are
// set only at the end. A program that reads without error is still checked, through SetProgram.
bool ProgramEditor::OpenFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = tr("无法打开 %1：%2").arg(path, file.errorString());
        return false;
    }
    // Tested before readAll, so an oversized file is not loaded into memory; exactly 4 MiB
    // (4194304 bytes) still passes.
    if (file.size() > kMaxProgramBytes) {
        error = tr("%1 太大，不是程序文件。").arg(path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Kept apart from problems_, so a refused file leaves the check results of the program on show
    // as they are.
    std::vector<capacity::ProgramProblem> problems;
    std::optional<capacity::Program> program = capacity::ReadProgramJson(bytes.toStdString(), problems);
    if (!program) {
        QStringList lines;
        for (const capacity::ProgramProblem& problem : problems) {
            lines << QString::fromStdString(capacity::ProblemText(problem));
        }
        error = tr("程序文件 %1 未被接受：\n").arg(path) + lines.join(QLatin1Char('\n'));
        return false;
    }
    path_ = path;
    SetProgram(std::move(*program));
    return true;
}

// Relies on the result of the last Revalidate rather than checking again. path_ moves to the new
// file only after the write has succeeded.
bool ProgramEditor::SaveFile(const QString& path, QString& error) {
    if (!problems_.empty()) {
        error = tr("程序未通过检查，未保存：\n") + problemsLabel_->text();
        return false;
    }
    QSaveFile file(path);
    const QByteArray text = QByteArray::fromStdString(capacity::ProgramJson(program_));
    // QSaveFile writes to a temporary file and replaces the target on commit. A failed open or a
    // short write skips the commit, so an earlier file of that name stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = tr("无法保存 %1：%2").arg(path, file.errorString());
        return false;
    }
    path_ = path;
    return true;
}

void ProgramEditor::ChooseOpen() {
    const QString path =
        QFileDialog::getOpenFileName(this, tr("打开程序"), QFileInfo(path_).path(), tr("程序文件 (*.json)"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!OpenFile(path, error)) {
        ShowMessage(this, error);
    }
}

void ProgramEditor::ChooseSave() {
    QString path = QFileDialog::getSaveFileName(this, tr("保存程序"), path_, tr("程序文件 (*.json)"));
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".json");
    }
    QString error;
    if (!SaveFile(path, error)) {
        ShowMessage(this, error);
    }
}

void ProgramEditor::ShowProgramValues() {
    // Built again for each program: every field writes into the program it was made for.
    QLayout* outer = programBox_->layout();
    // takeAt hands over only the layout item; its widget has to be deleted separately. Deleting
    // that container deletes the fields inside it and with them their connections.
    while (QLayoutItem* item = outer->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    programFields_.clear();
    auto* inner = new QWidget;
    outer->addWidget(inner);
    BuildProgramFields(inner);
}

// Lays out the limits in three columns. Each field is filed in programFields_ under the path a
// problem would carry, which is how FieldOf finds it; a field filed under another name would never
// be marked.
void ProgramEditor::BuildProgramFields(QWidget* box) {
    auto* columns = new QHBoxLayout(box);
    columns->setContentsMargins(0, 0, 0, 0);
    auto* general = new QFormLayout;
    auto* safety = new QFormLayout;
    columns->addLayout(general);
    columns->addLayout(safety);

    auto* name = new QLineEdit(QString::fromStdString(program_.name));
    name->setObjectName(QStringLiteral("ProgramName"));
    name->setAccessibleName(tr("名称"));
    general->addRow(tr("名称"), name);
    programFields_[QStringLiteral("name")] = name;
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { program_.name = text.toStdString(); });

    auto* rated = new QSpinBox;
    rated->setObjectName(QStringLiteral("ProgramRated"));
    rated->setRange(0, 1'000'000);
    rated->setSuffix(QStringLiteral(" mAh"));
    // The lowest value, 0, is shown as this text and stands for no rated capacity; the handler
    // below stores it as nullopt.
    rated->setSpecialValueText(tr("不填"));
    // The cast drops a fraction, but only on screen: the handler is connected later, so 2500.5 is
    // shown as 2500 and stays 2500.5 in the program until edited.
    rated->setValue(static_cast<int>(program_.ratedCapacityMah.value_or(0)));
    rated->setAccessibleName(tr("额定容量"));
    general->addRow(tr("额定容量"), rated);
    programFields_[QStringLiteral("rated_capacity_mah")] = rated;
    connect(rated, &QSpinBox::valueChanged, this, [this](int value) {
        program_.ratedCapacityMah = value > 0 ? std::optional<double>(value) : std::nullopt;
        // The setting column is made from the whole program as well as the step, so its text is
        // refreshed when this value changes.
        ShowTable();
        Revalidate();
    });
    general->addRow(tr("截止电压"), ProgramNumber(tr("截止电压"), QStringLiteral("cutoff_v"), program_.cutoffV,
                                                  kHighValue, 2, QStringLiteral(" V")));
    general->addRow(tr("功率上限"), ProgramNumber(tr("功率上限"), QStringLiteral("power_limit_w"), program_.powerLimitW,
                                                  kHighValue, 2, QStringLiteral(" W")));
    // The cutoff is only the number the box starts with when no minimum is set; the limit stays
    // unset until its box is ticked.
    ProgramOptional(box, safety, tr("最低电压"), QStringLiteral("safety.min_voltage_v"), program_.safety.minVoltageV,
                    program_.cutoffV, 2, QStringLiteral(" V"));
    ProgramOptional(box, safety, tr("最高温度"), QStringLiteral("safety.max_temperature_c"),
                    program_.safety.maxTemperatureC, 75, 0, tr(" ℃"));
    ProgramOptional(box, safety, tr("最长时间"), QStringLiteral("safety.max_time_s"), program_.safety.maxTimeS, 36000,
                    0, QStringLiteral(" s"));

    auto* regulation = new QFormLayout;
    columns->addLayout(regulation);
    capacity::Regulation& r = program_.regulation;
    regulation->addRow(tr("调节死区"), ProgramNumber(tr("调节死区"), QStringLiteral("regulation.deadband_pct"),
                                                     r.deadbandPct, kHighValue, 2, QStringLiteral(" %")));
    // The file keeps milliamperes; the program amperes.
    auto* deadbandMa = new QDoubleSpinBox;
    deadbandMa->setRange(0.0, kHighValue);
    deadbandMa->setDecimals(1);
    deadbandMa->setSuffix(QStringLiteral(" mA"));
    // Scaled both ways, which ProgramNumber does not do: 0.02 A is shown as 20.0 mA, and 25 typed
    // here is stored as 0.025 A.
    deadbandMa->setValue(r.deadbandA * 1000.0);
    deadbandMa->setAccessibleName(tr("最小改变"));
    regulation->addRow(tr("最小改变"), deadbandMa);
    programFields_[QStringLiteral("regulation.deadband_ma")] = deadbandMa;
    connect(deadbandMa, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        program_.regulation.deadbandA = value / 1000.0;
        Revalidate();
    });
    regulation->addRow(tr("写入间隔"), ProgramNumber(tr("写入间隔"), QStringLiteral("regulation.min_interval_s"),
                                                     r.minIntervalS, kHighValue, 1, QStringLiteral(" s")));
}

// Makes a spin box that writes through `value`. The handler keeps that reference, so it must name
// something that outlives the box, as members of program_ do. The value is set before connecting,
// so 2.804 shown with two decimals as 2.80 is not rounded in the program.
QDoubleSpinBox* ProgramEditor::ProgramNumber(const QString& caption, const QString& path, double& value, double high,
                                             int decimals, const QString& suffix) {
    auto* box = new QDoubleSpinBox;
    box->setRange(0.0, high);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    box->setValue(value);
    box->setAccessibleName(caption);
    programFields_[path] = box;
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, &value](double v) {
        value = v;
        ShowTable();
        Revalidate();
    });
    return box;
}

// Pairs a tick box with a number for a limit that may be absent: unticked means nullopt, not 0.
// The path is filed for the number box, so that is the one marked when the check objects.
void ProgramEditor::ProgramOptional(QWidget* parent, QFormLayout* form, const QString& caption, const QString& path,
                                    std::optional<double>& value, double fallback, int decimals,
                                    const QString& suffix) {
    auto* on = new QCheckBox(caption, parent);
    on->setChecked(value.has_value());
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0.0, kHighValue);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    box->setValue(value.value_or(fallback));
    box->setAccessibleName(caption);
    box->setEnabled(value.has_value());
    form->addRow(on, box);
    programFields_[path] = box;
    connect(on, &QCheckBox::toggled, this, [this, box, &value](bool checked) {
        box->setEnabled(checked);
        // The box keeps its number while disabled, so ticking again brings back what was there, or
        // `fallback` if nothing was ever set.
        value = checked ? std::optional<double>(box->value()) : std::nullopt;
        Revalidate();
    });
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, on, &value](double v) {
        // A number changed while the limit is off must not switch it on.
        if (on->isChecked()) {
            value = v;
            Revalidate();
        }
    });
}

} // namespace loadpanel::console

// The discharge program editor: steps added, removed and moved with the buttons and the keys, the program's
// check on every edit with the failing field shown, and program files opened and saved exactly.
#include "program_editor.h"
#include "program_file.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using loadpanel::console::ProgramEditor;
namespace capacity = loadpanel::capacity;

// The cases work the editor as a user would, through controls found by their captions, and then
// compare three views of the same program: GetProgram(), what the table and the problem label
// show, and the saved file.
class ProgramEditorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void StepsAreAddedRemovedAndMovedByButtonsAndKeys();
    void KeysInAFieldEditTheFieldNotTheTable();
    void EachEditIsCheckedWithTheFieldShown_data();
    void EachEditIsCheckedWithTheFieldShown();
    void TypingIsCheckedAsItIsTyped();
    void ExampleFilesRoundTripExactly_data();
    void ExampleFilesRoundTripExactly();
    void EditsReachTheSavedFile();
    void BadFilesAreRefusedWithTheirPath_data();
    void BadFilesAreRefusedWithTheirPath();
    void AProgramThatFailsItsCheckIsNotSaved();

private:
    // Shared by the cases, so the files they write have names of their own; refused.json and
    // none.json must stay absent for their checks to mean anything.
    QTemporaryDir dir_;
};

namespace {

// A small program that passes the check, with one step that has an id and one that has none. The
// first step's kind is left at its default, which the cases rely on being constant current.
capacity::Program TwoSteps() {
    capacity::Program program;
    capacity::ProgramStep cc;
    cc.id = "discharge";
    cc.current.amperes = 1.0;
    cc.until.voltageBelowV = 3.0;
    capacity::ProgramStep rest;
    rest.kind = capacity::StepKind::kRest;
    rest.until.timeS = 600;
    program.steps = {cc, rest};
    return program;
}

// The form shows the selected step. Callers look it up again after a change of step or kind
// instead of keeping pointers to its fields, which may be different widgets by then.
QWidget* Form(ProgramEditor& editor) {
    auto* form = editor.findChild<QWidget*>(QStringLiteral("ProgramStepForm"));
    if (form == nullptr) {
        qFatal("no step form");
    }
    return form;
}

// A field of the step form or the program's limits, by its caption (its accessible name).
template <typename T> T* Field(QWidget& parent, const QString& caption) {
    // The first match wins, so the parent matters: the step form for a step's own values, the
    // whole editor for the program's limits. The type narrows the search as well.
    for (T* widget : parent.findChildren<T*>()) {
        if (widget->accessibleName() == caption) {
            return widget;
        }
    }
    // qFatal does not return, so no return statement is needed after it.
    qFatal("no field %s", qPrintable(caption));
}

// Goes by the visible text, not the accessible name. A condition's check box and its value box can
// share a caption, such as 时间 ≥, and are told apart by Switch and Field.
QCheckBox* Switch(QWidget& parent, const QString& caption) {
    for (QCheckBox* box : parent.findChildren<QCheckBox*>()) {
        if (box->text() == caption) {
            return box;
        }
    }
    qFatal("no check box %s", qPrintable(caption));
}

// Holds either the problems, beginning with the path of the first, or the note that the check
// passed.
QString ProblemsShown(ProgramEditor& editor) {
    return editor.findChild<QLabel*>(QStringLiteral("ProgramProblems"))->text();
}

// Matches the whole caption, so a changed button text ends the run here instead of clicking
// something else.
QPushButton* Button(ProgramEditor& editor, const QString& caption) {
    for (QPushButton* button : editor.findChildren<QPushButton*>()) {
        if (button->text() == caption) {
            return button;
        }
    }
    qFatal("no button %s", qPrintable(caption));
}

// Steps without an id give an empty entry, so one comparison covers the number of steps, their
// order and their ids.
QStringList Ids(const capacity::Program& program) {
    QStringList ids;
    for (const capacity::ProgramStep& step : program.steps) {
        ids << QString::fromStdString(step.id);
    }
    return ids;
}

// Opened without text mode, so the bytes come back unconverted and can be compared exactly.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(path));
    }
    return file.readAll();
}

} // namespace

void ProgramEditorTest::initTestCase() {
    // Checked first because an invalid temporary folder returns empty paths, and the later cases
    // would fail for a reason hard to recognise.
    QVERIFY(dir_.isValid());
    // A subfolder, so that settings and the program files written by the cases do not mix.
    qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toLocal8Bit());
}

void ProgramEditorTest::StepsAreAddedRemovedAndMovedByButtonsAndKeys() {
    ProgramEditor editor(TwoSteps());
    editor.show();
    QTableWidget* table = editor.Table();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("discharge"));

    // Insert on the table: a copy of the selected step after it, without its id (ids name one step each).
    editor.SelectStep(0);
    // The step keys belong to the table, so the focus is put back on it after each visit to the
    // form or a button.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Insert);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(editor.CurrentStep(), 1);
    QCOMPARE(editor.GetProgram().steps[1].kind, capacity::StepKind::kCc);
    // The middle entry is the copy and the last is the rest step, which never had an id.
    QCOMPARE(Ids(editor.GetProgram()), QStringList({"discharge", "", ""}));
    Field<QLineEdit>(*Form(editor), QStringLiteral("标识"))->setText(QString()); // the form is the new step's
    // Typed key by key, so the id reaches the program and the table through the same path as a
    // user's typing.
    QTest::keyClicks(Field<QLineEdit>(*Form(editor), QStringLiteral("标识")), QStringLiteral("second"));
    QCOMPARE(Ids(editor.GetProgram()), QStringList({"discharge", "second", ""}));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("second"));

    // Ctrl+Up and the buttons move it; the selection follows the step.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Up, Qt::ControlModifier);
    // Step 1 of discharge, second, (none) went up one place, so it is now step 0.
    QCOMPARE(Ids(editor.GetProgram()), QStringList({"second", "discharge", ""}));
    QCOMPARE(editor.CurrentStep(), 0);
    QVERIFY(!Button(editor, QStringLiteral("上移"))->isEnabled());
    // Two moves take the step from 0 to 2: first discharge, second, (none), then discharge,
    // (none), second.
    QTest::mouseClick(Button(editor, QStringLiteral("下移")), Qt::LeftButton);
    QTest::mouseClick(Button(editor, QStringLiteral("下移")), Qt::LeftButton);
    QCOMPARE(Ids(editor.GetProgram()), QStringList({"discharge", "", "second"}));
    QCOMPARE(editor.CurrentStep(), 2);
    QVERIFY(!Button(editor, QStringLiteral("下移"))->isEnabled());
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Down, Qt::ControlModifier); // already last: nothing moves
    QCOMPARE(Ids(editor.GetProgram()), QStringList({"discharge", "", "second"}));

    // Delete on the table and the button remove the selected step; the last one is never removed.
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(Ids(editor.GetProgram()), QStringList({"discharge", ""}));
    // The removed step was the last row, so the selection falls back to the new last one.
    QCOMPARE(editor.CurrentStep(), 1);
    QCOMPARE(editor.GetProgram().steps[1].kind, capacity::StepKind::kRest);
    editor.SelectStep(0);
    QTest::mouseClick(Button(editor, QStringLiteral("删除")), Qt::LeftButton);
    QCOMPARE(editor.GetProgram().steps.size(), std::size_t{1});
    QCOMPARE(editor.GetProgram().steps[0].kind, capacity::StepKind::kRest);
    // With one step left the button is disabled. The key is tried separately below, because it has
    // to keep to the same limit without the button.
    QVERIFY(!Button(editor, QStringLiteral("删除"))->isEnabled());
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(editor.GetProgram().steps.size(), std::size_t{1});

    // The kind's own fields come with it.
    QComboBox* kind = Field<QComboBox>(*Form(editor), QStringLiteral("类型"));
    // Chosen by text, so the order of the kinds in the list does not matter.
    kind->setCurrentIndex(kind->findText(QStringLiteral("恒功率 CP")));
    // The form may be rebuilt only once events are processed, hence the retry. The size test comes
    // first so that Field, which ends the program when it finds nothing, is not called while the
    // form has no such boxes. 5 W is what the step starts with after the change of kind.
    QTRY_VERIFY(Form(editor)->findChildren<QDoubleSpinBox*>().size() > 0 &&
                Field<QDoubleSpinBox>(*Form(editor), QStringLiteral("功率"))->value() == 5.0);
    QCOMPARE(editor.GetProgram().steps[0].kind, capacity::StepKind::kCp);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("恒功率 CP"));
    // The table shows the same 5 W, with two decimals and its unit.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("5.00 W"));
}

void ProgramEditorTest::KeysInAFieldEditTheFieldNotTheTable() {
    ProgramEditor editor(TwoSteps());
    editor.show();
    editor.SelectStep(0);
    QLineEdit* id = Field<QLineEdit>(*Form(editor), QStringLiteral("标识"));
    id->setFocus();
    // At the start, so Delete takes the d and leaves ischarge. Had the table acted on the key, a
    // step would be gone instead.
    id->setCursorPosition(0);
    QTest::keyClick(id, Qt::Key_Delete);
    QTest::keyClick(id, Qt::Key_Insert);
    // Still two steps: Delete removed none and Insert added none.
    QCOMPARE(editor.GetProgram().steps.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(editor.GetProgram().steps[0].id), QStringLiteral("ischarge"));
    QCOMPARE(editor.Table()->item(0, 0)->text(), QStringLiteral("ischarge"));
}

using Edit = std::function<void(ProgramEditor&)>;
// Needed for rows that carry functions: edit and mend are stored in the table and fetched back as
// this type.
Q_DECLARE_METATYPE(Edit)

void ProgramEditorTest::EachEditIsCheckedWithTheFieldShown_data() {
    // Each row breaks a valid program in one way, names the path of the first problem and a piece
    // of its message, and then mends it. The mend runs with the same step still selected.
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Edit>("mend");

    QTest::newRow("power above the limit")
        << Edit([](ProgramEditor& e) {
               QComboBox* kind = Field<QComboBox>(*Form(e), QStringLiteral("类型"));
               kind->setCurrentIndex(kind->findText(QStringLiteral("恒功率 CP")));
               // Both the program and the form have to have taken the new kind before the power
               // box is looked up.
               QTRY_VERIFY(e.GetProgram().steps[0].kind == capacity::StepKind::kCp &&
                           !Form(e)->findChildren<QDoubleSpinBox*>().isEmpty());
               Field<QDoubleSpinBox>(*Form(e), QStringLiteral("功率"))->setValue(40);
           })
        << "steps[0].power_w"
        << "is above the module's power limit"
        << Edit([](ProgramEditor& e) { Field<QDoubleSpinBox>(*Form(e), QStringLiteral("功率"))->setValue(25); });
    QTest::newRow("current above the module's")
        << Edit([](ProgramEditor& e) { Field<QDoubleSpinBox>(*Form(e), QStringLiteral("电流"))->setValue(6); })
        << "steps[0].current_a"
        << "5" << Edit([](ProgramEditor& e) { Field<QDoubleSpinBox>(*Form(e), QStringLiteral("电流"))->setValue(2); });
    QTest::newRow("C-rate without a rated capacity")
        << Edit([](ProgramEditor& e) {
               // The unit decides which field the problem names: with the second unit it is
               // current_c, not current_a. The mend is made outside the step, in the program's
               // rated capacity, after which 0.5 C of 2600 mAh is 1.3 A.
               Field<QComboBox>(*Form(e), QStringLiteral("电流 单位"))->setCurrentIndex(1);
               Field<QDoubleSpinBox>(*Form(e), QStringLiteral("电流"))->setValue(0.5);
           })
        << "steps[0].current_c"
        << "a C-rate needs rated_capacity_mah"
        << Edit([](ProgramEditor& e) { Field<QSpinBox>(e, QStringLiteral("额定容量"))->setValue(2600); });
    QTest::newRow("end condition at 0") << Edit([](ProgramEditor& e) {
        // The switch comes first because an unticked condition is no part of the program, whatever
        // its box holds.
        Switch(*Form(e), QStringLiteral("时间 ≥"))->setChecked(true);
        Field<QDoubleSpinBox>(*Form(e), QStringLiteral("时间 ≥"))->setValue(0);
    }) << "steps[0].until.time_s"
                                        << "must be a number above 0" << Edit([](ProgramEditor& e) {
                                               Switch(*Form(e), QStringLiteral("时间 ≥"))->setChecked(false);
                                           });
    QTest::newRow("a rest with nothing to end it")
        << Edit([](ProgramEditor& e) {
               // Takes away the rest's only end condition. The problem belongs to the step as a
               // whole, and the mend adds a different condition with the value its box already
               // has.
               e.SelectStep(1);
               Switch(*Form(e), QStringLiteral("时间 ≥"))->setChecked(false);
           })
        << "steps[1].until"
        << "a rest needs"
        << Edit([](ProgramEditor& e) { Switch(*Form(e), QStringLiteral("|dV/dt| ≤"))->setChecked(true); });
    QTest::newRow("an id used twice") << Edit([](ProgramEditor& e) {
        // The typed id equals that of step 0. The mend types one more character at the cursor,
        // which makes it discharge2.
        e.SelectStep(1);
        Field<QLineEdit>(*Form(e), QStringLiteral("标识"))->setText(QString());
        QTest::keyClicks(Field<QLineEdit>(*Form(e), QStringLiteral("标识")), QStringLiteral("discharge"));
    }) << "steps[1].id"
                                      << "used twice" << Edit([](ProgramEditor& e) {
                                             QTest::keyClicks(Field<QLineEdit>(*Form(e), QStringLiteral("标识")), "2");
                                         });
    QTest::newRow("a safety limit at 0") << Edit([](ProgramEditor& e) {
        // Looked up in the whole editor because safety limits belong to the program, not to a
        // step. The mend keeps the limit on and gives it a usable value.
        Switch(e, QStringLiteral("最长时间"))->setChecked(true);
        Field<QDoubleSpinBox>(e, QStringLiteral("最长时间"))->setValue(0);
    }) << "safety.max_time_s"
                                         << "must be a number above 0" << Edit([](ProgramEditor& e) {
                                                Field<QDoubleSpinBox>(e, QStringLiteral("最长时间"))->setValue(3600);
                                            });
    QTest::newRow("cut-off out of the module's range")
        << Edit([](ProgramEditor& e) { Field<QDoubleSpinBox>(e, QStringLiteral("截止电压"))->setValue(0); })
        << "cutoff_v"
        << "" << Edit([](ProgramEditor& e) { Field<QDoubleSpinBox>(e, QStringLiteral("截止电压"))->setValue(2.5); });
}

void ProgramEditorTest::EachEditIsCheckedWithTheFieldShown() {
    QFETCH(Edit, edit);
    QFETCH(QString, path);
    QFETCH(QString, message);
    QFETCH(Edit, mend);

    ProgramEditor editor(TwoSteps());
    editor.show();
    // The starting program has to pass, or a problem found later could not be put down to the
    // edit.
    QVERIFY(editor.Problems().empty());
    QVERIFY(editor.StartButton()->isEnabled());
    // Rows that select no step of their own edit this one.
    editor.SelectStep(0);

    edit(editor);
    QVERIFY2(!editor.Problems().empty(), "the edit was not refused");
    // Only the first problem is compared, so an edit may cause others after it.
    QCOMPARE(QString::fromStdString(editor.Problems().front().path), path);
    const QString shown = ProblemsShown(editor);
    // The label has the form path, colon, message, for example steps[0].power_w: followed by the
    // text about the power limit.
    QVERIFY2(shown.startsWith(path + QStringLiteral(": ")) && shown.contains(message), qPrintable(shown));
    QVERIFY(!editor.StartButton()->isEnabled());
    // The field it names is marked with the problem, where it has one; a whole step's problem marks its row.
    if (QWidget* field = editor.FieldOf(path)) {
        QVERIFY(field->property("problem").toString().contains(path));
        QVERIFY(field->toolTip().contains(message));
    } else {
        // Having no field is accepted only for step 1 or for the program's own values. A problem
        // in step 0 has to lead to a control, since that step's form is on show.
        QVERIFY(path.startsWith(QStringLiteral("steps[1]")) || !path.startsWith(QStringLiteral("steps")));
        if (path.startsWith(QStringLiteral("steps[1]"))) {
            QVERIFY(editor.Table()->item(1, 1)->toolTip().contains(message));
        }
    }

    // Mending has to undo every sign of the problem: the list, the label, the disabled Start
    // button and the mark on the field.
    mend(editor);
    QVERIFY2(editor.Problems().empty(), qPrintable(ProblemsShown(editor)));
    QVERIFY(ProblemsShown(editor).contains(QStringLiteral("检查通过")));
    QVERIFY(editor.StartButton()->isEnabled());
    // Looked up again, because the form may have been rebuilt since the problem was marked.
    if (QWidget* field = editor.FieldOf(path)) {
        QVERIFY(field->property("problem").isNull());
    }
}

void ProgramEditorTest::TypingIsCheckedAsItIsTyped() {
    capacity::Program program = TwoSteps();
    // The kind is set in the program before the editor exists, so the power box is there from the
    // start and nothing has to be waited for.
    program.steps[0].kind = capacity::StepKind::kCp;
    program.steps[0].powerW = 5;
    ProgramEditor editor(program);
    editor.show();
    editor.SelectStep(0);
    auto* power = Field<QDoubleSpinBox>(*Form(editor), QStringLiteral("功率"));
    power->setFocus();
    // With everything selected, the first digit replaces the old value instead of being inserted
    // into it.
    power->selectAll();
    // The power becomes 4 W at once, which is allowed.
    QTest::keyClicks(power, QStringLiteral("4"));
    QCOMPARE(editor.GetProgram().steps[0].powerW, 4.0);
    QVERIFY(editor.Problems().empty());
    QTest::keyClicks(power, QStringLiteral("5")); // 45 W, before any Enter or focus change
    QCOMPARE(editor.GetProgram().steps[0].powerW, 45.0);
    QCOMPARE(QString::fromStdString(editor.Problems().front().path), QStringLiteral("steps[0].power_w"));
    // Back from 45 to 4, and the problem goes away just as directly.
    QTest::keyClick(power, Qt::Key_Backspace);
    QVERIFY(editor.Problems().empty());
}

void ProgramEditorTest::ExampleFilesRoundTripExactly_data() {
    QTest::addColumn<QString>("file");
    for (const char* name : {"capacity_test.json", "cp_discharge.json", "ir_pulses.json", "three_cycles.json"}) {
        // These are the example programs kept with the documentation, so the test also notices
        // when one of them can no longer be read.
        QTest::newRow(name) << QStringLiteral(LOADPANEL_SOURCE_DIR "/docs/programs/") + QString::fromLatin1(name);
    }
    // Only a marker, not a path; the test writes this file itself.
    QTest::newRow("values finer than their boxes") << QStringLiteral("fine");
}

void ProgramEditorTest::ExampleFilesRoundTripExactly() {
    QFETCH(QString, file);
    if (file == QStringLiteral("fine")) {
        // Values finer than their boxes show: shown rounded, kept as they are.
        file = dir_.filePath(QStringLiteral("fine.json"));
        // Goes out of scope at the end of the block, which closes the file and so writes out its
        // contents before it is read below.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A box with two decimals would show 2.8125 as 2.81; writing the shown value back would
        // then change the program without any edit.
        out.write(R"({"format": "loadpanel-program", "version": 1, "cutoff_v": 2.8125,
  "safety": {"min_voltage_v": 2.90625, "max_time_s": 3600.75},
  "regulation": {"deadband_pct": 1.125, "deadband_ma": 12.5, "min_interval_s": 1.25},
  "steps": [
    {"kind": "cp", "power_w": 5.0625, "until": {"voltage_v_below": 3.0125, "time_s": 600.25, "dvdt_mv_per_min_below": 0.5}},
    {"kind": "pulse", "i1_a": 0.2125, "i2_a": 4.2, "v2_at_s": 1.005, "lead_mohm": 1.125}
  ]})");
    }
    std::vector<capacity::ProgramProblem> problems;
    // Read without the editor, as the reference for what it must preserve.
    const std::optional<capacity::Program> original = capacity::ReadProgramJson(ReadAll(file).toStdString(), problems);
    QVERIFY(original);

    ProgramEditor editor(capacity::Program{});
    editor.show();
    QString error;
    QVERIFY2(editor.OpenFile(file, error), qPrintable(error));
    QCOMPARE(editor.FilePath(), file);
    // Showing a program changes none of it: every step's form shown in turn, the values left as read.
    for (int i = 0; i < editor.Table()->rowCount(); ++i) {
        editor.SelectStep(i);
    }
    // Compared as JSON text, which covers whatever a saved file would contain in one go.
    QCOMPARE(capacity::ProgramJson(editor.GetProgram()), capacity::ProgramJson(*original));

    // The examples are saved as copies in the temporary folder, so their sources stay untouched.
    // The test's own file is already there and is overwritten in place.
    const QString saved = dir_.filePath(QFileInfo(file).fileName());
    QVERIFY2(editor.SaveFile(saved, error), qPrintable(error));
    const QByteArray once = ReadAll(saved);
    // Compared with the program written out afresh, not with the opened file's bytes, because the
    // layout of a file written by hand may differ.
    QCOMPARE(once.toStdString(), capacity::ProgramJson(*original));
    // Opened again and saved again: the same bytes.
    ProgramEditor again(capacity::Program{});
    QVERIFY2(again.OpenFile(saved, error), qPrintable(error));
    QVERIFY(again.SaveFile(saved, error));
    QCOMPARE(ReadAll(saved), once);
}

void ProgramEditorTest::EditsReachTheSavedFile() {
    ProgramEditor editor(TwoSteps());
    editor.show();
    editor.SelectStep(0);
    // One end condition is exchanged for another, so the saved step must lose the voltage as well
    // as gain the capacity.
    Switch(*Form(editor), QStringLiteral("电压 ≤"))->setChecked(false);
    Switch(*Form(editor), QStringLiteral("容量 ≥"))->setChecked(true);
    Field<QDoubleSpinBox>(*Form(editor), QStringLiteral("容量 ≥"))->setValue(1.25);
    QComboBox* next = Field<QComboBox>(*Form(editor), QStringLiteral("之后"));
    // Chosen by the item's data, not its caption; the same word is expected as next in the saved
    // file.
    next->setCurrentIndex(next->findData(QStringLiteral("end")));
    Switch(editor, QStringLiteral("最低电压"))->setChecked(true);
    Field<QDoubleSpinBox>(editor, QStringLiteral("最低电压"))->setValue(2.9);
    // Entered in milliamperes but held in amperes, so 20 here is compared with 0.020 after
    // reading.
    Field<QDoubleSpinBox>(editor, QStringLiteral("最小改变"))->setValue(20);
    QVERIFY(editor.Problems().empty());
    // The cell follows the form: the capacity is listed and the voltage condition is gone.
    QCOMPARE(editor.Table()->item(0, 3)->text(), QStringLiteral("Q ≥ 1.25 Ah, UVLO"));

    QString error;
    const QString path = dir_.filePath(QStringLiteral("edited.json"));
    QVERIFY2(editor.SaveFile(path, error), qPrintable(error));
    std::vector<capacity::ProgramProblem> problems;
    const auto read = capacity::ReadProgramJson(ReadAll(path).toStdString(), problems);
    QVERIFY(read);
    // An unticked condition has to be absent after reading, not present as 0.
    QVERIFY(!read->steps[0].until.voltageBelowV);
    QCOMPARE(read->steps[0].until.capacityAh, std::optional<double>(1.25));
    QCOMPARE(read->steps[0].next, std::string("end"));
    QCOMPARE(read->safety.minVoltageV, std::optional<double>(2.9));
    QCOMPARE(read->regulation.deadbandA, 0.020);
    // The step that was not edited keeps its 600 s.
    QCOMPARE(read->steps[1].until.timeS, std::optional<double>(600));
}

void ProgramEditorTest::BadFilesAreRefusedWithTheirPath_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unknown field") << QByteArray(R"({"format": "loadpanel-program", "version": 1,
  "steps": [
    {"kind": "cc", "current_a": 1,
     "until": {"voltage_below": 3.0}}
  ]
})") << "steps[0].until.voltage_below (line 4): unknown field";
    QTest::newRow("unknown kind") << QByteArray(R"({"format": "loadpanel-program", "version": 1,
  "steps": [{"kind": "cc", "current_a": 1}, {"kind": "boost"}]})")
                                  << "steps[1].kind (line 2): must be one of";
    // Ends after the colon, so it fails as JSON before any field can be checked.
    QTest::newRow("not JSON") << QByteArray("{\"format\": ") << "program (line 1): not JSON";
}

void ProgramEditorTest::BadFilesAreRefusedWithTheirPath() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    const QString path = dir_.filePath(QStringLiteral("bad.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    // Closed before opening it in the editor, so the text is in the file and not still in a
    // buffer.
    file.close();

    ProgramEditor editor(TwoSteps());
    QString error;
    QVERIFY(!editor.OpenFile(path, error));
    QVERIFY2(error.contains(expected), qPrintable(error));
    // The error names the file as well as the place inside it.
    QVERIFY(error.contains(path));
    // What was on show stays.
    QCOMPARE(Ids(editor.GetProgram()), QStringList({"discharge", ""}));
    // The refused file must not become the editor's current one either.
    QVERIFY(editor.FilePath().isEmpty());

    // A file that does not exist is refused in the same way, with its name in the error.
    QVERIFY(!editor.OpenFile(dir_.filePath(QStringLiteral("none.json")), error));
    QVERIFY(error.contains(QStringLiteral("none.json")));
}

void ProgramEditorTest::AProgramThatFailsItsCheckIsNotSaved() {
    ProgramEditor editor(TwoSteps());
    editor.show();
    editor.SelectStep(0);
    // 0 A is refused by the check, which gives a program that can be shown but not saved.
    Field<QDoubleSpinBox>(*Form(editor), QStringLiteral("电流"))->setValue(0);
    const QString path = dir_.filePath(QStringLiteral("refused.json"));
    QString error;
    QVERIFY(!editor.SaveFile(path, error));
    QVERIFY2(error.contains(QStringLiteral("steps[0].current_a")), qPrintable(error));
    // The check has to come before the file is opened for writing; otherwise an empty or partial
    // file could be left behind.
    QVERIFY(!QFile::exists(path));
    QTest::mouseClick(editor.StartButton(), Qt::LeftButton);
    QVERIFY(editor.isVisible()); // Start does nothing while the check fails
}

// The moc file included below holds the generated code for the class declared in this source file;
// without it the test would not link.
QTEST_MAIN(ProgramEditorTest)
#include "tst_program_editor.moc"

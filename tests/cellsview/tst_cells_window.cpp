// The Cells window over a real SQLite library: the table filtered and sorted by the database and fetched as it
// scrolls, grades as GradeOf gives them, a cell's curves laid over each other, the pack matcher and its exports,
// and a library that cannot be shown.
#include "cell_curves.h"
#include "cell_table_model.h"
#include "cells_loader.h"
#include "cells_window.h"
#include "curve_chart.h"
#include "data_file.h"
#include "grading.h"
#include "library.h"
#include "pack_panel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace loadpanel;

namespace {

// One day in milliseconds; fixture times are counted in these steps, so two neighbouring days lie
// exactly 24 hours apart.
constexpr std::int64_t kDayMs = 86'400'000;
// Base moment of the fixture, in milliseconds since the epoch. It is fixed rather than taken from
// the clock, so the dates and their order come out the same on each run.
constexpr std::int64_t kFirstMs = 1'800'000'000'000;

// One cell as a test states it. Fixture turns each of these into a saved cell with two results,
// and the figures here describe the later of the two.
struct CellSpec {
    std::string id;
    std::vector<std::string> tags;
    // Empty means the rated capacity is unknown; such a cell has no SoH and therefore no grade.
    std::optional<double> ratedMah;
    double capacityMah; // of its latest result
    // Resistance from the discharge pulse and from the module. Where both are set the pulse's
    // value is the one graded, as B_03 shows with 20 against 45.
    std::optional<double> dcir, moduleIr;
    // Days after kFirstMs on which the latest result finished; the older result is placed one day
    // before it.
    int day; // its latest result's
};

// A discharge from 4.15 V down to 3.0 V over `capacityMah`, as the test's data file holds it.
std::string WriteCurve(const QString& folder, const std::string& name, double capacityMah, std::int64_t startMs) {
    const std::string path = (folder + QStringLiteral("/")).toStdString() + name + ".data.csv";
    std::string error;
    auto file = log::DataFile::Create(path, startMs, false, error);
    if (!file) {
        qFatal("%s", error.c_str());
    }
    // 101 readings stamped one second apart. Both ends are included, so the first has zero
    // capacity and the last has the full `capacityMah`.
    for (int i = 0; i <= 100; ++i) {
        protocol::Measurement m;
        m.acceptedMs = startMs + i * 1000;
        // The cast drops the fraction: for 2950 mAh the second reading is 29.5 and is stored as
        // 29, while the last is exactly 2950.
        m.capacityMah = static_cast<std::uint32_t>(capacityMah * i / 100);
        const double x = i / 100.0;
        // In units of 10 mV: 415 at x = 0, and 415 - 60 - 55 = 300 at x = 1. The linear term gives
        // the slow slope, and the sixth power stays small until near the end, where it makes the
        // steep drop of an empty cell.
        m.voltage10mV = static_cast<std::uint16_t>(415 - 60 * x - 55 * x * x * x * x * x * x);
        m.currentMa = 1000;
        m.outputOn = true;
        file->Append(m, "");
    }
    return path;
}

// A library in a temporary directory of its own, filled before the window under test opens the
// same file by path. `library` stays open beside the window, so a test can still save rules or add
// results, which it does before building the window.
class Fixture {
public:
    // `withData` also writes a data file for each result and stores its path. It is off by default
    // because just the curve test reads those files.
    explicit Fixture(const std::vector<CellSpec>& cells, bool withData = false) {
        file = dir.filePath(QStringLiteral("cells.sqlite"));
        cells::Location where;
        where.file = file.toStdString();
        std::string error;
        library = cells::Library::Open(where, error);
        QVERIFY2(library, error.c_str());
        int n = 0;
        for (const CellSpec& c : cells) {
            cells::Cell cell;
            cell.id = c.id;
            cell.ratedMah = c.ratedMah;
            cell.tags = c.tags;
            QVERIFY(library->SaveCell(cell, error));
            // An older result at the same conditions, which the latest one outranks.
            for (int k = 0; k < 2; ++k) {
                // k = 0 is the older result and k = 1 the latest. For A-01, on day 3, that gives
                // 3050 mAh on day 2 and 2950 mAh on day 3. A table that picked the wrong one would
                // show a capacity 100 mAh too high.
                cells::Result r;
                r.cellId = c.id;
                // The key tells a cell's two results apart and also names the data file, so the
                // older curve of A-01 is in A-01-0.data.csv.
                r.key = c.id + "-" + std::to_string(k);
                r.finishedMs = kFirstMs + (c.day - 1 + k) * kDayMs;
                // Each test is said to have run for one hour.
                r.startMs = r.finishedMs - 3'600'000;
                // Both results share this current and cutoff, so neither is set aside for its
                // conditions and the finishing time alone decides between them.
                r.currentA = 1.0;
                r.cutoffV = 3.0;
                r.capacityMah = k == 1 ? c.capacityMah : c.capacityMah + 100;
                r.dcirMohm = c.dcir;
                r.moduleIrMohm = c.moduleIr;
                r.stopReason = "voltage";
                r.summaryJson = "{}";
                if (withData) {
                    r.dataPath = WriteCurve(dir.path(), r.key, r.capacityMah, r.startMs);
                }
                bool added = false;
                QVERIFY2(library->AddResult(r, added, error), error.c_str());
                ++n;
            }
        }
    }
    // Declared before `library` on purpose: members are destroyed in reverse order, so the library
    // is closed before the directory and the database file in it are removed.
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<cells::Library> library;
};

// Five cells chosen so that each filter and sort gives a distinct answer. The percentages are
// capacity over rated capacity, for example 2950 / 3000 = 98.3 %, and the letters hold with an IR
// limit of 60 mOhm. The IDs B_03 and B%04 contain the two wildcards of SQL's LIKE, so a filter
// that failed to escape them would match too many rows.
const std::vector<CellSpec> kCells = {
    {"A-01", {"batch1"}, 3000, 2950, 30, std::nullopt, 3},          // 98.3 %: A
    {"A-02", {"batch1"}, 3000, 2700, std::nullopt, 45, 4},          // 90 %: B, the module's IR
    {"B_03", {"batch2"}, 3000, 2300, 20, 45, 5},                    // 76.7 %: C; the pulse's IR over the module's
    {"B%04", {"batch2", "spare"}, 3000, 2900, 90, std::nullopt, 6}, // 96.7 % but over the IR limit: C
    {"C-05", {}, std::nullopt, 2600, 35, std::nullopt, 7},          // no rated capacity: no grade
};

// The IDs in row order. It sees just the rows fetched so far, which is enough for the five cells
// of kCells but not for a large library.
std::vector<std::string> Ids(const cellsview::CellTableModel& model) {
    std::vector<std::string> ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids.push_back(model.CellId(row).toStdString());
    }
    return ids;
}

// The text of one column for one cell, found by ID so that the caller need not know the sort
// order. The enum's value is used directly as the model's column number.
QString Shown(const cellsview::CellTableModel& model, const std::string& id, cells::CellColumn column) {
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.CellId(row).toStdString() == id) {
            return model.index(row, static_cast<int>(column)).data().toString();
        }
    }
    // Not a text the table would show, so a cell that was filtered out or not yet fetched fails
    // the comparison with a readable message.
    return QStringLiteral("<missing>");
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests build their own library and window, so none depends on what
// another left behind.
class CellsWindowTest : public QObject {
    Q_OBJECT
private slots:
    // `field` is the object name of the filter control to fill in, or empty for no filter; `value`
    // is what goes into it. Two rows treat an empty value specially: "ungraded" and "tested from".
    void filtersAndSorts_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("expected");
        const auto col = [](cells::CellColumn c) { return static_cast<int>(c); };
        // The expected order is by character code, where % (0x25) comes before _ (0x5F), so B%04
        // stands ahead of B_03.
        QTest::newRow("all, by ID") << ""
                                    << "" << col(cells::CellColumn::kId) << false
                                    << QStringList{"A-01", "A-02", "B%04", "B_03", "C-05"};
        QTest::newRow("by capacity, highest first")
            << ""
            << "" << col(cells::CellColumn::kCapacity) << true << QStringList{"A-01", "B%04", "A-02", "C-05", "B_03"};
        QTest::newRow("by resistance, none last")
            << ""
            << "" << col(cells::CellColumn::kIr) << false << QStringList{"B_03", "A-01", "C-05", "A-02", "B%04"};
        // The cell without a grade sorts before the letters, and the two C cells follow in ID
        // order, which makes the result definite despite the tie.
        QTest::newRow("by grade") << ""
                                  << "" << col(cells::CellColumn::kGrade) << false
                                  << QStringList{"C-05", "A-01", "A-02", "B%04", "B_03"};
        QTest::newRow("ID holding a literal _") << "FilterId"
                                                << "_" << 0 << false << QStringList{"B_03"};
        QTest::newRow("ID holding a literal %") << "FilterId"
                                                << "%" << 0 << false << QStringList{"B%04"};
        QTest::newRow("a tag") << "FilterTag"
                               << "batch2" << 0 << false << QStringList{"B%04", "B_03"};
        QTest::newRow("grade A") << "FilterGrade"
                                 << "A" << 0 << false << QStringList{"A-01"};
        QTest::newRow("grade C") << "FilterGrade"
                                 << "C" << 0 << false << QStringList{"B%04", "B_03"};
        // The empty value stands for the last entry of the grade box, the one for cells without a
        // grade.
        QTest::newRow("ungraded") << "FilterGrade"
                                  << "" << 0 << false << QStringList{"C-05"};
        // The bound is inclusive: A-02 has exactly 2700 mAh and is kept.
        QTest::newRow("capacity at least") << "FilterMinCapacity"
                                           << "2700" << 0 << false << QStringList{"A-01", "A-02", "B%04"};
        QTest::newRow("SoH at least") << "FilterMinSoh"
                                      << "96" << 0 << false << QStringList{"A-01", "B%04"};
        // Inclusive as well, since C-05 has exactly 35. B_03 passes on its pulse value of 20;
        // judged by its module value of 45 it would be dropped.
        QTest::newRow("IR at most") << "FilterMaxIr"
                                    << "35" << 0 << false << QStringList{"A-01", "B_03", "C-05"};
        // The date depends on the local time zone, so the value is left empty here and worked out
        // in the test itself.
        QTest::newRow("tested from") << "FilterFrom"
                                     << "" << 0 << false << QStringList{"B%04", "C-05"};
    }

    void filtersAndSorts() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, sortColumn);
        QFETCH(bool, descending);
        QFETCH(QStringList, expected);
        Fixture f(kCells);
        cells::Rules rules;
        // Between A-02's 45 and B%04's 90, so the limit pulls down B%04 alone: at 96.7 % it would
        // not be a C by capacity.
        rules.bins.irLimitMohm = 60;
        std::string error;
        // Saved before the window is built, so that the window finds these rules in the library
        // when it grades.
        QVERIFY(f.library->SaveRules(rules, error));
        cellsview::CellsWindow window({nullptr, f.file, QString()});
        QVERIFY2(window.Problem().isEmpty(), qPrintable(window.Problem()));
        if (field == QLatin1String("FilterGrade")) {
            auto* grade = window.findChild<QComboBox*>(field);
            QVERIFY(grade);
            // Letters are looked up by the item's data rather than its caption, so the test
            // doesn't depend on how an entry is worded.
            grade->setCurrentIndex(value.isEmpty() ? grade->count() - 1 : grade->findData(value));
        } else if (field == QLatin1String("FilterFrom")) {
            // The day of B%04's latest result (day 6), at midnight local time.
            const QDate day = QDateTime::fromMSecsSinceEpoch(kFirstMs + 6 * kDayMs).date();
            window.findChild<QLineEdit*>(field)->setText(day.toString(QStringLiteral("yyyy-MM-dd")));
        } else if (!field.isEmpty()) {
            window.findChild<QLineEdit*>(field)->setText(value);
        }
        // Text typed into a filter is applied through the button, as a user would do it. The sort
        // comes afterwards and has to keep the filter.
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("FilterApply")), Qt::LeftButton);
        window.Cells()->sort(sortColumn, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QStringList ids;
        for (const std::string& id : Ids(*window.Cells())) {
            ids << QString::fromStdString(id);
        }
        QCOMPARE(ids, expected);
    }

    // What the table shows is what GradeOf gives for the same figures: SoH, the IR used and its source, the letter.
    void gradesAsGradeOf() {
        Fixture f(kCells);
        cells::Rules rules;
        rules.bins.irLimitMohm = 60;
        std::string error;
        QVERIFY(f.library->SaveRules(rules, error));
        cellsview::CellsWindow window({nullptr, f.file, QString()});
        const auto& model = *window.Cells();
        // All five rows are there without a call to fetchMore(), so Shown() can find each cell
        // below.
        QCOMPARE(model.rowCount(), static_cast<int>(kCells.size()));
        for (const CellSpec& c : kCells) {
            // The expected values come from GradeOf with the same bins as those saved, so the test
            // checks that the two calculations agree instead of repeating the thresholds.
            const cells::Grade g = cells::GradeOf(c.capacityMah, c.ratedMah, c.dcir, c.moduleIr, rules.bins);
            QCOMPARE(Shown(model, c.id, cells::CellColumn::kGrade),
                     g.letter.empty() ? QStringLiteral("—") : QString::fromStdString(g.letter));
            QCOMPARE(Shown(model, c.id, cells::CellColumn::kSoh),
                     g.sohPercent ? QString::number(*g.sohPercent, 'f', 1) : QStringLiteral("—"));
            // `irMohm` may be dereferenced without a check because each cell in kCells has at
            // least one of the two resistances.
            QCOMPARE(Shown(model, c.id, cells::CellColumn::kIr), QString::number(*g.irMohm, 'f', 1));
            QCOMPARE(Shown(model, c.id, cells::CellColumn::kCapacity), QString::number(c.capacityMah, 'f', 0));
        }
        QCOMPARE(Shown(model, "B_03", cells::CellColumn::kIrSource), cellsview::CellTableModel::tr("直流脉冲"));
        QCOMPARE(Shown(model, "A-02", cells::CellColumn::kIrSource), cellsview::CellTableModel::tr("模块"));
        QCOMPARE(Shown(model, "B%04", cells::CellColumn::kTags), QStringLiteral("batch2 spare"));
        QCOMPARE(Shown(model, "A-01", cells::CellColumn::kResults), QStringLiteral("2"));
    }

    // On a bin's edge the database and GradeOf fall the same side: every capacity around A's and B's bounds.
    void gradeEdges() {
        std::vector<CellSpec> edge;
        for (int i = 0; i < 40; ++i) {
            const double capacity = 2370 + i * 0.5 + (i % 3) * 0.1; // around 79–80 %
            edge.push_back({"e" + std::to_string(i), {}, 2999.7, capacity, std::nullopt, 40, 1});
            // The f cells run from 2840 to 2859.5 mAh, which is 94.7 % to 95.3 % of 2999.7. The
            // uneven rated capacity and the added tenths keep the percentages from being round
            // numbers, where rounding differences between SQL and C++ could stay hidden.
            edge.push_back({"f" + std::to_string(i), {}, 2999.7, capacity + 470.0, std::nullopt, 40, 1}); // ~95 %
        }
        Fixture f(edge);
        cellsview::CellsWindow window({nullptr, f.file, QString()});
        auto& model = *window.Cells();
        // Shown() looks at loaded rows only, so the rest must be fetched first; otherwise later
        // cells would read as missing.
        while (model.canFetchMore()) {
            model.fetchMore();
        }
        for (const CellSpec& c : edge) {
            // Default bins, because this test saves no rules in the library.
            const cells::Grade g = cells::GradeOf(c.capacityMah, c.ratedMah, c.dcir, c.moduleIr, cells::Bins{});
            QCOMPARE(Shown(model, c.id, cells::CellColumn::kGrade), QString::fromStdString(g.letter));
        }
    }

    // The table is the database's: a large library is fetched a screenful at a time as the view asks.
    void fetchesOnlyWhatIsShown() {
        std::vector<CellSpec> many;
        for (int i = 0; i < 2000; ++i) {
            // Padded with zeros to five digits, n00000 to n01999, so that the order by ID is also
            // the order by number.
            many.push_back({QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')).toStdString(),
                            {},
                            3000,
                            2500,
                            std::nullopt,
                            40,
                            1});
        }
        Fixture f(many);
        cellsview::CellsWindow window({nullptr, f.file, QString()});
        window.show();
        // The view has to be on screen with a real size before the number of rows it asked for
        // means anything.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.Cells()->rowCount() < 2000);
        QVERIFY(window.Cells()->canFetchMore());
        auto* table = window.findChild<QTableView*>(QStringLiteral("CellTable"));
        table->scrollToBottom();
        // Scrolling may lead to a fetch from the event loop rather than at once, so the check is
        // repeated while events are processed.
        QTRY_VERIFY(window.Cells()->rowCount() > 256);
    }

    // A cell's results, newest first, and their curves laid over each other; a result without its data file is
    // named under the chart.
    void curvesOfACell() {
        Fixture f(kCells, true);
        // Removes the data file of A-01's older result, the one with 3050 mAh. The result itself
        // stays in the library and must still be listed.
        QVERIFY(QFile::remove(QString::fromStdString(f.dir.filePath("A-01-0.data.csv").toStdString())));
        cellsview::CellsWindow window({nullptr, f.file, QString()});
        window.ShowCell(QStringLiteral("A-02"));
        QCOMPARE(window.Results()->rowCount(), 2);
        // Row 0 is the newest result and column 4 its capacity; the older one of A-02 would read
        // 2800.
        QCOMPARE(window.Results()->index(0, 4).data().toString(), QStringLiteral("2700"));
        QCOMPARE(window.Curves()->Lines(), 2);
        // isHidden() is used because the window is not shown in this test: isVisible() would be
        // false here whether or not the note had been hidden.
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("CurvesNote"))->isHidden());
        window.ShowCell(QStringLiteral("A-01"));
        QCOMPARE(window.Curves()->Lines(), 1);
        const QString note = window.findChild<QLabel*>(QStringLiteral("CurvesNote"))->text();
        QVERIFY2(note.contains(QStringLiteral("3050 mAh")), qPrintable(note));
        // The selection of a row shows its cell.
        auto* table = window.findChild<QTableView*>(QStringLiteral("CellTable"));
        // Row 1 is A-02 in ID order. A-01 was shown just before and also has two results, so it is
        // the 2700 below that proves the change of cell.
        table->selectRow(1);
        QCOMPARE(window.Results()->rowCount(), 2);
        QCOMPARE(window.Results()->index(0, 4).data().toString(), QStringLiteral("2700"));
    }

    // A result at other conditions is shown, marked, and never the grade's: the table keeps the one at the stated
    // conditions even when a newer one was at another current.
    void otherConditionsAreShownNotGraded() {
        Fixture f(kCells);
        cells::Rules rules;
        // Grading is tied to 1 A down to 3.0 V, which the fixture's own results meet.
        rules.conditions = cells::Conditions{1.0, 3.0, std::nullopt};
        std::string error;
        QVERIFY(f.library->SaveRules(rules, error));
        cells::Result r;
        r.cellId = "A-01";
        r.key = "A-01-at-2A";
        // Day 30 is later than A-01's day 3, so choosing by date alone would take this result and
        // show 2500 instead of 2950.
        r.finishedMs = kFirstMs + 30 * kDayMs;
        r.currentA = 2.0;
        r.cutoffV = 3.0;
        r.capacityMah = 2500;
        r.stopReason = "voltage";
        r.summaryJson = "{}";
        bool added = false;
        QVERIFY(f.library->AddResult(r, added, error));
        cellsview::CellsWindow window({nullptr, f.file, QString()});
        QCOMPARE(Shown(*window.Cells(), "A-01", cells::CellColumn::kCapacity), QStringLiteral("2950"));
        QCOMPARE(Shown(*window.Cells(), "A-01", cells::CellColumn::kResults), QStringLiteral("3"));
        window.ShowCell(QStringLiteral("A-01"));
        QCOMPARE(window.Results()->rowCount(), 3);
        QCOMPARE(window.Results()->index(0, 4).data().toString(), QStringLiteral("2500"));
        // Column 8 says whether the result counts for grading: the new one in row 0 does not, the
        // fixture's latest in row 1 does.
        QCOMPARE(window.Results()->index(0, 8).data().toString(), cellsview::ResultTableModel::tr("其他条件"));
        QCOMPARE(window.Results()->index(1, 8).data().toString(), cellsview::ResultTableModel::tr("分级条件"));
    }

    // The matcher takes the table's filtered cells less the excluded ones, shows the groups and the spread, and
    // writes them through the pack export.
    void matchesAndExports() {
        Fixture f(kCells);
        cellsview::CellsWindow window({nullptr, f.file, QString()});
        cellsview::PackPanel& pack = *window.Pack();
        // Two groups in series of two cells in parallel, so the matcher needs four cells.
        pack.findChild<QSpinBox*>(QStringLiteral("PackSeries"))->setValue(2);
        pack.findChild<QSpinBox*>(QStringLiteral("PackParallel"))->setValue(2);
        // Drops B%04, the one cell with this tag, and leaves exactly the four that are needed.
        pack.findChild<QLineEdit*>(QStringLiteral("PackExcludeTags"))->setText(QStringLiteral("spare"));
        QVERIFY(pack.Match());
        const cells::PackMatch& match = *pack.Result();
        QCOMPARE(match.groups.size(), std::size_t{2});
        // Four cells left of five: the best pairing of 2950, 2700, 2300, 2600 is {2950, 2300} and {2700, 2600}.
        QCOMPARE(match.spreadMah, 50.0);
        const QString spread = pack.findChild<QLabel*>(QStringLiteral("PackSpread"))->text();
        QVERIFY2(spread.contains(QStringLiteral("50.0 mAh")), qPrintable(spread));
        QCOMPARE(pack.findChild<QTableWidget*>(QStringLiteral("PackGroups"))->rowCount(), 2);
        const QString csv = f.dir.filePath(QStringLiteral("pack.csv"));
        const QString page = f.dir.filePath(QStringLiteral("pack.html"));
        QVERIFY(pack.ExportCsv(csv));
        QVERIFY(pack.ExportPage(page));
        QFile csvFile(csv);
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(csvFile.readAll());
        QVERIFY(text.contains(QStringLiteral("A-01")) && !text.contains(QStringLiteral("B%04")));
        QFile pageFile(page);
        QVERIFY(pageFile.open(QIODevice::ReadOnly));
        QVERIFY(pageFile.readAll().contains("<html"));

        // Excluded by ID as well: three left, too few for 2S2P.
        pack.findChild<QLineEdit*>(QStringLiteral("PackExcludeIds"))->setText(QStringLiteral("A-01"));
        // A failed match must also disable the export, so that groups from the earlier match can't
        // be written as if they fitted the new settings.
        QVERIFY(!pack.Match());
        QVERIFY(!pack.findChild<QPushButton*>(QStringLiteral("PackExportCsv"))->isEnabled());
    }

    // A library of a newer program, or a file that is no library, is said, and left as it is.
    void aLibraryThatCannotBeShown_data() {
        // `contents` picks the kind of file the test prepares, and `said` is a part of the message
        // the window must give for it.
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QString>("said");
        QTest::newRow("newer") << "newer"
                               << "newer";
        QTest::newRow("not a library") << "other"
                                       << "not a cell library";
        QTest::newRow("not a database") << "text"
                                        << "not a database";
    }
    void aLibraryThatCannotBeShown() {
        QFETCH(QString, contents);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("cells.sqlite"));
        if (contents == QLatin1String("text")) {
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            // The file needs some content, because SQLite takes an empty file for a new, empty
            // database.
            text.write("just some text, long enough to be no database at all................................");
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            if (contents == QLatin1String("newer")) {
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE library_schema (version INTEGER NOT NULL)")));
                QVERIFY(q.exec(QStringLiteral("INSERT INTO library_schema (version) VALUES (99)")));
            } else {
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE something (x INTEGER)")));
            }
            // The query is finished and the connection closed before the file is read, so its
            // bytes are complete and no lock is left for the window to meet.
            q.finish();
            db.close();
        }
        { QSqlDatabase::removeDatabase(QStringLiteral("raw")); }
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // Kept to compare with the file after the window has opened it: a refused file must not be
        // upgraded, given tables or otherwise written to.
        const QByteArray bytes = before.readAll();
        before.close();
        cellsview::CellsWindow window({nullptr, file, QString()});
        QVERIFY2(window.Problem().contains(said), qPrintable(window.Problem()));
        QVERIFY(window.Problem().contains(file));
        // With a problem to report the window builds no table at all, so code using it must expect
        // the lookup to give null.
        QVERIFY(window.findChild<QTableView*>(QStringLiteral("CellTable")) == nullptr);
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
    }

    // Every control a screen reader meets is named by its caption.
    void controlsAreNamedByTheirCaptions() {
        Fixture f(kCells);
        cellsview::CellsWindow window({nullptr, f.file, QString()});
        for (const char* name :
             {"FilterId", "FilterTag", "FilterGrade", "FilterMinCapacity", "FilterMinSoh", "FilterMaxIr", "FilterFrom",
              "FilterApply", "CellTable", "ResultTable", "PackSeries", "PackParallel", "PackExcludeIds",
              "PackExcludeTags", "PackMatch", "PackExportCsv", "PackExportPage", "PackGroups"}) {
            // Looked up as a plain QWidget, so one list serves edits, boxes, buttons and tables
            // alike. The name is passed as the failure message to tell which control is at fault.
            auto* widget = window.findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(widget != nullptr, name);
            QVERIFY2(!widget->accessibleName().isEmpty(), name);
        }
        auto* apply = window.findChild<QPushButton*>(QStringLiteral("FilterApply"));
        QCOMPARE(apply->accessibleName(), apply->text());
    }

    // The program gets the window from the plugin, as the menu does.
    void thePluginMakesTheWindow() {
        QString error;
        cellsview::CellsFactory* factory = cellsview::LoadCellsFactory(error);
        QVERIFY2(factory != nullptr, qPrintable(error));
        QTemporaryDir dir;
        // Created without a parent, so the test owns the window. It is declared after `dir` and
        // therefore destroyed first, before the directory is removed. The database file does not
        // exist beforehand, and the window must still come up with its table.
        std::unique_ptr<QWidget> window(
            factory->CreateCellsWindow({nullptr, dir.filePath(QStringLiteral("new.sqlite")), QString()}, nullptr));
        QCOMPARE(window->objectName(), QStringLiteral("CellsWindow"));
        QVERIFY(window->findChild<QTableView*>(QStringLiteral("CellTable")) != nullptr);
    }
};

// Supplies main() with a QApplication, which widgets need. The include after it brings in the moc
// output for the class, required because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(CellsWindowTest)
#include "tst_cells_window.moc"

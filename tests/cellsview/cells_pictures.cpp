// Writes the guide's pictures of the Cells window over a batch of twelve tested cells: the table with a cell's
// results, the cell's curves laid over each other, and a 3S2P match.
//   cells_pictures OUTPUT_FOLDER [zh|en]   writes cells_window.png, cells_curves.png and cells_match.png, or the
//                                          same with _en before .png in English
#include "cell_curves.h"
#include "cell_table_model.h"
#include "cells_window.h"
#include "data_file.h"
#include "language.h"
#include "library.h"
#include "pack_panel.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

using namespace loadpanel;

namespace {

// A fixed base instead of the clock keeps the tests' times the same each time the pictures are
// made.
constexpr std::int64_t kFirstMs = 1'797'000'000'000;

// A discharge at 1 A from 4.18 V to the 3.0 V cut-off, shaped as an NMC cell's, over `capacityMah`.
std::string Curve(const QString& folder, const std::string& name, double capacityMah, double irMohm,
                  std::int64_t startMs) {
    const std::string path = QDir(folder).filePath(QString::fromStdString(name + ".data.csv")).toStdString();
    std::string error;
    // Null on failure; the loop condition then writes no rows, and the path is returned all the
    // same.
    auto file = log::DataFile::Create(path, startMs, false, error);
    // 2500 mAh at 1 A lasts 9000 seconds, so 4500 steps and, with both ends included, 4501
    // readings.
    const int rows = static_cast<int>(capacityMah / 1000.0 * 3600 / 2); // a reading every 2 s at 1 A
    for (int i = 0; file && i <= rows; ++i) {
        const double x = static_cast<double>(i) / rows;
        // `x` runs from 0 to 1. At 0 the last two terms cancel and leave 4.18 V; at 1 the sum is
        // 4.18 - 0.55 - 0.12 - 0.45 - 0.06 = 3.00 V. The high powers stay near zero until late and
        // form the final drop.
        const double ocv =
            4.18 - 0.55 * x - 0.12 * std::pow(x, 8) - 0.45 * std::pow(x, 30) + 0.06 * std::exp(-x * 40) - 0.06;
        protocol::Measurement m;
        m.acceptedMs = startMs + i * 2000;
        m.capacityMah = static_cast<std::uint32_t>(capacityMah * x);
        // Stored in steps of 10 mV after the drop at 1 A: 4.18 V with 31 mΩ is 4.149 V, stored as
        // 415.
        m.voltage10mV = static_cast<std::uint16_t>(std::lround((ocv - irMohm / 1000.0) * 100));
        m.currentMa = 1000;
        m.resistanceMohm = static_cast<std::uint16_t>(irMohm);
        m.temperatureC = 27;
        m.outputOn = true;
        file->Append(m, "");
    }
    return path;
}

void Save(QWidget& widget, const QString& path) {
    // Lets the event loop run so pending layout and painting are done before the grab.
    QTest::qWait(300);
    if (!widget.grab().save(path)) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Chinese unless a code is given. An unknown code leaves this empty and ends in the usage
    // message.
    const std::optional<i18n::Language> language =
        argc == 3 ? i18n::LanguageOfCode(QString::fromLatin1(argv[2])) : i18n::Language::Chinese;
    if ((argc != 2 && argc != 3) || !language) {
        qCritical("usage: cells_pictures OUTPUT_FOLDER [zh|en]");
        return 2;
    }
    i18n::UseLanguage(*language);
    const QString suffix = *language == i18n::Language::English ? QStringLiteral("_en.png") : QStringLiteral(".png");
    const QDir out(QString::fromLocal8Bit(argv[1]));

    // Holds the library and all curve files. It is declared before the library and the window, so
    // it is removed after both are gone.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cells.sqlite"));
    cells::Location where;
    where.file = file.toStdString();
    std::string error;
    auto library = cells::Library::Open(where, error);
    if (!library) {
        qFatal("%s", error.c_str());
    }
    const double capacities[] = {2612, 2587, 2641, 2455, 2598, 2530, 2290, 2623, 2571, 2604, 2566, 2519};
    const double resistances[] = {31, 34, 29, 41, 33, 36, 58, 30, 35, 32, 37, 39};
    for (int c = 0; c < 12; ++c) {
        cells::Cell cell;
        // Pads the number to three digits, giving B7-001 to B7-012.
        cell.id = QStringLiteral("B7-%1").arg(c + 1, 3, 10, QLatin1Char('0')).toStdString();
        cell.ratedMah = 2700;
        cell.chemistry = "NMC";
        // The seventh cell, the weakest at 2290 mAh and 58 mΩ, carries the tag that the match
        // below excludes.
        cell.tags = {"batch-7", c == 6 ? "salvaged" : "new"};
        library->SaveCell(cell, error);
        // Three tests each, a little apart in capacity as cells are, one of them at 2 A (other conditions).
        for (int k = 0; k < 3; ++k) {
            cells::Result r;
            r.cellId = cell.id;
            r.key = cell.id + "-" + std::to_string(k);
            // Every test has its own five-hour slot and lasts three hours, so none overlap and a
            // cell's three tests lie 60 hours apart.
            r.startMs = kFirstMs + (k * 12 + c) * 3'600'000LL * 5;
            r.finishedMs = r.startMs + 3 * 3'600'000;
            r.currentA = k == 1 ? 2.0 : 1.0;
            r.cutoffV = 3.0;
            r.ambientC = 23;
            // For the first cell this gives 2600, 2566 and 2612 mAh: a rise of 6 per test, with 40
            // taken off the one at 2 A.
            r.capacityMah = capacities[c] - (2 - k) * 6.0 - (k == 1 ? 40 : 0);
            r.moduleIrMohm = resistances[c] + 12;
            // The first test has no DC figure, so the results show a case with the module's
            // resistance alone.
            if (k != 0) {
                r.dcirMohm = resistances[c];
            }
            r.stopReason = "voltage";
            r.summaryJson = "{}";
            // Curve works out its drop for 1 A, so doubling the resistance gives the drop of the 2
            // A test: 31 mΩ at 2 A is 0.062 V.
            r.dataPath = Curve(dir.path(), r.key, r.capacityMah, resistances[c] * (k == 1 ? 2 : 1), r.startMs);
            bool added = false;
            if (!library->AddResult(r, added, error)) {
                qFatal("%s", error.c_str());
            }
        }
    }
    cells::Rules rules;
    // The same current, cut-off and ambient temperature as the first and third test of each cell;
    // the one at 2 A differs.
    rules.conditions = cells::Conditions{1.0, 3.0, 23.0};
    // Of the resistances listed above, only the 58 mΩ one is over this limit.
    rules.bins.irLimitMohm = 50;
    library->SaveRules(rules, error);

    // Made after the results and rules are saved, as it is given the same library file.
    cellsview::CellsWindow window({nullptr, file, QString()});
    window.resize(1060, 700);
    window.show();
    // Widgets are found by object name and used unchecked, so these names must match the ones the
    // window sets.
    auto* table = window.findChild<QTableView*>(QStringLiteral("CellTable"));
    table->sortByColumn(static_cast<int>(cells::CellColumn::kCapacity), Qt::DescendingOrder);
    table->resizeColumnsToContents();
    // Selection goes by row, so it follows the sort: the third highest capacity is the first
    // cell's, after 2641 and 2623.
    table->selectRow(2);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("CellTabs"));
    window.findChild<QTableView*>(QStringLiteral("ResultTable"))->resizeColumnsToContents();
    tabs->setCurrentIndex(0);
    Save(window, out.filePath(QStringLiteral("cells_window") + suffix));
    tabs->setCurrentIndex(1);
    auto* split = window.findChild<QSplitter*>(QStringLiteral("CellSplit"));
    const QList<int> sizes = split->sizes();
    // Moves space between the two parts without changing their sum; the saved sizes are put back
    // before the match picture.
    split->setSizes({220, sizes[0] + sizes[1] - 220}); // room for the curves
    Save(window, out.filePath(QStringLiteral("cells_curves") + suffix));
    split->setSizes(sizes);
    tabs->setCurrentIndex(2);
    cellsview::PackPanel& pack = *window.Pack();
    // 3S2P takes six of the eleven cells left once the salvaged one is excluded. All three fields
    // are set before Match() runs.
    pack.findChild<QSpinBox*>(QStringLiteral("PackSeries"))->setValue(3);
    pack.findChild<QSpinBox*>(QStringLiteral("PackParallel"))->setValue(2);
    pack.findChild<QLineEdit*>(QStringLiteral("PackExcludeTags"))->setText(QStringLiteral("salvaged"));
    pack.Match();
    Save(window, out.filePath(QStringLiteral("cells_match") + suffix));
    return 0;
}

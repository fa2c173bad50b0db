// The Cells window's first screen over a large library: from the window being made (the library opened, its
// schema checked, the table's query run) to the table's first rows painted.
//   cells_window_bench LIBRARY.sqlite [ROUNDS]   (cells_bench makes one: FOLDER/cells-bench.sqlite)
#include "cell_table_model.h"
#include "cells_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Quits the event loop once the table's rows are on the screen.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
    bool painted = false;
};

double OneRound(const QString& library, int& rows, double* sortMs = nullptr) {
    QElapsedTimer timer;
    timer.start();
    loadpanel::cellsview::CellsWindow window({nullptr, library, QString()});
    auto* table = window.findChild<QTableView*>(QStringLiteral("CellTable"));
    if (table == nullptr) {
        std::fprintf(stderr, "the library did not open: %s\n", window.Problem().toLocal8Bit().constData());
        return -1;
    }
    FirstPaint watch;
    table->viewport()->installEventFilter(&watch);
    window.show();
    while (!watch.painted) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    rows = window.Cells()->rowCount();
    if (sortMs != nullptr) {
        // A sort by a figure is the database's too, over every cell: the whole library is read once.
        QElapsedTimer sorting;
        sorting.start();
        table->sortByColumn(static_cast<int>(loadpanel::cells::CellColumn::kSoh), Qt::DescendingOrder);
        QApplication::processEvents();
        *sortMs = static_cast<double>(sorting.nsecsElapsed()) / 1e6;
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: cells_window_bench LIBRARY.sqlite [ROUNDS]\n");
        return 2;
    }
    const QString library = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    int rows = 0;
    if (OneRound(library, rows) < 0) { // the warm-up: the file in the page cache, the plugins loaded
        return 1;
    }
    std::vector<double> times;
    std::vector<double> sorts;
    for (int i = 0; i < rounds; ++i) {
        double sortMs = 0;
        times.push_back(OneRound(library, rows, &sortMs));
        sorts.push_back(sortMs);
    }
    std::sort(times.begin(), times.end());
    std::sort(sorts.begin(), sorts.end());
    std::printf("Cells window, first screen: median %.1f ms (%.1f - %.1f ms over %d rounds), %d rows fetched\n",
                times[times.size() / 2], times.front(), times.back(), rounds, rows);
    std::printf("Sorted by state of health: median %.1f ms (%.1f - %.1f ms)\n", sorts[sorts.size() / 2], sorts.front(),
                sorts.back());
    return 0;
}

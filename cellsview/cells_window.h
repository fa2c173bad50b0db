#pragma once
// The Cells window (电池库): the library's cells in a table to sort and filter (ID, tag, grade, capacity, state
// of health, resistance, date), the chosen cell's results and their discharge curves laid over each other, and the
// pack matcher. The table is a view of the database; only what it shows is fetched.

#include "cells_factory.h"

#include <QMainWindow>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTabWidget;

namespace loadpanel::cells {
class Library;
}

namespace loadpanel::cellsview {

class CellCurves;
class CellTableModel;
class PackPanel;
class ResultTableModel;

class CellsWindow : public QMainWindow {
    Q_OBJECT
public:
    CellsWindow(CellsHost host, QWidget* parent = nullptr);
    ~CellsWindow() override;

    // Nothing when the library could not be opened (the window says why).
    cells::Library* Library() const { return library_.get(); }
    CellTableModel* Cells() const { return cells_; }
    ResultTableModel* Results() const { return results_; }
    CellCurves* Curves() const { return curves_; }
    PackPanel* Pack() const { return pack_; }
    QString Problem() const; // why the library is not shown, or ""

    // The filter fields into the table's query; false, told, when the query fails.
    Q_INVOKABLE bool ApplyFilter();
    // Shows one cell's results and curves (the table's selection does it too).
    Q_INVOKABLE void ShowCell(const QString& id);

protected:
    void changeEvent(QEvent* event) override;

private:
    void BuildTable(QWidget* page);
    void ShowTexts();
    void Tell(const QString& text);

    CellsHost host_;
    std::unique_ptr<cells::Library> library_;
    QString location_;
    QLabel* problem_ = nullptr;
    CellTableModel* cells_ = nullptr;
    ResultTableModel* results_ = nullptr;
    QTableView* table_ = nullptr;
    QTableView* resultTable_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    CellCurves* curves_ = nullptr;
    PackPanel* pack_ = nullptr;
    QLineEdit* id_ = nullptr;
    QLineEdit* tag_ = nullptr;
    QComboBox* grade_ = nullptr;
    QLineEdit* minCapacity_ = nullptr;
    QLineEdit* minSoh_ = nullptr;
    QLineEdit* maxIr_ = nullptr;
    QLineEdit* from_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* conditions_ = nullptr;
    QString shownCell_;
    std::vector<std::pair<QWidget*, const char*>> captions_;
};

} // namespace loadpanel::cellsview

#pragma once
// The table of cells: a query over the library, fetched as the view scrolls (QSqlQueryModel), filtered and
// sorted by the database; no copy of the library is kept.

#include "cell_table_query.h"

#include <QSqlQueryModel>

namespace loadpanel::cellsview {

class CellTableModel : public QSqlQueryModel {
    Q_OBJECT
public:
    CellTableModel(QString connection, cells::Dialect dialect, QObject* parent = nullptr);

    // Runs the query again; false with the database's reason in `error`.
    bool Show(const cells::CellTableFilter& filter, const cells::Rules& rules, std::string& error);
    const cells::CellTableFilter& Filter() const { return filter_; }
    const cells::Rules& Rules() const { return rules_; }
    QString CellId(int row) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    bool Requery(std::string& error);

    QString connection_;
    cells::Dialect dialect_;
    cells::CellTableFilter filter_;
    cells::Rules rules_;
    cells::CellColumn sortBy_ = cells::CellColumn::kId;
    bool descending_ = false;
};

// A cell's results, newest first.
class ResultTableModel : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit ResultTableModel(QString connection, QObject* parent = nullptr);
    bool Show(const QString& cellId, const cells::Rules& rules, std::string& error);
    QString DataPath(int row) const;
    QString Caption(int row) const; // a curve's name: when, and what it gave

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

private:
    QString connection_;
    bool stated_ = false;
};

QString DateText(qint64 ms);

} // namespace loadpanel::cellsview

/*
 * Two read-only table models over SQL queries, one for the cells and one for the results of a
 * single cell. Show builds a query from the filter or cell id and the grading rules, and RunInto
 * executes it and hands it to the model. The base class then supplies raw values, which data()
 * turns into display text by column number. The column order of the queries, the captions and the
 * switches must therefore agree.
 */
#include "cell_table_model.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace loadpanel::cellsview {

namespace {

// Prepares, binds and runs the query, and gives it to the model only once it has succeeded. On
// failure it returns before setQuery, so the model keeps its former rows and the reason is in
// `error`.
bool RunInto(QSqlQueryModel& model, const QString& connection, const cells::TableQuery& q, std::string& error) {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.prepare(q.sql)) {
        error = query.lastError().text().toStdString();
        return false;
    }
    // Values are bound by position, so their order must be that of the placeholders in the SQL.
    for (const QVariant& v : q.values) {
        query.addBindValue(v);
    }
    if (!query.exec()) {
        error = query.lastError().text().toStdString();
        return false;
    }
    // QSqlQuery is moved because the model takes over the live result set it will fetch from.
    model.setQuery(std::move(query));
    return true;
}

// A null shows as a dash, which keeps "not measured" apart from a real zero. With 0 decimals
// 2987.6 gives "2988"; with 1 decimal 81.26 gives "81.3".
QString Number(const QVariant& v, int decimals) {
    return v.isNull() ? QStringLiteral("—") : QString::number(v.toDouble(), 'f', decimals);
}

// Any word but the two known ones gives an empty cell. The tr() of CellTableModel is used for both
// models, so they share one translation context.
QString IrSourceText(const QString& word) {
    if (word == QLatin1String("dcir")) {
        return CellTableModel::tr("直流脉冲");
    }
    if (word == QLatin1String("module")) {
        return CellTableModel::tr("模块");
    }
    return QString();
}

} // namespace

QString DateText(qint64 ms) {
    // Milliseconds since the epoch, shown in the local time zone.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

CellTableModel::CellTableModel(QString connection, cells::Dialect dialect, QObject* parent)
    : QSqlQueryModel(parent), connection_(std::move(connection)), dialect_(dialect) {}

bool CellTableModel::Show(const cells::CellTableFilter& filter, const cells::Rules& rules, std::string& error) {
    filter_ = filter;
    rules_ = rules;
    return Requery(error);
}

// Combines the stored filter and rules with the stored sort order, so a new filter keeps the order
// and a new order keeps the filter.
bool CellTableModel::Requery(std::string& error) {
    return RunInto(*this, connection_, cells::CellTableQuery(filter_, rules_, sortBy_, descending_, dialect_), error);
}

QString CellTableModel::CellId(int row) const {
    // Reads the raw record, not data(), so display formatting cannot alter the id.
    return record(row).value(0).toString();
}

void CellTableModel::sort(int column, Qt::SortOrder order) {
    // Qt may ask for column -1, meaning no sort; that is ignored and the last order stays.
    if (column < 0 || column >= static_cast<int>(cells::CellColumn::kCount)) {
        return;
    }
    sortBy_ = static_cast<cells::CellColumn>(column);
    descending_ = order == Qt::DescendingOrder;
    std::string error;
    Requery(error); // a failure leaves the model empty, with the reason in lastError()
}

QVariant CellTableModel::data(const QModelIndex& index, int role) const {
    // The base class is asked for the raw value, since calling this override would return
    // formatted text.
    const QVariant v = QSqlQueryModel::data(index, Qt::DisplayRole);
    const auto column = static_cast<cells::CellColumn>(index.column());
    if (role == Qt::TextAlignmentRole) {
        const bool figure = column == cells::CellColumn::kCapacity || column == cells::CellColumn::kSoh ||
                            column == cells::CellColumn::kIr || column == cells::CellColumn::kResults;
        // Figures are right-aligned so that their digits line up; text goes to the left.
        return QVariant::fromValue(figure ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return QSqlQueryModel::data(index, role);
    }
    // Column numbers are cast straight to CellColumn, so the enum must follow the order of the
    // selected columns.
    switch (column) {
    case cells::CellColumn::kCapacity:
        return Number(v, 0);
    case cells::CellColumn::kSoh:
        return Number(v, 1);
    case cells::CellColumn::kIr:
        return Number(v, 1);
    case cells::CellColumn::kIrSource:
        return IrSourceText(v.toString());
    case cells::CellColumn::kTested:
        return v.isNull() ? QStringLiteral("—") : DateText(v.toLongLong());
    case cells::CellColumn::kGrade:
        return v.toString().isEmpty() ? QStringLiteral("—") : v;
    default:
        return v;
    }
}

QVariant CellTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QSqlQueryModel::headerData(section, orientation, role);
    }
    // Only the source texts are static. They are translated at each call, so a change of language
    // shows without a new model.
    static const char* const kCaptions[] = {QT_TR_NOOP("电池编号"), QT_TR_NOOP("标签"),     QT_TR_NOOP("等级"),
                                            QT_TR_NOOP("容量 mAh"), QT_TR_NOOP("健康度 %"), QT_TR_NOOP("内阻 mΩ"),
                                            QT_TR_NOOP("内阻来源"), QT_TR_NOOP("测试时间"), QT_TR_NOOP("结果数")};
    return section >= 0 && section < static_cast<int>(std::size(kCaptions)) ? tr(kCaptions[section]) : QVariant();
}

ResultTableModel::ResultTableModel(QString connection, QObject* parent)
    : QSqlQueryModel(parent), connection_(std::move(connection)) {}

bool ResultTableModel::Show(const QString& cellId, const cells::Rules& rules, std::string& error) {
    // Kept for column 8 of data(), which has to know whether grading conditions were stated.
    stated_ = rules.conditions.has_value();
    return RunInto(*this, connection_, cells::ResultsQuery(cellId.toStdString(), rules), error);
}

QString ResultTableModel::DataPath(int row) const {
    // Column 10 of the query, the same one that is captioned as the data file.
    return record(row).value(10).toString();
}

QString ResultTableModel::Caption(int row) const {
    const QSqlRecord r = record(row);
    // Column 0 is the finish time and column 4 the capacity, so a caption ends in, say, "· 2988
    // mAh".
    return tr("%1 · %2 mAh").arg(DateText(r.value(0).toLongLong()), Number(r.value(4), 0));
}

int ResultTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 11; // the result's own number stays out of sight
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole) {
        return QSqlQueryModel::data(index, role);
    }
    const QVariant v = QSqlQueryModel::data(index, Qt::DisplayRole);
    // These numbers are positions in the results query; kCaptions, DataPath and Caption count on
    // the same ones.
    switch (index.column()) {
    case 0:
        return DateText(v.toLongLong());
    case 1:
        return Number(v, 3);
    case 2:
        return Number(v, 2);
    case 3:
        return Number(v, 1);
    case 4:
        return Number(v, 0);
    case 5:
        return Number(v, 1);
    case 6:
        return IrSourceText(v.toString());
    case 7:
        return v.toInt() != 0 ? tr("中断") : QString();
    case 8:
        // Said only where it matters: conditions stated, a complete result elsewhere is never graded.
        return !stated_ ? QString() : v.toInt() != 0 ? tr("分级条件") : tr("其他条件");
    default:
        return v;
    }
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QSqlQueryModel::headerData(section, orientation, role);
    }
    static const char* const kCaptions[] = {QT_TR_NOOP("结束时间"), QT_TR_NOOP("电流 A"),   QT_TR_NOOP("截止 V"),
                                            QT_TR_NOOP("环境 °C"),  QT_TR_NOOP("容量 mAh"), QT_TR_NOOP("内阻 mΩ"),
                                            QT_TR_NOOP("内阻来源"), QT_TR_NOOP("状态"),     QT_TR_NOOP("条件"),
                                            QT_TR_NOOP("停止原因"), QT_TR_NOOP("数据文件")};
    return section >= 0 && section < static_cast<int>(std::size(kCaptions)) ? tr(kCaptions[section]) : QVariant();
}

} // namespace loadpanel::cellsview

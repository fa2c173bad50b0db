/*
 * Builds SQL text with "?" placeholders together with the values to bind to them. The table's
 * query computes each cell's figures in an inner SELECT, then filters and sorts by their aliases
 * in an outer one. The grading fragments it splices in expect the aliases c, g and r. Placeholders
 * are positional, so values must be pushed in the order their marks appear in the finished SQL,
 * whatever order the pieces are built in.
 */
#include "cell_table_query.h"

#include "grading.h"

namespace loadpanel::cells {

namespace {

QString Sql(const std::string& s) {
    return QString::fromStdString(s);
}

// Gives the aliases of the inner SELECT. They are fixed words, so they can be spliced into ORDER
// BY, where a bound value cannot name a column.
const char* ColumnName(CellColumn column) {
    switch (column) {
    case CellColumn::kId:
        return "id";
    case CellColumn::kTags:
        return "tags";
    case CellColumn::kGrade:
        return "grade";
    case CellColumn::kCapacity:
        return "capacity_mah";
    case CellColumn::kSoh:
        return "soh";
    case CellColumn::kIr:
        return "ir";
    case CellColumn::kIrSource:
        return "ir_source";
    case CellColumn::kTested:
        return "tested_ms";
    case CellColumn::kResults:
    case CellColumn::kCount:
        break;
    }
    return "results";
}

} // namespace

std::string LikeContaining(const std::string& text) {
    std::string like = "%";
    for (char ch : text) {
        // The backslash is escaped too, since it is the escape sign itself: "5%_a" becomes
        // "%5\%\_a%".
        if (ch == '%' || ch == '_' || ch == '\\') {
            like += '\\';
        }
        like += ch;
    }
    return like + "%";
}

TableQuery CellTableQuery(const CellTableFilter& filter, const Rules& rules, CellColumn sortBy, bool descending,
                          Dialect dialect) {
    TableQuery q;
    const auto add = [&q](const std::vector<double>& values) {
        for (double v : values) {
            q.values.emplace_back(v);
        }
    };
    // Both forms join the tags in name order. A cell without tags gets NULL, which the final
    // ordering puts last.
    const QString tags =
        dialect == Dialect::kSqlite
            ? QStringLiteral("(SELECT group_concat(tag, ' ') FROM (SELECT tag FROM cell_tags WHERE cell_id = c.id "
                             "ORDER BY tag))")
            : QStringLiteral("(SELECT string_agg(tag, ' ' ORDER BY tag) FROM cell_tags WHERE cell_id = c.id)");
    // The grade stands in the select list, ahead of the pick in the join, so its values go first.
    std::vector<double> gradeValues;
    const std::string grade = GradeSql(rules.bins, gradeValues);
    add(gradeValues);
    // The graded result: the latest complete one at the stated conditions, as the library's list picks it.
    QString pick = QStringLiteral("SELECT r.id FROM results r WHERE r.cell_id = c.id AND r.interrupted = 0");
    if (rules.conditions) {
        std::vector<double> conditionValues;
        pick += QStringLiteral(" AND ") + Sql(ConditionsSql(*rules.conditions, conditionValues));
        add(conditionValues);
    }
    // The ID settles two results finished in the same millisecond, and LIMIT 1 keeps the subquery
    // to a single value.
    pick += QStringLiteral(" ORDER BY r.finished_ms DESC, r.id DESC LIMIT 1");
    // The LEFT JOIN keeps cells for which the pick finds nothing, with NULL figures. One arg call
    // with all the pieces fills the marks in a single pass, so a percent sign inside a piece is
    // not taken for a mark.
    q.sql = QStringLiteral("SELECT id, tags, grade, capacity_mah, soh, ir, ir_source, tested_ms, results FROM ("
                           "SELECT c.id AS id, %1 AS tags, %2 AS grade, g.capacity_mah AS capacity_mah, %3 AS soh, "
                           "%4 AS ir, %5 AS ir_source, g.finished_ms AS tested_ms, "
                           "(SELECT COUNT(*) FROM results n WHERE n.cell_id = c.id) AS results "
                           "FROM cells c LEFT JOIN results g ON g.id = (%6)")
                .arg(tags, Sql(grade), Sql(SohSql()), Sql(IrSql()), Sql(IrSourceSql()), pick);
    // These filters test the cell itself and stand inside the subquery, after the join; their
    // values therefore follow those of the conditions.
    QStringList inner;
    if (!filter.tag.empty()) {
        inner << QStringLiteral("c.id IN (SELECT cell_id FROM cell_tags WHERE tag = ?)");
        q.values.emplace_back(Sql(filter.tag));
    }
    if (!filter.idContains.empty()) {
        inner << QStringLiteral("c.id LIKE ? ESCAPE '\\'");
        q.values.emplace_back(Sql(LikeContaining(filter.idContains)));
    }
    if (!inner.isEmpty()) {
        q.sql += QStringLiteral(" WHERE ") + inner.join(QStringLiteral(" AND "));
    }
    q.sql += QStringLiteral(") v");
    // A comparison with NULL is not true, so a bound on capacity, health, resistance or date also
    // drops the cells without that figure. The grade is '' rather than NULL for ungraded cells, so
    // they can be asked for.
    QStringList outer;
    if (filter.grade) {
        outer << QStringLiteral("grade = ?");
        q.values.emplace_back(Sql(*filter.grade));
    }
    // The operator decides the direction, so the same helper serves the upper limit on resistance.
    const auto atLeast = [&](const char* column, const char* op, const std::optional<double>& bound) {
        if (bound) {
            outer << QStringLiteral("%1 %2 ?").arg(QLatin1String(column), QLatin1String(op));
            q.values.emplace_back(*bound);
        }
    };
    atLeast("capacity_mah", ">=", filter.minCapacityMah);
    atLeast("soh", ">=", filter.minSohPercent);
    atLeast("ir", "<=", filter.maxIrMohm);
    if (filter.testedFromMs) {
        outer << QStringLiteral("tested_ms >= ?");
        q.values.emplace_back(qint64(*filter.testedFromMs));
    }
    if (!outer.isEmpty()) {
        q.sql += QStringLiteral(" WHERE ") + outer.join(QStringLiteral(" AND "));
    }
    // The ID as last key fixes the order of equal figures. Capacity descending gives "ORDER BY
    // (capacity_mah IS NULL), capacity_mah DESC, id".
    const QString column = QLatin1String(ColumnName(sortBy));
    const QString direction = descending ? QStringLiteral(" DESC") : QString();
    // Cells without a figure last either way (the two databases place NULL differently); by ID the cells' own
    // index gives the order, so the first screen needs no sort of the whole library.
    q.sql += sortBy == CellColumn::kId ? QStringLiteral(" ORDER BY id") + direction
                                       : QStringLiteral(" ORDER BY (%1 IS NULL), %1%2, id").arg(column, direction);
    return q;
}

TableQuery ResultsQuery(const std::string& cellId, const Rules& rules) {
    TableQuery q;
    // Whether a result is at the stated conditions: the ones a grade may come from (none stated: any complete one).
    QString stated = QStringLiteral("r.interrupted = 0");
    if (rules.conditions) {
        // The CASE stands in the select list, before the WHERE, so these values must precede the
        // cell ID.
        std::vector<double> values;
        stated += QStringLiteral(" AND ") + Sql(ConditionsSql(*rules.conditions, values));
        for (double v : values) {
            q.values.emplace_back(v);
        }
    }
    // The resistance's columns are named g. as the table's are.
    QString ir = Sql(IrSql());
    QString source = Sql(IrSourceSql());
    // There is no g in this query. The replacement changes every "g." in the fragments, so they
    // must contain that text only as the alias.
    ir.replace(QStringLiteral("g."), QStringLiteral("r."));
    source.replace(QStringLiteral("g."), QStringLiteral("r."));
    q.sql = QStringLiteral("SELECT r.finished_ms, r.current_a, r.cutoff_v, r.ambient_c, r.capacity_mah, %1, %2, "
                           "r.interrupted, (CASE WHEN %3 THEN 1 ELSE 0 END), r.stop_reason, r.data_path, r.id "
                           "FROM results r WHERE r.cell_id = ? ORDER BY r.finished_ms DESC, r.id DESC")
                .arg(ir, source, stated);
    q.values.emplace_back(Sql(cellId));
    return q;
}

} // namespace loadpanel::cells

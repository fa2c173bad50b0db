/*
 * Turns the candidate cells into a pack of S groups of P and shows the result. Match asks the
 * candidates_ callback for cells, drops those excluded by ID or tag, and hands the rest to
 * cells::MatchPack. cells_ and match_ belong together, because the match refers to its cells by
 * their index in cells_; the table and both exports read the two side by side. The exports
 * therefore need a successful Match first, and their buttons are enabled only then. Failures to
 * fetch cells or to write a file go to the tell_ callback, while a failed match is explained in
 * the spread label.
 */
#include "pack_panel.h"

#include "pack_export.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>

#include <set>

namespace loadpanel::cellsview {

namespace {

// Splits on runs of ASCII commas, full-width commas (U+FF0C) and white space, so "A1, A2，A3" gives
// three words. Empty parts are skipped and duplicates merge in the set; an empty field gives an
// empty set, which excludes nothing.
std::set<QString> Words(const QString& text) {
    std::set<QString> words;
    for (const QString& w : text.split(QRegularExpression(QStringLiteral("[,\\x{FF0C}\\s]+")), Qt::SkipEmptyParts)) {
        words.insert(w);
    }
    return words;
}

} // namespace

// The widgets are made without a parent; they get one when the layouts holding them are installed
// on this panel, which then owns them.
PackPanel::PackPanel(Candidates candidates, std::function<void(const QString&)> tell, QWidget* parent)
    : QWidget(parent), candidates_(std::move(candidates)), tell_(std::move(tell)), series_(new QSpinBox),
      parallel_(new QSpinBox), excludeIds_(new QLineEdit), excludeTags_(new QLineEdit), match_button_(new QPushButton),
      csv_(new QPushButton), page_(new QPushButton), spread_(new QLabel), groups_(new QTableWidget) {
    setObjectName(QStringLiteral("PackPanel"));
    series_->setObjectName(QStringLiteral("PackSeries"));
    parallel_->setObjectName(QStringLiteral("PackParallel"));
    excludeIds_->setObjectName(QStringLiteral("PackExcludeIds"));
    excludeTags_->setObjectName(QStringLiteral("PackExcludeTags"));
    match_button_->setObjectName(QStringLiteral("PackMatch"));
    csv_->setObjectName(QStringLiteral("PackExportCsv"));
    page_->setObjectName(QStringLiteral("PackExportPage"));
    spread_->setObjectName(QStringLiteral("PackSpread"));
    groups_->setObjectName(QStringLiteral("PackGroups"));
    series_->setRange(1, 1000);
    series_->setValue(4);
    parallel_->setRange(1, 1000);
    parallel_->setValue(1);

    auto* form = new QFormLayout;
    // Enters both the label and its field in captions_ under the same caption, so ShowTexts can
    // set the label's text and give the field the same accessible name.
    const auto row = [&](const char* caption, QWidget* field) {
        auto* label = new QLabel;
        label->setBuddy(field);
        captions_.emplace_back(label, caption);
        captions_.emplace_back(field, caption);
        form->addRow(label, field);
    };
    // QT_TR_NOOP only marks the literal for translation and hands it back untranslated. captions_
    // keeps that source pointer, and tr() looks it up each time ShowTexts runs, so a change of
    // language needs no rebuilt widgets.
    row(QT_TR_NOOP("串联 S"), series_);
    row(QT_TR_NOOP("并联 P"), parallel_);
    row(QT_TR_NOOP("排除编号"), excludeIds_);
    row(QT_TR_NOOP("排除标签"), excludeTags_);
    captions_.emplace_back(match_button_, QT_TR_NOOP("配组"));
    captions_.emplace_back(csv_, QT_TR_NOOP("导出 CSV…"));
    captions_.emplace_back(page_, QT_TR_NOOP("打印页…"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(match_button_);
    buttons->addWidget(csv_);
    buttons->addWidget(page_);
    buttons->addStretch(1);
    auto* left = new QVBoxLayout;
    left->addLayout(form);
    left->addLayout(buttons);
    left->addWidget(spread_);
    left->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(groups_, 1);
    spread_->setWordWrap(true);
    groups_->setColumnCount(4);
    groups_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    groups_->horizontalHeader()->setStretchLastSection(true);
    groups_->verticalHeader()->hide();
    // There is no match to export yet; Match enables both buttons once it has one.
    csv_->setEnabled(false);
    page_->setEnabled(false);

    connect(match_button_, &QPushButton::clicked, this, &PackPanel::Match);
    connect(csv_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("导出 CSV"), QString(), tr("CSV 文件 (*.csv)"));
        // An empty path means the dialog was cancelled.
        if (!path.isEmpty()) {
            ExportCsv(path);
        }
    });
    connect(page_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("打印页"), QString(), tr("网页 (*.html)"));
        if (!path.isEmpty()) {
            ExportPage(path);
        }
    });
    // Must come last: it walks captions_, and the table's header labels are set only for columns
    // that already exist.
    ShowTexts();
}

void PackPanel::ShowTexts() {
    for (const auto& [widget, source] : captions_) {
        const QString text = tr(source);
        // Spin boxes and line edits match neither cast, so their content is left alone and they
        // get only the accessible name below.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(text);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(text);
        }
        widget->setAccessibleName(text);
    }
    groups_->setHorizontalHeaderLabels({tr("组"), tr("容量 mAh"), tr("内阻 mΩ"), tr("电池")});
    groups_->setAccessibleName(tr("电池组"));
    spread_->setAccessibleName(tr("容量差"));
    excludeIds_->setPlaceholderText(tr("以逗号分隔"));
    excludeTags_->setPlaceholderText(tr("以逗号分隔"));
}

// Returns true only with a new match in match_. If the candidates cannot be fetched, it returns
// before touching anything, so the earlier match, its cells and the table stay as they were. If
// the matching itself fails, the earlier result is gone: the table is emptied and the exports are
// disabled.
bool PackPanel::Match() {
    QString error;
    const auto found = candidates_(error);
    if (!found) {
        tell_(error);
        return false;
    }
    const std::set<QString> ids = Words(excludeIds_->text());
    const std::set<QString> tags = Words(excludeTags_->text());
    // From here the earlier match_ no longer fits cells_, until MatchPack replaces it below.
    cells_.clear();
    for (const auto& [cell, cellTags] : *found) {
        const std::set<QString> its = Words(cellTags);
        // Tags are compared as whole words with case counting: excluding "old" drops a cell tagged
        // "old, spare" but keeps one tagged "older". One shared tag is enough to drop the cell.
        const bool tagged = std::any_of(its.begin(), its.end(), [&tags](const QString& t) { return tags.count(t); });
        if (ids.count(QString::fromStdString(cell.id)) == 0 && !tagged) {
            cells_.push_back(cell);
        }
    }
    const auto series = static_cast<std::size_t>(series_->value());
    const auto parallel = static_cast<std::size_t>(parallel_->value());
    std::string why;
    match_ = cells::MatchPack(cells_, series, parallel, why);
    csv_->setEnabled(match_.has_value());
    page_->setEnabled(match_.has_value());
    groups_->setRowCount(0);
    if (!match_) {
        spread_->setText(tr("无法配组：%1").arg(QString::fromStdString(why)));
        return false;
    }
    groups_->setRowCount(static_cast<int>(match_->groups.size()));
    for (int g = 0; g < static_cast<int>(match_->groups.size()); ++g) {
        const cells::PackGroup& group = match_->groups[static_cast<std::size_t>(g)];
        QStringList names;
        // These are indexes into the filtered cells_, not into the list the callback returned.
        for (std::size_t i : group.cells) {
            names << QString::fromStdString(cells_[i].id);
        }
        const QStringList row{QString::number(g + 1), QString::number(group.capacityMah, 'f', 0),
                              group.irMohm ? QString::number(*group.irMohm, 'f', 2) : QStringLiteral("—"),
                              names.join(QStringLiteral(", "))};
        for (int c = 0; c < row.size(); ++c) {
            groups_->setItem(g, c, new QTableWidgetItem(row[c]));
        }
    }
    groups_->resizeColumnsToContents();
    spread_->setText(tr("%1S%2P，%3 个候选，%4 个未用\n组均容量 %5 mAh，容量差 %6 mAh（%7 %）")
                         .arg(series)
                         .arg(parallel)
                         .arg(cells_.size())
                         .arg(match_->unused.size())
                         .arg(match_->meanGroupMah, 0, 'f', 0)
                         .arg(match_->spreadMah, 0, 'f', 1)
                         .arg(match_->spreadPercent, 0, 'f', 3));
    return true;
}

// QSaveFile writes to a temporary file and puts it in place of `path` only on commit, so a failed
// write leaves an existing file as it was. The size is passed explicitly, so the text goes out
// byte for byte.
bool PackPanel::Write(const QString& path, const std::string& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !file.commit()) {
        // The two-argument arg() fills both places in one pass, so a "%2" within the path is not
        // taken for a placeholder.
        tell_(tr("无法写入 %1：%2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// Without a match both exports return false and tell nothing; a failed write is told by Write.
bool PackPanel::ExportCsv(const QString& path) {
    return match_ && Write(path, cells::PackCsv(cells_, *match_));
}

bool PackPanel::ExportPage(const QString& path) {
    return match_ && Write(path, cells::PackHtml(cells_, *match_, static_cast<std::size_t>(series_->value()),
                                                 static_cast<std::size_t>(parallel_->value())));
}

} // namespace loadpanel::cellsview

/*
 * The window over the cell library: filters and a table of cells on top, and below it tabs with
 * the chosen cell's results, their curves and the pack panel. The constructor opens the library
 * and builds either this page or a label with the reason it could not. ApplyFilter reads the rules
 * and reruns the cell query; choosing a row leads to ShowCell, which fills the results and curves.
 * Visible texts are set in ShowTexts, which runs again when the language or the rules change.
 */
#include "cells_window.h"

#include "cell_curves.h"
#include "cell_table_model.h"
#include "library.h"
#include "location.h"
#include "pack_panel.h"

#include <QComboBox>
#include <QDateTime>
#include <QDoubleValidator>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace loadpanel::cellsview {

namespace {

// Curves laid over each other at most: the newest results.
constexpr int kMostCurves = 8;

// Reads the C locale's decimal point whatever the user's locale, matching the validators set in
// BuildTable. Empty or unreadable text gives nothing, which leaves that limit out of the filter.
std::optional<double> NumberIn(const QLineEdit* field) {
    bool ok = false;
    const double v = QLocale::c().toDouble(field->text().trimmed(), &ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

CellsWindow::CellsWindow(CellsHost host, QWidget* parent) : QMainWindow(parent), host_(std::move(host)) {
    setObjectName(QStringLiteral("CellsWindow"));
    resize(1000, 680);
    // An empty setting means the default file.
    const std::string where = host_.library.isEmpty() ? cells::DefaultLibraryFile() : host_.library.toStdString();
    std::string error;
    // Parsing and opening write to the same `error`, so the label below shows the reason of
    // whichever step failed.
    const auto location = cells::ParseLocation(where, host_.passwordFile.toStdString(), error);
    if (location) {
        location_ = QString::fromStdString(cells::LocationText(*location));
        library_ = cells::Library::Open(*location, error);
    } else {
        location_ = QString::fromStdString(where);
    }
    auto* page = new QWidget;
    setCentralWidget(page);
    if (!library_) {
        auto* layout = new QVBoxLayout(page);
        problem_ = new QLabel;
        problem_->setObjectName(QStringLiteral("CellsProblem"));
        problem_->setWordWrap(true);
        problem_->setAlignment(Qt::AlignCenter);
        // The untranslated reason is kept on the label, so that ShowTexts can rebuild the whole
        // sentence in another language.
        problem_->setProperty("loadpanelReason", QString::fromStdString(error));
        layout->addWidget(problem_);
    } else {
        BuildTable(page);
    }
    // Texts come before the first query, so the controls are labelled even if that query fails.
    ShowTexts();
    if (library_) {
        ApplyFilter();
    }
}

// Deleting a child also takes it off its parent's list, so Qt does not delete it again. The
// library is a member and goes only after this body has run.
CellsWindow::~CellsWindow() {
    // The models' queries go before the connection they run on.
    delete centralWidget();
    delete cells_;
    delete results_;
}

QString CellsWindow::Problem() const {
    return problem_ != nullptr ? problem_->text() : QString();
}

// Creates the models and widgets and wires them up. It needs an open library, whose connection
// name both models use.
void CellsWindow::BuildTable(QWidget* page) {
    cells_ = new CellTableModel(library_->ConnectionName(), library_->GetDialect(), this);
    results_ = new ResultTableModel(library_->ConnectionName(), this);

    auto* filters = new QHBoxLayout;
    // Adds a labelled filter field. The caption is stored twice: for the label it becomes the
    // visible text, for the field its accessible name.
    const auto field = [&](QWidget* widget, const char* name, const char* caption) {
        widget->setObjectName(QString::fromLatin1(name));
        auto* label = new QLabel;
        label->setBuddy(widget);
        captions_.emplace_back(label, caption);
        captions_.emplace_back(widget, caption);
        filters->addWidget(label);
        filters->addWidget(widget, 1);
    };
    id_ = new QLineEdit;
    tag_ = new QLineEdit;
    grade_ = new QComboBox;
    minCapacity_ = new QLineEdit;
    minSoh_ = new QLineEdit;
    maxIr_ = new QLineEdit;
    from_ = new QLineEdit;
    for (QLineEdit* number : {minCapacity_, minSoh_, maxIr_}) {
        // Accepts 0 to 1e9 with up to 3 decimals, and uses the C locale so that it agrees with
        // NumberIn.
        auto* validator = new QDoubleValidator(0, 1e9, 3, number);
        validator->setLocale(QLocale::c());
        number->setValidator(validator);
    }
    // Digits are optional in this mask, and text() drops the blanks. An untouched field reads
    // "--", which is no valid date and so sets no lower bound.
    from_->setInputMask(QStringLiteral("0000-00-00;_"));
    field(id_, "FilterId", QT_TR_NOOP("编号"));
    field(tag_, "FilterTag", QT_TR_NOOP("标签"));
    field(grade_, "FilterGrade", QT_TR_NOOP("等级"));
    field(minCapacity_, "FilterMinCapacity", QT_TR_NOOP("容量≥"));
    field(minSoh_, "FilterMinSoh", QT_TR_NOOP("健康度≥"));
    field(maxIr_, "FilterMaxIr", QT_TR_NOOP("内阻≤"));
    field(from_, "FilterFrom", QT_TR_NOOP("测试起"));
    apply_ = new QPushButton;
    apply_->setObjectName(QStringLiteral("FilterApply"));
    captions_.emplace_back(apply_, QT_TR_NOOP("筛选"));
    apply_->setDefault(true);
    filters->addWidget(apply_);
    connect(apply_, &QPushButton::clicked, this, &CellsWindow::ApplyFilter);
    for (QLineEdit* edit : {id_, tag_, minCapacity_, minSoh_, maxIr_, from_}) {
        connect(edit, &QLineEdit::returnPressed, this, &CellsWindow::ApplyFilter);
    }
    // activated comes only from the user's choice, so ShowTexts can refill the box without
    // starting another query.
    connect(grade_, &QComboBox::activated, this, &CellsWindow::ApplyFilter);

    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("CellTable"));
    table_->setModel(cells_);
    // Header clicks end in CellTableModel::sort, so the database orders the rows.
    table_->setSortingEnabled(true);
    table_->sortByColumn(0, Qt::AscendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setAlternatingRowColors(true);
    // Connected after setModel, which gives the view a new selection model; an earlier connection
    // would be to the old one.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Without a current row, the results of the last cell stay on show.
                if (current.isValid()) {
                    ShowCell(cells_->CellId(current.row()));
                }
            });

    conditions_ = new QLabel;
    conditions_->setObjectName(QStringLiteral("GradeConditions"));

    resultTable_ = new QTableView;
    resultTable_->setObjectName(QStringLiteral("ResultTable"));
    resultTable_->setModel(results_);
    resultTable_->verticalHeader()->hide();
    resultTable_->horizontalHeader()->setStretchLastSection(true);
    resultTable_->setSelectionBehavior(QAbstractItemView::SelectRows);

    curves_ = new CellCurves;
    curves_->setObjectName(QStringLiteral("CellCurves"));
    // The panel gets two callbacks: one to fetch candidate cells on demand, the other to report
    // messages.
    pack_ = new PackPanel(
        [this](QString& error) -> std::optional<std::vector<std::pair<cells::MatchCell, QString>>> {
            // The cells the table's filter shows, read through once; only the figures a match needs are kept.
            const cells::TableQuery q = cells::CellTableQuery(cells_->Filter(), cells_->Rules(), cells::CellColumn::kId,
                                                              false, library_->GetDialect());
            QSqlQuery query(QSqlDatabase::database(library_->ConnectionName(), false));
            // Rows are read once from first to last, so the driver need not cache them. This has
            // to be set before the query runs.
            query.setForwardOnly(true);
            if (!query.prepare(q.sql)) {
                error = query.lastError().text();
                return std::nullopt;
            }
            for (const QVariant& v : q.values) {
                query.addBindValue(v);
            }
            if (!query.exec()) {
                error = query.lastError().text();
                return std::nullopt;
            }
            std::vector<std::pair<cells::MatchCell, QString>> found;
            while (query.next()) {
                // Positions follow the cell table's columns: 0 id, 1 tag, 3 capacity, 5
                // resistance.
                if (query.value(3).isNull()) {
                    continue; // no graded result, no capacity to match by
                }
                cells::MatchCell cell;
                cell.id = query.value(0).toString().toStdString();
                cell.capacityMah = query.value(3).toDouble();
                // A cell without a resistance is still offered, with irMohm left unset.
                if (!query.value(5).isNull()) {
                    cell.irMohm = query.value(5).toDouble();
                }
                found.emplace_back(std::move(cell), query.value(1).toString());
            }
            return found;
        },
        [this](const QString& text) { Tell(text); });

    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("CellTabs"));
    // Tab titles are empty here because ShowTexts fills them by index: 0 results, 1 curves, 2
    // pack.
    tabs_->addTab(resultTable_, QString());
    tabs_->addTab(curves_, QString());
    tabs_->addTab(pack_, QString());

    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addLayout(filters);
    topLayout->addWidget(conditions_);
    topLayout->addWidget(table_, 1);
    auto* split = new QSplitter(Qt::Vertical);
    split->setObjectName(QStringLiteral("CellSplit"));
    split->addWidget(top);
    split->addWidget(tabs_);
    // Extra height is shared 3 to 2 between the table and the tabs.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(split);
}

// Collects the filter from the fields, loads the rules afresh and shows the matching cells.
// Returns false without a library or when a read fails; the user is told of a failed read.
bool CellsWindow::ApplyFilter() {
    if (!library_) {
        return false;
    }
    cells::CellTableFilter filter;
    filter.idContains = id_->text().trimmed().toStdString();
    filter.tag = tag_->text().trimmed().toStdString();
    // Index 0 is "all" and sets no grade. The index decides because the last entry, for ungraded
    // cells, carries the same empty data as the first.
    if (grade_->currentIndex() > 0) {
        filter.grade = grade_->currentData().toString().toStdString();
    }
    filter.minCapacityMah = NumberIn(minCapacity_);
    filter.minSohPercent = NumberIn(minSoh_);
    filter.maxIrMohm = NumberIn(maxIr_);
    const QDate from = QDate::fromString(from_->text(), QStringLiteral("yyyy-MM-dd"));
    if (from.isValid()) {
        // The bound is local midnight at the start of the chosen day.
        filter.testedFromMs = from.startOfDay().toMSecsSinceEpoch();
    }
    std::string error;
    const auto rules = library_->LoadRules(error);
    // If the rules cannot be loaded, Show is not called and the table keeps its filter and rows.
    if (!rules || !cells_->Show(filter, *rules, error)) {
        Tell(tr("无法读取电池库：%1").arg(QString::fromStdString(error)));
        return false;
    }
    ShowTexts(); // the conditions line follows the rules
    return true;
}

void CellsWindow::ShowCell(const QString& id) {
    // Remembered so that ShowTexts can restore the tab title after a language change.
    shownCell_ = id;
    std::string error;
    if (!results_->Show(id, cells_->Rules(), error)) {
        Tell(tr("无法读取电池库：%1").arg(QString::fromStdString(error)));
        return;
    }
    // The model fetches rows in batches, and rowCount() counts only those fetched so far.
    while (results_->canFetchMore()) {
        results_->fetchMore(); // one cell's results: a screenful at most, as a rule
    }
    QStringList files;
    QStringList captions;
    // Rows come newest first, so of 12 results rows 0 to 7 are drawn. A result without a data file
    // still takes one of the eight places and is named in the note under the chart.
    for (int row = 0; row < results_->rowCount() && files.size() < kMostCurves; ++row) {
        files << results_->DataPath(row);
        captions << results_->Caption(row);
    }
    curves_->Show(files, captions);
    tabs_->setTabText(0, tr("结果：%1").arg(id));
}

void CellsWindow::Tell(const QString& text) {
    // An empty std::function throws when called, so a host without a message box gets no message.
    if (host_.showMessage) {
        host_.showMessage(this, text);
    }
}

void CellsWindow::changeEvent(QEvent* event) {
    // Qt sends this event when a translator is installed or removed; the base class still has to
    // see it.
    if (event->type() == QEvent::LanguageChange) {
        ShowTexts();
    }
    QMainWindow::changeEvent(event);
}

void CellsWindow::ShowTexts() {
    setWindowTitle(tr("电池库 — %1").arg(location_));
    // In this case BuildTable never ran, so the function must return before it touches the table's
    // widgets.
    if (problem_ != nullptr) {
        const QString reason = problem_->property("loadpanelReason").toString();
        problem_->setText(tr("无法打开电池库 %1：\n%2").arg(location_, reason));
        problem_->setAccessibleName(tr("电池库无法打开"));
        return;
    }
    for (const auto& [widget, source] : captions_) {
        const QString text = tr(source);
        // Labels and buttons take the caption as visible text; input fields get only the
        // accessible name, so what the user typed is kept.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(text);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(text);
        }
        widget->setAccessibleName(text);
    }
    // The entries are rebuilt to translate them, and the choice is restored by index. On the first
    // run the box is empty and the index is -1, which becomes 0, "all".
    const int grade = grade_->currentIndex();
    grade_->clear();
    grade_->addItem(tr("全部"), QString());
    for (const char* letter : {"A", "B", "C"}) {
        grade_->addItem(QString::fromLatin1(letter), QString::fromLatin1(letter));
    }
    grade_->addItem(tr("未分级"), QString());
    grade_->setCurrentIndex(std::max(grade, 0));
    from_->setToolTip(tr("年-月-日"));
    table_->setAccessibleName(tr("电池"));
    resultTable_->setAccessibleName(tr("结果"));
    tabs_->setTabText(0, shownCell_.isEmpty() ? tr("结果") : tr("结果：%1").arg(shownCell_));
    tabs_->setTabText(1, tr("曲线"));
    tabs_->setTabText(2, tr("配组"));
    // Before the first successful filter these are the model's default rules; ApplyFilter calls
    // this again once it has loaded the library's own.
    const cells::Rules& rules = cells_->Rules();
    QString text = rules.conditions
                       ? tr("分级条件：%1 A，截止 %2 V").arg(rules.conditions->currentA).arg(rules.conditions->cutoffV)
                       : tr("未设定分级条件：按各电池最新的完整结果分级");
    // Ambient temperature and the resistance limit are optional and are added only when set.
    if (rules.conditions && rules.conditions->ambientC) {
        text += tr("，环境 %1 °C").arg(*rules.conditions->ambientC);
    }
    text += tr("；A ≥ %1 %，B ≥ %2 %").arg(rules.bins.aMinPercent).arg(rules.bins.bMinPercent);
    if (rules.bins.irLimitMohm) {
        text += tr("，内阻上限 %1 mΩ").arg(*rules.bins.irLimitMohm);
    }
    conditions_->setText(text);
    conditions_->setAccessibleName(text);
}

} // namespace loadpanel::cellsview

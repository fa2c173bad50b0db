#pragma once
// The pack matcher of the Cells window: S groups of P cells from the cells the table's filter shows, less the
// excluded ones; the groups with their capacity and resistance, the spread, and the groups as CSV or a page to
// print (cells/pack_export).

#include "cell_table_query.h"
#include "matcher.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace loadpanel::cellsview {

class PackPanel : public QWidget {
    Q_OBJECT
public:
    // `candidates` gives the cells of the table's filter with their graded figures.
    using Candidates = std::function<std::optional<std::vector<std::pair<cells::MatchCell, QString>>>(QString& error)>;
    PackPanel(Candidates candidates, std::function<void(const QString&)> tell, QWidget* parent = nullptr);

    Q_INVOKABLE bool Match(); // false, told, when it cannot be made
    Q_INVOKABLE bool ExportCsv(const QString& path);
    Q_INVOKABLE bool ExportPage(const QString& path);
    const std::optional<cells::PackMatch>& Result() const { return match_; }
    void ShowTexts();

private:
    bool Write(const QString& path, const std::string& text);

    Candidates candidates_;
    std::function<void(const QString&)> tell_;
    QSpinBox* series_;
    QSpinBox* parallel_;
    QLineEdit* excludeIds_;
    QLineEdit* excludeTags_;
    QPushButton* match_button_;
    QPushButton* csv_;
    QPushButton* page_;
    QLabel* spread_;
    QTableWidget* groups_;
    std::vector<std::pair<QWidget*, const char*>> captions_;
    std::vector<cells::MatchCell> cells_;
    std::optional<cells::PackMatch> match_;
};

} // namespace loadpanel::cellsview

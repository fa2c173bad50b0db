#pragma once
// The running test's indicator in the menu bar's right corner: the longest of its forms that fits beside the
// menu titles, the corner sized to it, and the full text in its tooltip.

#include <QLabel>
#include <QStringList>

class QMenuBar;

namespace loadpanel::console {

class CapacityIndicator : public QLabel {
    Q_OBJECT

public:
    explicit CapacityIndicator(QMenuBar& bar);

    // From the full text to the shortest; none hides the indicator.
    void ShowForms(const QStringList& forms);
    // The room right of the last menu title, in pixels.
    int Room() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fit();

    QMenuBar& bar_;
    QStringList forms_;
};

} // namespace loadpanel::console

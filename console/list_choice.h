#pragma once

#include <QObject>

class QComboBox;
class QString;

namespace loadpanel::console {

// Tells a choice among a list's items (in the open list, or with the arrow keys or the wheel on the closed one)
// from text typed into an editable list that happens to match an item, which QComboBox reports alike when
// Enter is pressed or the box is left. Only the first is the operator's choice.
class ListChoice : public QObject {
    Q_OBJECT

public:
    explicit ListChoice(QComboBox* combo);

signals:
    void chosen(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* combo_;
    bool typed_ = false; // text typed since the list was last used
};

// Shows a text in an editable list. When it is one of the items, that item becomes the current one, so the
// arrow keys step on from what the operator sees rather than from the list's first item.
void ShowInList(QComboBox* combo, const QString& text);

} // namespace loadpanel::console

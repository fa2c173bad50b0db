#pragma once

#include <QColor>
#include <QWidget>

namespace loadpanel::console {

// The round port indicator: a filled circle.
class IndicatorShape : public QWidget {
public:
    explicit IndicatorShape(QWidget* parent = nullptr);

    void SetFillColor(const QColor& color);
    QColor FillColor() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_{Qt::black};
};

} // namespace loadpanel::console

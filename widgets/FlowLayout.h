#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

// Places its widgets left to right at their size hints and wraps them into a
// new row when the next one would pass the right edge. Hidden widgets take no
// place. The minimum width holds `columns` of the widest items side by side,
// which is how the tools panel keeps two buttons per row at least.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect &rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // Places the items inside rect (only measures when testOnly) and returns
    // the height they need.
    int doLayout(const QRect &rect, bool testOnly) const;

    // A negative spacing follows the style of the parent widget (or the
    // parent layout's spacing), then the style's push-button spacing.
    int horizontalSpacing() const;
    int verticalSpacing() const;
    void setHorizontalSpacing(int spacing) { m_horizontalSpacing = spacing; }
    void setVerticalSpacing(int spacing) { m_verticalSpacing = spacing; }

    // How many of the widest items the minimum width holds side by side (1
    // until the owner sets it).
    int columns = 1;

private:
    int smartSpacing(QStyle::PixelMetric metric) const;
    int spacingFor(const QWidget *widget, Qt::Orientation orientation) const;

    QList<QLayoutItem *> m_items;
    int m_horizontalSpacing = 2;
    int m_verticalSpacing = 2;
};

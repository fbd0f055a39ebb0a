#pragma once

#include <QLayout>
#include <QList>

namespace kesoru {

// Cards of equal width in as many columns of at least `minColumn` pixels as the width takes
// (at least one, at most one per card), `gap` pixels apart both ways; each row is as tall as
// its tallest card.
class StatGridLayout : public QLayout {
public:
    static constexpr int kGap = 16;
    static constexpr int kMinColumn = 260;

    explicit StatGridLayout(QWidget* parent = nullptr);
    // Columns of at least `minColumn` pixels and never narrower than the widest card's minimum
    // width, so that no card is cut: the figures above a list, whatever the window's width.
    StatGridLayout(QWidget* parent, int minColumn, int gap);
    ~StatGridLayout() override;

    static int columnsFor(int width, int cardCount);
    // The columns this layout gives `width`.
    int columnsAt(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int _arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _minColumn = kMinColumn;
    int _gap = kGap;
    bool _fitsContents = false;
};

} // namespace kesoru

#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kesoru {

// A turning arc over a faint ring: the progress indicator of the screens. Transparent to the
// mouse, so a button holding it keeps its own clicks.
class KesoruSpinner : public QWidget {
    Q_OBJECT // so that a search for spinners among a screen's children finds only spinners
public:
    // The ring is the arc's colour at 20 % unless `track` is given.
    KesoruSpinner(const QColor& color, int size, QWidget* parent = nullptr, std::optional<QColor> track = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
    QColor _track;
    qreal _angle = 0;
};

} // namespace kesoru

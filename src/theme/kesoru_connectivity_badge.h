#pragma once

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>

class QVariantAnimation;

namespace kesoru {

class ConnectivityMonitor;

// A small pill saying whether the server answers: grey "Vérification…" until the first probe,
// then green "En ligne" or red "Hors ligne", its icon blinking softly. It runs its own monitor
// for as long as it lives.
class KesoruConnectivityBadge : public QWidget {
    Q_OBJECT
public:
    explicit KesoruConnectivityBadge(QWidget* parent = nullptr);
    ~KesoruConnectivityBadge() override;

    std::optional<bool> status() const { return _status; }
    QString text() const;
    // The status's own colour (the pill's edge); its text and icon are the tone's deep one.
    QColor color() const;
    bool isBlinking() const { return _status.has_value(); }
    // Opacity of the icon now: 1 when still, 0.35 to 1 while blinking.
    qreal contentOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _setStatus(bool online);

    std::optional<bool> _status;
    std::unique_ptr<ConnectivityMonitor> _monitor;
    QVariantAnimation* _blink = nullptr;
};

} // namespace kesoru

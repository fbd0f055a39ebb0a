#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace kesoru {

class ConnectivityMonitor;

// The strip a screen shows under its title bar while the server does not answer: full width,
// orange, a wifi-off mark and the screen's own sentence in white. It follows the connectivity
// stream, starting from the latest probe's answer; nothing is shown while online or before any
// answer is known.
class OfflineBanner : public QWidget {
    Q_OBJECT
public:
    explicit OfflineBanner(QString sentence, QWidget* parent = nullptr);
    // A banner the screen drives itself with `setOffline` (its own offline flag), not following
    // the connectivity stream.
    enum class Driven { ByScreen };
    OfflineBanner(QString sentence, Driven, QWidget* parent = nullptr);
    ~OfflineBanner() override;

    QString sentence() const;
    std::optional<bool> status() const { return _online; }
    bool isShowingOffline() const { return _online.has_value() && !*_online; }
    void setOffline(bool offline) { _setStatus(!offline); }

signals:
    // Each change of the server's reachability, for the views that follow it with the banner.
    void statusChanged(bool online);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _setStatus(bool online);

    std::optional<bool> _online;
    QLabel* _text = nullptr;
    std::unique_ptr<ConnectivityMonitor> _monitor;
};

} // namespace kesoru

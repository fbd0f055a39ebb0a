#pragma once

#include "theme/kesoru_icons.h"

#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace kesoru {

// The title bar of the full-window screens: a leading action, the title centred, and actions
// at the end, white on the brand's dark teal.
class KesoruTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit KesoruTitleBar(QString title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QToolButton* setLeadingAction(KesoruIcon icon, const QString& tooltip, std::function<void()> action);
    QToolButton* addAction(KesoruIcon icon, const QString& tooltip, std::function<void()> action);
    // Any widget among the actions, in the order added (the connectivity badge of the modules).
    void addWidget(QWidget* widget);
    // The module screens' badge saying whether the server answers.
    QWidget* addConnectivityBadge();
    QToolButton* leadingButton() const { return _leading; }
    // The action button with that tooltip, or null.
    QToolButton* actionButton(const QString& tooltip) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* _makeButton(KesoruIcon icon, const QString& tooltip, std::function<void()> action);
    void _placeTitle();

    QLabel* _title = nullptr;
    QToolButton* _leading = nullptr;
    QHBoxLayout* _actions = nullptr;
    QHBoxLayout* _leadingBox = nullptr;
};

} // namespace kesoru

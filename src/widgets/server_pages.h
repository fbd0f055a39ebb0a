#pragma once

#include <QStackedWidget>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace kesoru {

// The four faces of a screen that reads the server only: a spinner while loading, a lock and the
// refusal, an error with "Réessayer", and the content.
class ServerPages : public QStackedWidget {
    Q_OBJECT
public:
    ServerPages(QString refusal, std::function<void()> retry, QWidget* parent = nullptr);

    void setContent(QWidget* content);
    void showLoading();
    void showRefusal();
    void showMessage(const QString& message);
    void showContent();

    bool isRefusalShown() const;
    QString refusalText() const;
    QString messageShown() const; // empty unless the error face shows
    QPushButton* retryButton() const { return _retry; }

private:
    QWidget* _loading = nullptr;
    QWidget* _refusalPage = nullptr;
    QLabel* _refusal = nullptr;
    QWidget* _messagePage = nullptr;
    QLabel* _message = nullptr;
    QPushButton* _retry = nullptr;
    QWidget* _content = nullptr;
};

} // namespace kesoru

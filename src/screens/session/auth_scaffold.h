#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kesoru {

class KesoruCard;

// The frame of the authentication screens: the brand gradient over the whole window and a
// white card centred on it, at most `maxCardWidth` wide, scrolling when the window is short.
class AuthScaffold : public QWidget {
    Q_OBJECT
public:
    AuthScaffold(int maxCardWidth, QWidget* parent = nullptr);
    // Fills the whole of `screen`, named `objectName`, in the authentication screens' font.
    static AuthScaffold* install(QWidget* screen, const QString& objectName, int maxCardWidth);

    KesoruCard* card() const { return _card; }
    QVBoxLayout* cardLayout() const { return _cardLayout; }
    QScrollArea* scrollArea() const { return _scroll; }
    static constexpr int kCardRadius = 24;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _fitCard();

    int _maxCardWidth;
    QScrollArea* _scroll = nullptr;
    KesoruCard* _card = nullptr;
    QVBoxLayout* _cardLayout = nullptr;
};

// A text button drawn as a link ("Créer mon entreprise", "Se connecter").
QPushButton* makeLinkButton(const QString& text, QWidget* parent, bool bold = true);
// A line of centred text followed by a link, as the cards' last lines show it.
QWidget* makePromptWithLink(const QString& prompt, QPushButton* link, QWidget* parent);

} // namespace kesoru

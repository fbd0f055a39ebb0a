#pragma once

#include <QVariant>
#include <QWidget>

namespace kesoru {

// Stands where a screen is not built yet, or where a route has no screen at all: it says so
// and keeps what the screen would have been given, so the route can be checked meanwhile.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    enum class Kind {
        NotBuiltYet,    // a screen of the table that has not landed
        UnknownRoute,   // a name neither the table nor the generator serves
        InvalidArgument // a generated route whose argument it cannot use
    };

    PlaceholderScreen(Kind kind, QString routeName, QString screenName, QVariantMap arguments = {},
                      QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    QString routeName() const { return _routeName; }
    QString screenName() const { return _screenName; }
    QVariantMap arguments() const { return _arguments; }
    QString message() const;

private:
    Kind _kind;
    QString _routeName;
    QString _screenName;
    QVariantMap _arguments;
};

} // namespace kesoru

/*
 * Builds a centred page with a title, an explanation and a back button for a route that cannot
 * show its screen. The kind picks both texts, and the route name is inserted into the explanation;
 * the screen name and the arguments are only stored for the accessors.
 */
#include "widgets/placeholder_screen.h"

#include "widgets/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {
QString titleOf(PlaceholderScreen::Kind kind) {
    switch (kind) {
    case PlaceholderScreen::Kind::NotBuiltYet: return QStringLiteral("Écran bientôt disponible");
    case PlaceholderScreen::Kind::UnknownRoute: return QStringLiteral("Module indisponible");
    case PlaceholderScreen::Kind::InvalidArgument: return QStringLiteral("Page introuvable");
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new kind is not handled.
    return {};
}
} // namespace

// The strings and the map are moved into the members, so the body must read the members and not
// the emptied parameters.
PlaceholderScreen::PlaceholderScreen(Kind kind, QString routeName, QString screenName, QVariantMap arguments,
                                     QWidget* parent)
    : QWidget(parent), _kind(kind), _routeName(std::move(routeName)), _screenName(std::move(screenName)),
      _arguments(std::move(arguments)) {
    setObjectName(QStringLiteral("placeholderScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();

    auto* title = new QLabel(titleOf(_kind), this);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    // Relative to the inherited font: 10 points become 14.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);

    auto* text = new QLabel(message(), this);
    text->setObjectName(QStringLiteral("placeholderMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* back = new QPushButton(QStringLiteral("Retour"), this);
    back->setObjectName(QStringLiteral("placeholderBack"));
    connect(back, &QPushButton::clicked, this, [this] {
        // With no navigator, or no page to go back to, the click does nothing.
        if (auto* nav = Navigator::of(this); nav && nav->canPop()) nav->pop();
    });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(back);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
}

// Also called by the constructor, which works because the kind and the route name are set in its
// initializer list.
QString PlaceholderScreen::message() const {
    switch (_kind) {
    case Kind::NotBuiltYet:
        return QStringLiteral("Cet écran (%1) n'est pas encore disponible dans cette version.").arg(_routeName);
    case Kind::UnknownRoute:
        return QStringLiteral("Ce module (%1) n'est pas disponible dans cette version.").arg(_routeName);
    case Kind::InvalidArgument:
        return QStringLiteral("La page demandée (%1) n'a pas pu être ouverte : référence invalide.").arg(_routeName);
    }
    return {};
}

} // namespace kesoru

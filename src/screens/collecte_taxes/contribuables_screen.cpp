/*
 * Sets up the taxpayer list by handing its base class the texts to show and three functions. The
 * reader loads the rows for the current session through a store made for that call, the search
 * text names the field a search works on, and the formatter turns one taxpayer into a card.
 */
#include "screens/collecte_taxes/contribuables_screen.h"

#include "services/database/tax_store.h"
#include "viewmodels/taxes_registres.h"

namespace kesoru {

namespace {
// Serves both as the empty text and the no-match text, so a search without results shows the same
// words.
const QString kAucun = QStringLiteral("Aucun contribuable\nUn contribuable est créé automatiquement\nlors du premier encaissement.");
}

ContribuablesScreen::ContribuablesScreen(QWidget* parent)
    : TaxesList<TaxContribuable>({.title = QStringLiteral("Contribuables"),
                                    .objectName = QStringLiteral("ContribuablesScreen"),
                                    .emptyText = kAucun,
                                    .noMatchText = kAucun,
                                    .search = true,
                                    .searchHint = QStringLiteral("Nom du contribuable...")},
                                   parent) {
    setReader([this] { return taxes::chargerContribuables(sector::lireSession(auth()), TaxStore()); });
    setSearchText([](const TaxContribuable& c) { return c.nom; });
    setFormatter([](const TaxContribuable& c) {
        CardView card;
        card.title = c.nom;
        if (c.activite && !c.activite->isEmpty()) card.subtitle = *c.activite;
        card.icon = QStringLiteral("person");
        // A balance still due gives a Danger badge, any other a Success one.
        for (const taxes::PuceSolde& p : taxes::pucesSolde(c))
            card.badges.push_back({p.texte, p.due ? StatusTone::Danger : StatusTone::Success});
        return card;
    });
}

} // namespace kesoru

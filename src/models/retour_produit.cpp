#include "models/retour_produit.h"

#include "core/readers.h"
#include "core/record_declaration.h"
#include "core/sent_forms.h"

#include <string>

namespace kesoru {
using namespace fields;

namespace {
using R = RetourProduit;

// The server reads an exchange by this flag, a refund by its absence.
Json exchangeFlag(const std::optional<QString>& type) {
    return type == QStringLiteral("echange") ? Json("1") : Json();
}

// The server takes the exchanged quantity in whole units, as the text of the number.
Json wholeUnits(double quantite) { return wholeText(truncateToInt(quantite)); }

// The column holds no NULL: a sale without a client is stored as client 0, which reads back as none.
struct NoneWhenZero {
    template <class M>
    M read(const Json* v) const {
        if (!v || v->is_null()) return std::nullopt;
        const int64_t id = _toInt(v);
        return id == 0 ? M() : M(id);
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        if (c.kind == Cell::Kind::Null) out = std::nullopt;
        else if (c.kind == Cell::Kind::Integer) out = c.integer == 0 ? M() : M(c.integer);
        else return false;
        return true;
    }
};

Column<R> clientColumn() {
    Column<R> c = column("client_id", &R::clientId, NoneWhenZero{});
    c.value = [](const R& r) { return Json(r.clientId.value_or(0)); };
    c.row.write = [value = c.value](const R& r, Json& out) { out["client_id"] = value(r); };
    return c;
}

// A return is known by its sale and its day, and by its products where the server's record lists
// them (set 0), or without them where it does not (set 1).
KeyUse requiredIn(Key kind, int set) { return KeyUse{.kind = kind, .set = set, .required = true}; }

// No column: the server ids of the return's products, worked out by the sync from its lines.
Column<R> productsOfLines() {
    Column<R> c;
    c.name = "details";
    c.keys = {KeyUse{.kind = Key::Text, .set = 0, .required = true}, KeyUse{.kind = Key::Text, .set = 1}};
    return c;
}

// The server's record gives the columns read with `server()`; the sale, the client and the new
// product are the sync's to translate to ours.
const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("numero_retour", &R::numeroRetour, orWhenMissing(textForm, "")).server(),
        column("vente_id", &R::venteId, toInt)
            .links("ventes")
            .pushed(1)
            .key(requiredIn(Key::Reference, 0))
            .key(requiredIn(Key::Reference, 1)),
        clientColumn(),
        column("date_retour", &R::dateRetour, nowWhenMissingOrMalformed)
            .server()
            .key(requiredIn(Key::Day, 0))
            .key(requiredIn(Key::Day, 1)),
        column("motif", &R::motif, textForm).server().pushedAs(textOr("autre"), 2),
        column("montant_rembourse", &R::montantRembourse, toDouble).server(),
        column("devise", &R::devise, orWhenMissing(textForm, "CDF")).server(),
        column("notes", &R::notes, textForm).server().pushedAs(textOrEmpty, 3),
        column("statut", &R::statut, orWhenMissing(textForm, "approuve")).server(),
        column("created_by", &R::createdBy, noneWhenMissing(toInt)).server(),
        column("company_id", &R::companyId, toInt).role(Role::Scope),
        column("created_at", &R::createdAt, nowWhenMissingOrMalformed).server(),
        column("is_synced", &R::isSynced, toInt).role(Role::SyncState),
        column("sync_id", &R::syncId, textForm).role(Role::ServerId),
        column("type_operation", &R::typeOperation, textForm)
            .server(orWhenMissing(textForm, "remboursement"))
            .pushedAs(exchangeFlag, 5)
            .pushedUnder("echange"),
        column("nouveau_produit_id", &R::nouveauProduitId, noneWhenMissing(toInt)).links("products").pushed(5),
        column("nouvelle_quantite", &R::nouvelleQuantite, toDouble).server().pushedAs(wholeUnits, 5),
        column("difference_prix", &R::differencePrix, toDouble).server(),
        // The lines, as the family hands them.
        pushedSlot<R>("produits", 4),
        productsOfLines(),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<RetourProduit>& RetourProduit::declared() { return declaration(); }

RetourProduit RetourProduit::fromJson(const Json& json) { return declaration().server().read(json); }

RetourProduit RetourProduit::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<RetourProduit>& RetourProduit::rowTable() { return declaration().row(); }

Json RetourProduit::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru

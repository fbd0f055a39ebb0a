/*
 * Converts withdrawal vouchers and their lines between the local row, the server's record and the
 * C++ structs. Two column lists drive it, one for a line and one for a voucher, and the voucher's
 * items column ties them together: it calls the line's fromMap and toMap for the row's JSON text,
 * and the line's fromJson for the server's list. Damaged stored lines and unreadable dates are
 * replaced by empty or current values, so that one bad field doesn't lose the voucher. The total
 * is worked out from the lines in memory and has no column of its own.
 */
#include "models/retrait_bon.h"

#include "core/record_declaration.h"
#include "models/document_keys.h"

namespace kesoru {
using namespace fields;

namespace {
// The value written as text, then read by the date-time parser; unreadable gives none, or the
// current time when `nowWhenNone` is set.
struct LenientDateTimeOfTextForm {
    bool nowWhenNone = false;
    template <class M>
    M read(const Json* v) const {
        std::optional<DateTime> d;
        if (v) d = DateTime::parse(textFormOf(*v));
        // An optional field can stay empty, so an unreadable date is kept as none unless the flag
        // is set. A plain DateTime can't hold none, so it skips this branch and gets the current
        // time whatever the flag says.
        if constexpr (isOptional<M>) {
            if (!nowWhenNone) return d;
        }
        return M(d ? *d : Clock::now());
    }
};

// Stored lines are decoded leniently: a damaged text must not make the whole voucher unreadable,
// and a partial list would misstate what the client is owed, so it is all or nothing.
std::vector<RetraitBonItem> linesFromText(const Json* v) {
    // A missing cell, a cell that isn't text and an empty text give the same empty list as a
    // damaged one, so callers need no separate case for them.
    if (!v || !v->is_string()) return {};
    const std::string& text = v->get_ref<const std::string&>();
    if (text.empty()) return {};
    try {
        // With the last argument false, a syntax error comes back as a discarded value instead of
        // an exception. The surrounding try is still needed for what reading a single line may
        // throw.
        const Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_array()) return {};
        std::vector<RetraitBonItem> lines;
        lines.reserve(parsed.size());
        for (const Json& e : parsed) {
            // Lines already read are dropped too: an array holding one good object and then the
            // number 5 gives no lines, not one.
            if (!e.is_object()) return {};
            lines.push_back(RetraitBonItem::fromMap(e));
        }
        return lines;
    } catch (const std::exception&) {
        return {};
    }
}

// The inverse of linesFromText. A voucher without lines is stored as the text [], not as a null,
// and reads back as an empty list.
Json linesToText(const std::vector<RetraitBonItem>& lines) {
    Json array = Json::array();
    for (const RetraitBonItem& line : lines) array.push_back(line.toMap());
    return Json(array.dump());
}

// Joins the two name parts and trims, so a missing part leaves no stray space: no first name and
// the last name "Mbuyi" give "Mbuyi". When both are missing or blank, the trimmed text is empty
// and client_name is used instead, which may itself be empty.
QString clientFullName(const Json& map) {
    const auto textOf = [&map](const char* key) {
        const Json* v = lookup(map, key);
        return v ? textFormOf(*v) : QString();
    };
    const QString full = (textOf("first_name") + QLatin1Char(' ') + textOf("last_name")).trimmed();
    return full.isEmpty() ? textOf("client_name") : full;
}

using I = RetraitBonItem;
using R = RetraitBon;

// A line is read with the placeholder "Produit" when its product has no name, from the row and
// from the server alike. The row's column names are also the keys inside the voucher's items text,
// so renaming one would leave the lines already stored without that value.
const RecordDeclaration<I>& itemDeclaration() {
    static const RecordDeclaration<I> declared{
        column("product_name", &I::productName, orWhenMissing(textForm, "Produit"))
            .server(firstOf("name", orWhenMissing(textForm, "Produit"))),
        column("quantity", &I::quantity, toDouble).server(),
        column("unit_price", &I::unitPrice, toDouble).server(),
        column("total_price", &I::totalPrice, toDouble).server(),
    };
    return declared;
}

// The row keeps the lines as one JSON text; the server sends them as a list. The key takes the
// lines' total, which the sync works out on both sides.
Column<R> itemsColumn() {
    // The row side is written by hand because one cell holds the whole list, which no plain column
    // reader covers. Both lambdas must use the same "items" key, or what toMap writes would not be
    // found again by fromMap.
    Column<R> c = rowField(Field<R>{"items", [](R& b, const Json& map) { b.items = linesFromText(lookup(map, "items")); },
                                    [](const R& b, Json& out) { out["items"] = linesToText(b.items); }});
    // The server side is replaced separately: its list goes through the line's fromJson, not
    // through the text decoder above.
    c.server = readOnly("items", &R::items, listOf<I>(&I::fromJson));
    c.keys = documentKey::totalUses();
    return c;
}

// The server's id becomes sync_id, as text, while the local id is left for the row to give. A
// fetched voucher gets is_synced 1 without reading it from the record, whereas a row lacking the
// value reads as 0. The pending_ columns declare no server reader, since they describe local
// changes still to be sent. An unreadable planned withdrawal date becomes none, but an unreadable
// creation date becomes the current time, because createdAt can't be empty.
const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_bon", &R::numeroBon, withDefault("")).server(),
        documentKey::client(column("client_id", &R::clientId, asIs).server(noneWhenMissing(toInt))),
        documentKey::clientName(column("client_name", &R::clientName, withDefault("")).serverFrom(clientFullName)),
        column("client_phone", &R::clientPhone, asIs).server("client_phone_actuel", firstOf("client_phone", asIs)),
        itemsColumn(),
        column("date_retrait_prevue", &R::dateRetraitPrevue, lenientDateTime, Write::DateOnly)
            .server(LenientDateTimeOfTextForm{}),
        column("notes", &R::notes, asIs).server(),
        column("statut", &R::statut, withDefault("en_attente")).server(),
        column("paiement_effectue", &R::paiementEffectue, withDefault<int64_t>(0)).server(toInt),
        column("montant_paye", &R::montantPaye, toDouble).server(),
        column("payment_method", &R::paymentMethod, asIs).server(),
        column("payment_currency", &R::paymentCurrency, asIs).server(),
        column("a_rupture", &R::aRupture, withDefault<int64_t>(0)).server(toInt),
        column("vente_id", &R::venteId, asIs).server(noneWhenMissing(toInt)),
        column("succursale_id", &R::succursaleId, asIs).server(noneWhenMissing(toInt)).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("created_by", &R::createdBy, asIs).server(noneWhenMissing(toInt)),
        // The key and the claim's date read the record's created_at (see the voucher's reconciler).
        documentKey::day(column("created_at", &R::createdAt, nowWhenAbsent)
                             .server("date_creation", firstOf("created_at", LenientDateTimeOfTextForm{true}))),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("pending_create_payload", &R::pendingCreatePayload, asIs).role(Role::SyncState),
        column("pending_status", &R::pendingStatus, asIs).role(Role::SyncState),
        column("pending_payment_method", &R::pendingPaymentMethod, asIs).role(Role::SyncState),
        column("pending_payment_currency", &R::pendingPaymentCurrency, asIs).role(Role::SyncState),
        column("pending_payment_amount", &R::pendingPaymentAmount, noneWhenMissing(toDouble)).role(Role::SyncState),
    };
    return declared;
}
} // namespace

RetraitBonItem RetraitBonItem::fromMap(const Json& map) { return itemDeclaration().row().read(map); }

const fields::FieldTable<RetraitBonItem>& RetraitBonItem::rowTable() { return itemDeclaration().row(); }

RetraitBonItem RetraitBonItem::fromJson(const Json& json) { return itemDeclaration().server().read(json); }

Json RetraitBonItem::toMap() const { return itemDeclaration().row().write(*this); }

const fields::RecordDeclaration<RetraitBon>& RetraitBon::declared() { return declaration(); }

RetraitBon RetraitBon::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<RetraitBon>& RetraitBon::rowTable() { return declaration().row(); }

RetraitBon RetraitBon::fromJson(const Json& json) { return declaration().server().read(json); }

Json RetraitBon::toMap() const { return declaration().row().write(*this); }

// Adds the stored line totals as they are, without recomputing quantity times unit price or
// rounding: lines of 10.5 and 4.5 give 15. A voucher with no lines, including one whose stored
// text could not be decoded, totals 0.
double RetraitBon::total() const {
    double sum = 0.0;
    for (const RetraitBonItem& line : items) sum += line.totalPrice;
    return sum;
}

} // namespace kesoru

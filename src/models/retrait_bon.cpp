#include "models/retrait_bon.h"

#include "core/fields.h"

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
        if constexpr (isOptional<M>) {
            if (!nowWhenNone) return d;
        }
        return M(d ? *d : Clock::now());
    }
};

// Stored lines are decoded leniently: a damaged text must not make the whole voucher unreadable,
// and a partial list would misstate what the client is owed, so it is all or nothing.
std::vector<RetraitBonItem> linesFromText(const Json* v) {
    if (!v || !v->is_string()) return {};
    const std::string& text = v->get_ref<const std::string&>();
    if (text.empty()) return {};
    try {
        const Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_array()) return {};
        std::vector<RetraitBonItem> lines;
        lines.reserve(parsed.size());
        for (const Json& e : parsed) {
            if (!e.is_object()) return {};
            lines.push_back(RetraitBonItem::fromMap(e));
        }
        return lines;
    } catch (const std::exception&) {
        return {};
    }
}

Json linesToText(const std::vector<RetraitBonItem>& lines) {
    Json array = Json::array();
    for (const RetraitBonItem& line : lines) array.push_back(line.toMap());
    return Json(array.dump());
}

QString clientFullName(const Json& map) {
    const auto textOf = [&map](const char* key) {
        const Json* v = lookup(map, key);
        return v ? textFormOf(*v) : QString();
    };
    const QString full = (textOf("first_name") + QLatin1Char(' ') + textOf("last_name")).trimmed();
    return full.isEmpty() ? textOf("client_name") : full;
}

const FieldTable<RetraitBonItem>& itemStoredFields() {
    static const FieldTable<RetraitBonItem> table{
        col("product_name", &RetraitBonItem::productName, orWhenMissing(textForm, "Produit")),
        col("quantity", &RetraitBonItem::quantity, toDouble),
        col("unit_price", &RetraitBonItem::unitPrice, toDouble),
        col("total_price", &RetraitBonItem::totalPrice, toDouble),
    };
    return table;
}

const FieldTable<RetraitBonItem>& itemServerFields() {
    static const FieldTable<RetraitBonItem> table{
        readOnly("product_name", &RetraitBonItem::productName, firstOf("name", orWhenMissing(textForm, "Produit"))),
        readOnly("quantity", &RetraitBonItem::quantity, toDouble),
        readOnly("unit_price", &RetraitBonItem::unitPrice, toDouble),
        readOnly("total_price", &RetraitBonItem::totalPrice, toDouble),
    };
    return table;
}

const FieldTable<RetraitBon>& rowFields() {
    static const FieldTable<RetraitBon> table{
        col("id", &RetraitBon::id, asIs),
        col("sync_id", &RetraitBon::syncId, asIs),
        col("numero_bon", &RetraitBon::numeroBon, withDefault("")),
        col("client_id", &RetraitBon::clientId, asIs),
        col("client_name", &RetraitBon::clientName, withDefault("")),
        col("client_phone", &RetraitBon::clientPhone, asIs),
        Field<RetraitBon>{"items", [](RetraitBon& b, const Json& map) { b.items = linesFromText(lookup(map, "items")); },
                          [](const RetraitBon& b, Json& out) { out["items"] = linesToText(b.items); }},
        col("date_retrait_prevue", &RetraitBon::dateRetraitPrevue, lenientDateTime, Write::DateOnly),
        col("notes", &RetraitBon::notes, asIs),
        col("statut", &RetraitBon::statut, withDefault("en_attente")),
        col("paiement_effectue", &RetraitBon::paiementEffectue, withDefault<int64_t>(0)),
        col("montant_paye", &RetraitBon::montantPaye, toDouble),
        col("payment_method", &RetraitBon::paymentMethod, asIs),
        col("payment_currency", &RetraitBon::paymentCurrency, asIs),
        col("a_rupture", &RetraitBon::aRupture, withDefault<int64_t>(0)),
        col("vente_id", &RetraitBon::venteId, asIs),
        col("succursale_id", &RetraitBon::succursaleId, asIs),
        col("company_id", &RetraitBon::companyId, asIs),
        col("created_by", &RetraitBon::createdBy, asIs),
        col("created_at", &RetraitBon::createdAt, nowWhenAbsent),
        col("is_synced", &RetraitBon::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &RetraitBon::pendingAction, asIs),
        col("pending_create_payload", &RetraitBon::pendingCreatePayload, asIs),
        col("pending_status", &RetraitBon::pendingStatus, asIs),
        col("pending_payment_method", &RetraitBon::pendingPaymentMethod, asIs),
        col("pending_payment_currency", &RetraitBon::pendingPaymentCurrency, asIs),
        col("pending_payment_amount", &RetraitBon::pendingPaymentAmount, noneWhenMissing(toDouble)),
    };
    return table;
}

const FieldTable<RetraitBon>& serverFields() {
    static const FieldTable<RetraitBon> table{
        readOnly("id", &RetraitBon::syncId, textForm),
        readOnly("numero_bon", &RetraitBon::numeroBon, withDefault("")),
        readOnly("client_id", &RetraitBon::clientId, noneWhenMissing(toInt)),
        Field<RetraitBon>{"client_name", [](RetraitBon& b, const Json& map) { b.clientName = clientFullName(map); }, {}},
        readOnly("client_phone_actuel", &RetraitBon::clientPhone, firstOf("client_phone", asIs)),
        readOnly("items", &RetraitBon::items, listOf<RetraitBonItem>(&RetraitBonItem::fromJson)),
        readOnly("date_retrait_prevue", &RetraitBon::dateRetraitPrevue, LenientDateTimeOfTextForm{}),
        readOnly("notes", &RetraitBon::notes, asIs),
        readOnly("statut", &RetraitBon::statut, withDefault("en_attente")),
        readOnly("paiement_effectue", &RetraitBon::paiementEffectue, toInt),
        readOnly("montant_paye", &RetraitBon::montantPaye, toDouble),
        readOnly("payment_method", &RetraitBon::paymentMethod, asIs),
        readOnly("payment_currency", &RetraitBon::paymentCurrency, asIs),
        readOnly("a_rupture", &RetraitBon::aRupture, toInt),
        readOnly("vente_id", &RetraitBon::venteId, noneWhenMissing(toInt)),
        readOnly("succursale_id", &RetraitBon::succursaleId, noneWhenMissing(toInt)),
        readOnly("company_id", &RetraitBon::companyId, toInt),
        readOnly("created_by", &RetraitBon::createdBy, noneWhenMissing(toInt)),
        readOnly("date_creation", &RetraitBon::createdAt, firstOf("created_at", LenientDateTimeOfTextForm{true})),
        readOnly("is_synced", &RetraitBon::isSynced, notRead<int64_t>(1)),
    };
    return table;
}
} // namespace

RetraitBonItem RetraitBonItem::fromMap(const Json& map) { return itemStoredFields().read(map); }

const fields::FieldTable<RetraitBonItem>& RetraitBonItem::rowTable() { return itemStoredFields(); }

RetraitBonItem RetraitBonItem::fromJson(const Json& json) { return itemServerFields().read(json); }

Json RetraitBonItem::toMap() const { return itemStoredFields().write(*this); }

RetraitBon RetraitBon::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<RetraitBon>& RetraitBon::rowTable() { return rowFields(); }

RetraitBon RetraitBon::fromJson(const Json& json) { return serverFields().read(json); }

Json RetraitBon::toMap() const { return rowFields().write(*this); }

double RetraitBon::total() const {
    double sum = 0.0;
    for (const RetraitBonItem& line : items) sum += line.totalPrice;
    return sum;
}

} // namespace kesoru

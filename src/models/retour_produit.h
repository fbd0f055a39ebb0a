#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// A customer's return of what a sale sold: refunded, or exchanged for another product. Its lines
// (retour_details) are read apart.
struct RetourProduit {
    std::optional<int64_t> id;
    QString numeroRetour;
    int64_t venteId = 0;
    std::optional<int64_t> clientId; // none for a sale without a client (stored as 0)
    DateTime dateRetour = Clock::now();
    std::optional<QString> motif;
    double montantRembourse = 0;
    QString devise = QStringLiteral("CDF");
    std::optional<QString> notes;
    QString statut = QStringLiteral("approuve");
    std::optional<int64_t> createdBy;
    int64_t companyId = 0;
    DateTime createdAt = Clock::now();
    int64_t isSynced = 0;
    std::optional<QString> syncId;
    std::optional<QString> typeOperation; // "echange": the products go back for another
    std::optional<int64_t> nouveauProduitId;
    double nouvelleQuantite = 0; // a product sold by weight is exchanged in fractions
    double differencePrix = 0;

    bool echange() const { return typeOperation == QStringLiteral("echange"); }

    // Every column, declared once: the row, the push and the keys read it.
    static const fields::RecordDeclaration<RetourProduit>& declared();
    // A server record: the sale, the client and the new product left as the server's ids.
    static RetourProduit fromJson(const Json& json);
    static RetourProduit fromMap(const Json& map);
    static const fields::FieldTable<RetourProduit>& rowTable(); // the columns fromMap reads
    Json toMap() const;
};

} // namespace kesoru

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

// A product brought back ("ancien") swapped for another ("nouveau"). Built with designated
// initialisers; every member without an initialiser here is given by the caller.
struct EchangeContrevaleur {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numeroEchange;
    std::optional<int64_t> clientId;
    QString typeClient;
    std::optional<QString> externeNom;
    std::optional<QString> externeTelephone;
    std::optional<QString> externeBoutique;
    DateTime dateEchange;
    std::optional<int64_t> ancienProduitId;
    QString ancienProduitNom;
    QString ancienProduitCurrency;
    int64_t nouveauProduitId = 0;
    QString nouveauProduitCurrency;
    double quantiteAncien = 0;
    double quantiteNouveau = 0;
    double prixAncien = 0;
    double prixNouveau = 0;
    double totalAncien = 0;
    double totalNouveau = 0;
    double differenceAPayer = 0;
    double montantPaye = 0;
    double monnaie = 0;
    QString paymentMethod;
    QString statut = QStringLiteral("complete");
    std::optional<QString> notes;
    std::optional<int64_t> createdBy;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    static EchangeContrevaleur fromMap(const Json& map);
    static const fields::FieldTable<EchangeContrevaleur>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row, the push and the key read it.
    static const fields::RecordDeclaration<EchangeContrevaleur>& declared();
    // The three ids are local ones, resolved by the caller from the payload's server ids.
    static EchangeContrevaleur fromJson(const Json& json, std::optional<int64_t> ancienProduitId,
                                        std::optional<int64_t> clientId, int64_t nouveauProduitId);
    Json toMap() const;
};

} // namespace kesoru

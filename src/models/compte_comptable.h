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

// One account of the company's chart of accounts.
struct CompteComptable {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString compteNumero;
    QString compteNom;
    QString compteType; // "actif", "passif", "charge" or "produit"
    QString compteClasse = QStringLiteral("0"); // never none: follows the number unless given
    double soldeInitial = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    CompteComptable() = default;
    // Without a class, the account takes the first character of its number ("0" for no number).
    CompteComptable(int64_t companyId, QString compteNom, QString compteNumero, QString compteType, double soldeInitial,
                    std::optional<QString> compteClasse = std::nullopt);

    static CompteComptable fromMap(const Json& map);
    static const fields::FieldTable<CompteComptable>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row, the server's record, the push and the key read it.
    static const fields::RecordDeclaration<CompteComptable>& declared();
    static CompteComptable fromJson(const Json& json);
    Json toMap() const;

    // The accounts whose normal balance is on the debit side.
    bool estDebiteur() const {
        return compteType == QLatin1String("actif") || compteType == QLatin1String("charge");
    }

    static QString classeOf(const QString& compteNumero);
};

} // namespace kesoru

#pragma once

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

// An expense paid out of a treasury account.
struct Depense {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numeroBon;
    QString motif;
    QString categorie;
    double montant = 0; // in `devise`
    QString devise;     // "FC" or "USD"
    QString compteTresorerie;
    QString natureSortie; // "charge" or "investment"
    DateTime dateDepense;
    std::optional<QString> beneficiaire;
    std::optional<QString> reference;
    std::optional<QString> description;
    int64_t createdBy = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt;

    static Depense fromMap(const Json& map);
    // Every column, declared once: the row, the server's record, the push and the key read it.
    static const fields::RecordDeclaration<Depense>& declared();
    static const fields::FieldTable<Depense>& rowTable(); // the columns fromMap reads
    static Depense fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru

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

// Mirror of a service performed, as the server recorded it. The ids of chair, stylist and service
// are the server's (what the master records keep in their sync_id).
struct SalonServiceRealise {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numero;
    std::optional<int64_t> tableId;
    QString tableNumero;
    std::optional<int64_t> coiffeurId;
    QString coiffeurNom;
    std::optional<int64_t> serviceId;
    QString serviceNom;
    std::optional<QString> clientNom;
    double prix = 0;   // charged, after the discount
    double remise = 0; // the list price is prix + remise
    QString devise = QStringLiteral("CDF");
    // The server's split of prix, kept as received.
    double partCoiffeur = 0;
    double partProprietaire = 0;
    QString modePaiement = QStringLiteral("cash");
    std::optional<QString> caissierNom;
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    std::optional<int64_t> createdBy;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<SalonServiceRealise>& declared();
    static SalonServiceRealise fromMap(const Json& map);
    static const fields::FieldTable<SalonServiceRealise>& rowTable(); // the columns fromMap reads
    static SalonServiceRealise fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru

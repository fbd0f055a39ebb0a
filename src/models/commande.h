#pragma once

#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// One line of an order. Its row is written by the database layer itself.
struct CommandeDetail {
    std::optional<int64_t> id;
    std::optional<int64_t> commandeId;
    std::optional<int64_t> produitId;
    std::optional<QString> nomProduit;
    double quantite = 0;
    double prixUnitaire = 0;
    double totalLigne = 0;

    static CommandeDetail fromMap(const Json& map);
    static const fields::FieldTable<CommandeDetail>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row and the push read it.
    static const fields::RecordDeclaration<CommandeDetail>& declared();
    static CommandeDetail fromJson(const Json& json);
};

struct Commande {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numeroCommande;
    std::optional<int64_t> clientId;
    std::optional<QString> clientName;
    std::optional<QString> clientPhone;
    DateTime dateCommande;
    QString statutLivraison;
    QString typeReglement;
    std::optional<QString> paymentMethod;
    QString devise;
    double totalTtc = 0;
    double remiseMontant = 0;
    double montantPaye = 0;
    QString statut;
    std::optional<QString> notes;
    int64_t createdBy = 0;
    int64_t companyId = 0;
    std::optional<int64_t> succursaleId;
    std::optional<int64_t> deliveryId;
    std::optional<int64_t> venteId;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    std::optional<double> pendingSettleAmount;
    std::optional<QString> pendingSettleMethod;
    DateTime createdAt;
    std::optional<std::vector<CommandeDetail>> items; // only as the server sent them; not a column

    static Commande fromMap(const Json& map);
    static const fields::FieldTable<Commande>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row and the push read it.
    static const fields::RecordDeclaration<Commande>& declared();
    static Commande fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru

#pragma once

#include "support/fake_server.h"
#include "support/server_records.h"

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kesoru::test {

// A server written apart that keeps customer returns: a form post is stored in its own records
// (its ids and numbers, whole amounts as integers, its date form), the client taken from its own
// sale and the amounts from its own prices, and the list and the replies are read back from what
// it stored, never from the request.
class RetoursStandIn {
public:
    static constexpr const char* kTable = "retours_produits";

    explicit RetoursStandIn(FakeServer& server) : _records(false) {
        server.on(QStringLiteral("POST"), QStringLiteral("retours_produits.php"), [this](const RecordedRequest& r) {
            std::lock_guard lock(_mutex);
            const auto field = [&](const char* key) { return r.formValue(QString::fromLatin1(key)).value_or(QString()); };
            const int64_t vente = field("vente_id").toLongLong();
            Json record = {{"numero_retour", _records.nextNumber(kTable, "RET")}, {"vente_id", vente},
                           {"motif", field("motif").toStdString()}, {"notes", field("notes").toStdString()},
                           {"date_retour", now}, {"statut", "approuve"}};
            const auto client = _saleClients.find(vente);
            record["client_id"] = client != _saleClients.end() ? Json(client->second) : Json();
            // The refund at the server's own prices.
            double montant = 0;
            record["details"] = Json::array();
            for (const Json& line : Json::parse(field("produits").toStdString())) {
                const double quantite = line["quantite"].get<double>();
                const double prix = priceOf(line["id"].get<int64_t>());
                montant += quantite * prix;
                record["details"].push_back(
                    {{"produit_id", line["id"]}, {"quantite", quantite}, {"prix_unitaire", prix}, {"total_rembourse", quantite * prix}});
            }
            record["montant_rembourse"] = montant;
            if (field("echange") == QLatin1String("1")) {
                const int64_t nouveau = field("nouveau_produit_id").toLongLong();
                const double quantite = field("nouvelle_quantite").toDouble();
                record["type_operation"] = "echange";
                record["nouveau_produit_id"] = nouveau;
                record["nouvelle_quantite"] = quantite;
                record["difference_prix"] = quantite * priceOf(nouveau) - montant;
            } else {
                record["type_operation"] = "remboursement";
                record["difference_prix"] = 0.0;
            }
            const Json stored = _records.store(kTable, record);
            return FakeReply::json({{"success", true},
                                    {"id", stored["id"]},
                                    {"numero_retour", stored["numero_retour"]},
                                    {"montant_rembourse", stored["montant_rembourse"]},
                                    {"difference_prix", stored["difference_prix"]}});
        });
        server.on(QStringLiteral("GET"), QStringLiteral("retours_produits.php"), [this](const RecordedRequest&) {
            std::lock_guard lock(_mutex);
            return FakeReply::json({{"success", true}, {"data", _records.list(kTable)}});
        });
    }

    // The selling price the server holds for one of its products.
    void price(int64_t serverProductId, double value) {
        std::lock_guard lock(_mutex);
        _prices[serverProductId] = value;
    }
    // The client the server holds for one of its sales.
    void saleOf(int64_t serverVenteId, int64_t serverClientId) {
        std::lock_guard lock(_mutex);
        _saleClients[serverVenteId] = serverClientId;
    }
    // A return recorded by another device; its server id is given back.
    int64_t seed(const Json& record) {
        std::lock_guard lock(_mutex);
        return _records.store(kTable, record)["id"].get<int64_t>();
    }
    Json records() const {
        std::lock_guard lock(_mutex);
        return _records.list(kTable);
    }

    // The day and time the server dates the returns it is sent.
    std::string now = "2025-03-12 15:00:00";

private:
    double priceOf(int64_t serverProductId) const {
        const auto it = _prices.find(serverProductId);
        return it != _prices.end() ? it->second : 0;
    }

    mutable std::mutex _mutex;
    ServerRecords _records;
    std::map<int64_t, int64_t> _saleClients;
    std::map<int64_t, double> _prices;
};

} // namespace kesoru::test

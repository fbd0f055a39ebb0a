/*
 * Gives sync tests ready-made products, clients and sales in company 1, written through the real
 * stores on the database of the base fixture. The optional sync id decides the state of a row:
 * with one it counts as already on the server, without one it is pending. The helpers return local
 * ids, which later helpers take as references, so products and clients are inserted before the
 * sale that names them.
 */
#pragma once

#include "sync_fixture.h"

#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/sales_store.h"

namespace kesoru::test {

// The engine fixture with the catalogue, clients and sales of company 1 at hand.
class SalesSyncTest : public SyncTest {
protected:
    CatalogueStore catalogue{service};
    ClientsStore clients{service};
    SalesStore sales{service};

    // A product already on the server unless `syncId` is none.
    int64_t addProduct(const QString& name, std::optional<QString> syncId = {}) {
        Product p;
        p.name = name;
        p.price = p.sellingPrice = 1000;
        p.stock = 10;
        p.companyId = 1;
        p.syncId = syncId;
        p.isSynced = syncId ? 1 : 0;
        return catalogue.insertProduct(p);
    }
    // Clients share one name, so the phone is what tells two of them apart.
    int64_t addClient(const QString& phone, std::optional<QString> syncId = {}) {
        Client c;
        c.firstName = QStringLiteral("Jean");
        c.lastName = QStringLiteral("Mbala");
        c.phone = phone;
        c.companyId = 1;
        c.syncId = syncId;
        c.isSynced = syncId ? 1 : 0;
        return clients.insertClient(c);
    }
    // A sale of one line per product, pending unless `syncId` is given.
    int64_t addVente(const QString& numero, const std::vector<int64_t>& products, std::optional<int64_t> clientId = {},
                     std::optional<QString> syncId = {}, double total = 2500,
                     DateTime date = DateTime::local(2025, 3, 7, 9, 30, 0)) {
        Vente v;
        v.numeroVente = numero;
        v.clientId = clientId;
        v.dateVente = date;
        // The total is not summed from the lines: it stays 2500 by default, fully paid, whatever
        // the number of products.
        v.totalHt = v.totalApresRemise = v.totalTtc = total;
        v.montantPaye = total;
        v.createdBy = 7;
        v.companyId = 1;
        v.succursaleId = 2;
        v.syncId = syncId;
        v.isSynced = syncId ? 1 : 0;
        std::vector<VenteDetail> lines;
        for (int64_t productId : products) {
            VenteDetail d;
            d.productId = productId;
            // 1.5 at 1000 makes the line total of 1500 below. All lines are named Pain, whichever
            // product they point to.
            d.quantity = 1.5;
            d.unitPrice = 1000;
            d.totalPrice = 1500;
            d.productName = QStringLiteral("Pain");
            lines.push_back(d);
        }
        return sales.enregistrerVente(v, lines);
    }
    Json vente(int64_t id) { return one("SELECT * FROM ventes WHERE id = ?", {id}); }
    // The table name is joined into the SQL because a bound parameter cannot stand for one.
    int64_t count(const std::string& table) { return one("SELECT COUNT(*) AS n FROM " + table)["n"].get<int64_t>(); }
};

} // namespace kesoru::test

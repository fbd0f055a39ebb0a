#pragma once

#include "services/sync/sync_fixture.h"
#include "support/product_seed.h"

#include "models/client.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/fidelite_client.h"
#include "viewmodels/vente_viewmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

namespace kesoru::test {

// A signed-in cashier's workstation of company 1 with its database file, the fake server, and a
// sale view model of the opening under test. Pushes wait briefly between attempts.
class VenteTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        VenteViewModel::setPushTimings({std::chrono::milliseconds(3000), std::chrono::milliseconds(20)});
        FideliteClient::setTimeout(std::chrono::milliseconds(3000));
        CompanyStore(service).upsertCompany({{"id", 1}, {"company_name", "Boutique"}, {"usd_rate", 2800.0}});
    }
    void TearDown() override {
        if (vm) vm->dispose();
        vm.reset();
        settle();
        VenteViewModel::resetPushTimings();
        FideliteClient::resetTimeout();
        SyncTest::TearDown();
    }

    // Runs the event loop until no synchronisation holds the guard (the rate refresh of a load).
    static bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        QElapsedTimer t;
        t.start();
        while (SyncService::isSyncInProgress() && t.elapsed() < timeout.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !SyncService::isSyncInProgress();
    }

    using P = ProductSeed;
    int64_t addProduct(const P& p) { return CatalogueStore(service).insertProduct(p.product()); }
    int64_t addClient(const QString& first, const QString& last, const QString& phone,
                      std::optional<QString> syncId = {}) {
        Client c;
        c.firstName = first;
        c.lastName = last;
        c.phone = phone;
        c.companyId = 1;
        c.syncId = syncId;
        c.isSynced = syncId ? 1 : 0;
        return ClientsStore(service).insertClient(c);
    }

    // A loaded view model (the rate refresh ended too).
    VenteViewModel& load() {
        vm = VenteViewModel::create();
        runTask(vm->chargerDonnees());
        // The rate refresh first asks whether the server answers, and only then takes the guard.
        QElapsedTimer t;
        t.start();
        while (vm->isRefreshingRate() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        settle();
        return *vm;
    }
    const Product& produit(const QString& name) const {
        for (const Product& p : vm->produits())
            if (p.name == name) return p;
        throw std::runtime_error("no product " + name.toStdString());
    }
    std::optional<int64_t> confirm(ConfirmationVente c) { return runTask(vm->confirmerVente(std::move(c))); }
    static ConfirmationVente paid(double amount, QString currency = QStringLiteral("CDF")) {
        ConfirmationVente c;
        c.montantPaye = amount;
        c.paymentCurrency = std::move(currency);
        return c;
    }
    QString message() const { return vm->message().value_or(QString()); }
    double stockOf(int64_t id) { return one("SELECT stock FROM products WHERE id = ?", {id})["stock"].get<double>(); }
    int64_t count(const std::string& table) { return one("SELECT COUNT(*) AS n FROM " + table)["n"].get<int64_t>(); }
    void offline() {
        server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503));
    }

    std::shared_ptr<VenteViewModel> vm;
};

} // namespace kesoru::test

/*
 * Common ground for the tests of the tax screens: it sets up the fake tax server and the fake
 * printer, builds sample rows, and opens screens and waits for them. The builders use company 1
 * and branch 3, so seeded, cached and queued rows belong together. Opening goes through the route,
 * then through settleTab(), so a test receives a tab whose first load is over. Seeding therefore
 * comes before opening, unless the test reloads the tab itself.
 */
#pragma once

#include "core/clock.h"
#include "screens/collecte_taxes/encaissement_screen.h"
#include "screens/collecte_taxes/historique_taxes_tab.h"
#include "screens/collecte_taxes/rapport_taxes_tab.h"
#include "screens/ecole/ecole_fixture.h"
#include "services/database/tax_store.h"
#include "services/database/user_store.h"
#include "support/fake_print_share.h"
#include "support/fixed_clock.h"
#include "support/run_task.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_title_bar.h"
#include "utils/print_share_service.h"

#include <QDateEdit>
#include <QImage>
#include <QPainter>
#include <QTabWidget>

namespace kesoru::test {

// Company 1, branch 3, an administrator. The tax server answers 503 unless a test says
// otherwise, so a synchronisation fails and the local rows stay as seeded.
class TaxesScreenTest : public EcoleScreenTest {
protected:
    // The replies are registered before a test opens any screen. A test that needs another answer
    // registers its own for the same method and page.
    void SetUp() override {
        EcoleScreenTest::SetUp();
        for (const char* m : {"GET", "POST"}) {
            server().reply(QString::fromLatin1(m), QStringLiteral("tax_collection.php"), FakeReply::empty(503));
            server().reply(QString::fromLatin1(m), QStringLiteral("tax_payments_history.php"), FakeReply::empty(503));
        }
        auto share = std::make_unique<FakePrintShare>();
        // The raw pointer is taken before ownership moves to the service, so that tests can still
        // read the recorded calls.
        shares = share.get();
        PrintShareService::setInstance(std::move(share));
    }
    void TearDown() override {
        // The base is torn down while the fake is still installed, so anything still running meets
        // it and not a real printer. Afterwards the fake is given up and shares must not be used.
        EcoleScreenTest::TearDown();
        PrintShareService::setInstance(nullptr);
        Clock::reset();
    }

    // Leaving out the label gives a type whose sheet has no extra field.
    static TaxType taxType(int64_t id, const QString& nom, std::optional<QString> label = std::nullopt) {
        return TaxType{id, nom, std::move(label), 1};
    }
    static TaxContribuable contribuable(int64_t id, const QString& nom, double cdf = 0, double usd = 0,
                                        std::optional<QString> activite = std::nullopt) {
        TaxContribuable c;
        c.id = id;
        c.nom = nom;
        c.soldeCdf = cdf;
        c.soldeUsd = usd;
        c.activite = std::move(activite);
        c.succursaleId = 3;
        c.companyId = 1;
        return c;
    }
    // The taxpayer's name is derived from the receipt number, so "R-1" shows as the card "Client
    // R-1". The date may be a plain day or carry a time of day. A status other than "actif", such
    // as "annule", keeps the line out of the report's totals.
    static TaxPaymentLine line(const QString& numero, const QString& date, double montant, const QString& devise,
                               const QString& taxe = QStringLiteral("Taxe marché"), const QString& statut = QStringLiteral("actif"),
                               const QString& agent = QStringLiteral("Jean Agent"), const QString& token = {}) {
        TaxPaymentLine l;
        l.numeroRecu = numero;
        l.qrToken = token;
        l.contribuableNomCache = QStringLiteral("Client ") + numero;
        l.taxTypeNomCache = taxe;
        l.montant = montant;
        l.devise = devise;
        l.datePaiement = date;
        l.agentNomCache = agent;
        l.statut = statut;
        l.companyId = 1;
        return l;
    }
    // Replaces the company's cached lines for the given window, so a test with several lines
    // passes them together in one call.
    static void cache(const QString& from, const QString& to, const std::vector<TaxPaymentLine>& lines) {
        TaxStore().replaceTaxPaymentLinesForWindow(1, from, to, lines);
    }
    // Writes the payment to the queue straight away, without the sheet or a receipt. The time
    // given decides the day under which the history shows it.
    static PendingTaxPayment queued(const QString& batch, const DateTime& at, double montant = 100,
                                    const QString& nom = QStringLiteral("Queued")) {
        PendingTaxPayment p;
        p.localBatchId = batch;
        p.nom = nom;
        p.taxTypeId = 5;
        p.taxTypeNomCache = QStringLiteral("Taxe marché");
        p.montant = montant;
        p.succursaleId = 3;
        p.companyId = 1;
        p.createdAt = at;
        TaxStore().insertPendingTaxPayment(p);
        return p;
    }

    // The screen of `route`, shown at the desktop size, its first tab loaded.
    template <class S>
    S* openTabs(const QString& route, QSize size = QSize(1200, 800)) {
        // S is any screen offering tabs() and tab(index). A wrong page is reported here and gives
        // null, which the caller has to check, since a fatal assertion can't be used in a function
        // returning a value.
        openRoute(route, size);
        auto* s = qobject_cast<S*>(navigator()->currentPage());
        EXPECT_TRUE(s) << route.toStdString();
        if (s) settleTab(s->tab(s->tabs()->currentIndex()));
        return s;
    }
    template <class S>
    ModuleListScreen* showTab(S* s, int index) {
        // Unlike a bare change of index, this waits for the load the change may start, so it can't
        // be used while a test holds back a reply that load needs.
        s->tabs()->setCurrentIndex(index);
        ModuleListScreen* t = s->tab(index);
        settleTab(t);
        return t;
    }
    void settleTab(ModuleListScreen* t) {
        ASSERT_TRUE(t);
        // Both conditions are needed: a tab being reloaded may already count as loaded from
        // before, and one not yet started is not loading either.
        EXPECT_TRUE(waitUntil([&] { return t->isLoaded() && !t->isLoading(); }, std::chrono::seconds(10)));
        settle(t);
    }
    // A rendered page over white paper: the renderer leaves the page transparent, which a
    // decoder reads as black.
    static QImage onWhite(const QImage& page) {
        // This format has no transparency, so whatever the page leaves unpainted stays white.
        QImage out(page.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        p.drawImage(0, 0, page);
        return out;
    }
    int64_t queueCount(const char* table = "pending_tax_payments") { return count(table); }

    // Not owned; valid from SetUp() until the service drops the fake in TearDown().
    FakePrintShare* shares = nullptr;
};

} // namespace kesoru::test

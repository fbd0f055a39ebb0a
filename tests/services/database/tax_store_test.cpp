/*
 * Runs TaxStore against the database that the shared fixture provides and checks what a later read
 * sees after each kind of write. Server copies are replaced as whole lists, booked payment lines
 * are replaced inside a window of days, and queued entries are added one at a time and removed by
 * batch. Small builders supply records with fixed values, so a test states only the fields it is
 * about. Results are reduced to ids, receipt numbers or batch names, which lets one comparison
 * check both content and order. Company 1 is the default, and other companies appear to show that
 * a write or read stays within its scope.
 */
#include "services/database/tax_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <functional>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// The name passes through fromUtf8 because callers use accented literals. Fields not set here keep
// the defaults of the struct.
TaxContribuable contribuable(int64_t id, const char* nom, int64_t branch, int64_t companyId = 1) {
    TaxContribuable c;
    c.id = id;
    c.nom = QString::fromUtf8(nom);
    c.succursaleId = branch;
    c.companyId = companyId;
    return c;
}
TaxType taxType(int64_t id, const char* nom, int64_t companyId = 1) {
    TaxType t;
    t.id = id;
    t.nom = QString::fromUtf8(nom);
    t.companyId = companyId;
    return t;
}
TaxTarif tarif(int64_t id, int64_t companyId = 1) {
    TaxTarif t;
    t.id = id;
    t.taxTypeId = 1;
    t.montant = 500;
    t.companyId = companyId;
    return t;
}
TaxReversement reversement(int64_t id, int64_t companyId = 1) {
    TaxReversement r;
    r.id = id;
    r.agentNomCache = QStringLiteral("Agent Mutombo");
    r.dateDebut = QStringLiteral("2025-03-01");
    r.dateFin = QStringLiteral("2025-03-07");
    r.companyId = companyId;
    return r;
}
// The QR token is derived from the receipt number, so lines with different receipts also get
// different tokens: "T-4" gives "qr-T-4". The date may be a bare day or a day with a time, and the
// tests rely on both forms. The status is left unset on purpose of the read-back check further
// down.
TaxPaymentLine paymentLine(const char* recu, const char* date, int64_t companyId = 1) {
    TaxPaymentLine l;
    l.numeroRecu = QString::fromUtf8(recu);
    l.qrToken = QStringLiteral("qr-") + l.numeroRecu;
    l.contribuableNomCache = QStringLiteral("Boutique Lumière");
    l.taxTypeNomCache = QStringLiteral("Taxe de marché");
    l.montant = 1000;
    l.datePaiement = QString::fromUtf8(date);
    l.companyId = companyId;
    return l;
}

// Keeps the order of the records, so a comparison with a literal list also checks how the store
// sorted them.
template <class R>
std::vector<int64_t> idsOf(const std::vector<R>& records) {
    std::vector<int64_t> ids;
    for (const R& r : records) ids.push_back(r.id);
    return ids;
}

template <class R>
std::vector<QString> batchesOf(const std::vector<R>& queued) {
    std::vector<QString> batches;
    for (const R& r : queued) batches.push_back(r.localBatchId);
    return batches;
}

class TaxStoreTest : public StoreTest {
protected:
    // Reads company 1 only, so lines booked for another company never show up in the result. Two
    // empty bounds mean no restriction by day.
    std::vector<QString> receipts(const std::optional<QString>& from, const std::optional<QString>& to) {
        std::vector<QString> out;
        for (const TaxPaymentLine& l : store.getAllTaxPaymentLines(1, from, to)) out.push_back(l.numeroRecu);
        return out;
    }

    // The base fixture is constructed before this member, so the service exists by the time the
    // store takes it.
    TaxStore store{service};
};

// --- Server copies

TEST_F(TaxStoreTest, ReplacingOneBranchsTaxpayersLeavesTheOtherBranches) {
    store.replaceTaxContribuables(10, 1, {contribuable(1, "Zénith", 10), contribuable(2, "Alpha", 10)});
    store.replaceTaxContribuables(20, 1, {contribuable(3, "Branche B", 20)});

    // Taxpayer 2 is missing from the new list and must disappear, 1 is sent again and 4 is new.
    // The second branch is not mentioned, so its row 3 must survive. The expected {4, 1} puts
    // "Nouveau" before "Zénith" and is not id order.
    store.replaceTaxContribuables(10, 1, {contribuable(4, "Nouveau", 10), contribuable(1, "Zénith", 10)});

    EXPECT_EQ(idsOf(store.getAllTaxContribuables(10, 1)), (std::vector<int64_t>{4, 1}));
    EXPECT_EQ(idsOf(store.getAllTaxContribuables(20, 1)), std::vector<int64_t>{3});
}

// The four server copies obey the same rule, so each is wrapped in a replace and a read function
// and goes through one shared sequence. A new copy of this kind can be covered by adding an entry.
// The lambdas capture by reference, which is fine because they are called only within this test
// body.
TEST_F(TaxStoreTest, EachCopyIsReplacedWholeOrNotAtAll) {
    struct Case {
        const char* table;
        std::function<void(int64_t, std::vector<int64_t>)> replace; // company, server ids
        std::function<std::vector<int64_t>(int64_t)> read;
    };
    const std::vector<Case> cases{
        {"contribuables",
         [&](int64_t c, std::vector<int64_t> ids) {
             std::vector<TaxContribuable> list;
             for (int64_t id : ids) list.push_back(contribuable(id, "Nom", 10, c));
             store.replaceTaxContribuables(10, c, list);
         },
         [&](int64_t c) { return idsOf(store.getAllTaxContribuables(10, c)); }},
        {"types",
         [&](int64_t c, std::vector<int64_t> ids) {
             std::vector<TaxType> list;
             for (int64_t id : ids) list.push_back(taxType(id, "Type", c));
             store.replaceTaxTypes(c, list);
         },
         [&](int64_t c) { return idsOf(store.getAllTaxTypes(c)); }},
        {"tarifs",
         [&](int64_t c, std::vector<int64_t> ids) {
             std::vector<TaxTarif> list;
             for (int64_t id : ids) list.push_back(tarif(id, c));
             store.replaceTaxTarifs(c, list);
         },
         [&](int64_t c) { return idsOf(store.getAllTaxTarifs(c)); }},
        {"reversements",
         [&](int64_t c, std::vector<int64_t> ids) {
             std::vector<TaxReversement> list;
             for (int64_t id : ids) list.push_back(reversement(id, c));
             store.replaceTaxReversements(c, list);
         },
         [&](int64_t c) { return idsOf(store.getAllTaxReversements(c)); }},
    };
    for (const Case& c : cases) {
        // Names the table in a failure message, since the expectations below are shared by all the
        // cases.
        SCOPED_TRACE(c.table);
        c.replace(1, {1, 2});
        // Company 2 gets a row of its own as a control for the emptying step at the end of the
        // loop.
        c.replace(2, {50});

        // A server id given twice: that table keeps its previous rows.
        EXPECT_THROW(c.replace(1, {3, 4, 3}), SQLite::Exception);
        auto kept = c.read(1);
        // The copies are read back in different orders, so sorting lets one expectation serve
        // every table.
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, (std::vector<int64_t>{1, 2}));

        // An empty list empties the company's copy only.
        c.replace(1, {});
        EXPECT_TRUE(c.read(1).empty());
        EXPECT_EQ(c.read(2), std::vector<int64_t>{50});
    }
}

TEST_F(TaxStoreTest, CopiesReadBackInTheirOrderWithTheirValues) {
    store.replaceTaxReversements(1, {reversement(7), reversement(12), reversement(9)});
    // Ids go in as 7, 12, 9 and come back as 12, 9, 7, which is neither the insertion order nor
    // its reverse. All three share the same dates, so the dates cannot decide the order.
    EXPECT_EQ(idsOf(store.getAllTaxReversements(1)), (std::vector<int64_t>{12, 9, 7}));

    // "Patente" sorts before "Taxe voirie", so type 2 is expected first although it was inserted
    // second.
    store.replaceTaxTypes(1, {taxType(1, "Taxe voirie"), taxType(2, "Patente")});
    EXPECT_EQ(idsOf(store.getAllTaxTypes(1)), (std::vector<int64_t>{2, 1}));

    TaxContribuable c = contribuable(5, "Boutique Lumière", 10);
    c.numeroIdentification = QStringLiteral("NIF-77");
    c.telephone = QStringLiteral("0811111111");
    c.activite = QStringLiteral("Commerce");
    // 1500.5 has an exact binary representation, so the balance can be compared for plain equality
    // after the round trip.
    c.soldeCdf = 1500.5;
    c.soldeUsd = 12;
    store.replaceTaxContribuables(10, 1, {c});
    // The record is copied out because the returned vector is a temporary; a reference from
    // front() would dangle after this statement.
    const TaxContribuable read = store.getAllTaxContribuables(10, 1).front();
    // Both ties must list the same fields in the same order. A field added to the struct is not
    // checked until it is added on both sides.
    EXPECT_EQ(std::tie(read.id, read.nom, read.numeroIdentification, read.telephone, read.activite, read.soldeCdf,
                       read.soldeUsd, read.succursaleId, read.companyId),
              std::tie(c.id, c.nom, c.numeroIdentification, c.telephone, c.activite, c.soldeCdf, c.soldeUsd,
                       c.succursaleId, c.companyId));

    TaxReversement r = reversement(30);
    r.montantAttendu = 1000;
    r.montantReverse = 900;
    // The gap is the amount handed over minus the amount expected: 900 - 1000 = -100. A negative
    // value has to survive storage.
    r.ecart = -100;
    r.devise = QStringLiteral("USD");
    // This replaces the three remittances stored at the start of the test, so front() below can
    // only be number 30.
    store.replaceTaxReversements(1, {r});
    const TaxReversement rr = store.getAllTaxReversements(1).front();
    EXPECT_EQ(std::tie(rr.agentNomCache, rr.dateDebut, rr.dateFin, rr.montantAttendu, rr.montantReverse, rr.devise,
                       rr.ecart),
              std::tie(r.agentNomCache, r.dateDebut, r.dateFin, r.montantAttendu, r.montantReverse, r.devise, r.ecart));
}

// --- Booked payments

TEST_F(TaxStoreTest, AWindowReplacementTouchesExactlyTheDaysOfTheWindow) {
    // The lines sit around the edges of June: one second before it, its first day without a time,
    // its last day at 17:30, and the day after. As text, "2025-06-30 17:30:00" is greater than
    // "2025-06-30", so a plain comparison with the end of the window would miss that line.
    store.replaceTaxPaymentLinesForWindow(1, "2025-05-01", "2025-07-31",
                                          {paymentLine("T-MAY31", "2025-05-31 23:59:59"),
                                           paymentLine("T-JUN01", "2025-06-01"),
                                           paymentLine("T-JUN30", "2025-06-30 17:30:00"),
                                           paymentLine("T-JUL01", "2025-07-01")});

    // T-JUN01 is inside the window and not sent again, so it goes. T-JUN30 is sent again and must
    // appear once, not twice. T-OTHER carries company 2 although the call is for company 1.
    store.replaceTaxPaymentLinesForWindow(1, "2025-06-01", "2025-06-30",
                                          {paymentLine("T-JUN30", "2025-06-30 17:30:00"),
                                           paymentLine("T-OTHER", "2025-06-12", 2)});

    auto all = receipts({}, {});
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<QString>{"T-JUL01", "T-JUN30", "T-MAY31"}));
    // The row is stored under the company named in the line itself, not the one passed to the
    // call. It is looked up directly because receipts() reads company 1 only.
    EXPECT_EQ(one("SELECT company_id FROM tax_payment_lines WHERE numero_recu = 'T-OTHER'")["company_id"], 2);
}

TEST_F(TaxStoreTest, PaymentLinesAreReadByDayLatestFirst) {
    // T-1 and T-3 share a timestamp, and the later insertion is expected first. T-2 has the bare
    // day, which sorts below the same day with a time, so it comes last although it was inserted
    // after T-1.
    store.replaceTaxPaymentLinesForWindow(1, "2025-06-01", "2025-06-30",
                                          {paymentLine("T-1", "2025-06-10 09:00:00"), paymentLine("T-2", "2025-06-10"),
                                           paymentLine("T-3", "2025-06-10 09:00:00"), paymentLine("T-4", "2025-06-20")});
    // Using one day as both bounds shows that both ends are inclusive and that lines with a time
    // of day still match.
    EXPECT_EQ(receipts(QStringLiteral("2025-06-10"), QStringLiteral("2025-06-10")),
              (std::vector<QString>{"T-3", "T-1", "T-2"}));
    EXPECT_EQ(receipts({}, {}), (std::vector<QString>{"T-4", "T-3", "T-1", "T-2"}));
    // A lower bound without an upper one gives an empty result, not everything from that day on,
    // even though all four lines fall after it.
    EXPECT_TRUE(receipts(QStringLiteral("2025-06-01"), std::nullopt).empty());

    const TaxPaymentLine read = store.getAllTaxPaymentLines(1, QStringLiteral("2025-06-20"), QStringLiteral("2025-06-20"))
                                    .front();
    EXPECT_EQ(read.qrToken, QStringLiteral("qr-T-4"));
    EXPECT_EQ(read.contribuableNomCache, QStringLiteral("Boutique Lumière"));
    // The builder never sets the status, so "actif" comes from a default.
    EXPECT_EQ(read.statut, QStringLiteral("actif"));
}

TEST_F(TaxStoreTest, AFailedWindowReplacementKeepsThePreviousLines) {
    store.replaceTaxPaymentLinesForWindow(1, "2025-06-01", "2025-06-30", {paymentLine("T-OLD", "2025-06-05")});
    TaxPaymentLine bad = paymentLine("T-BAD", "2025-06-06");
    // The condition singles out T-BAD, which is second in the list, so the failure strikes after
    // T-NEW has had its turn. T-OLD alone must remain afterwards: the old line is back and the new
    // one is gone.
    failInsertInto("tax_payment_lines", "NEW.numero_recu = 'T-BAD'");
    EXPECT_THROW(store.replaceTaxPaymentLinesForWindow(1, "2025-06-01", "2025-06-30",
                                                       {paymentLine("T-NEW", "2025-06-05"), bad}),
                 SQLite::Exception);
    EXPECT_EQ(receipts({}, {}), std::vector<QString>{"T-OLD"});
}

// --- Queues

TEST_F(TaxStoreTest, EachQueueKeepsItsOrderAndLosesOnlyTheAcceptedBatch) {
    // One set of operations for the three queues, so they share the same sequence of checks.
    // Neither remove nor has takes a company, while reading does.
    struct Queue {
        const char* name;
        std::function<void(const char*, int64_t)> insert; // batch, company
        std::function<std::vector<QString>(int64_t)> batches;
        std::function<void(const char*)> remove;
        std::function<bool(const char*)> has;
    };
    const std::vector<Queue> queues{
        {"payments",
         [&](const char* batch, int64_t company) {
             PendingTaxPayment p;
             p.localBatchId = QString::fromUtf8(batch);
             p.nom = QStringLiteral("Vendeur");
             p.taxTypeId = 1;
             p.montant = 500;
             p.succursaleId = 10;
             p.companyId = company;
             store.insertPendingTaxPayment(p);
         },
         [&](int64_t company) { return batchesOf(store.getAllPendingTaxPayments(company)); },
         [&](const char* batch) { store.deletePendingTaxPaymentsByBatch(batch); },
         [&](const char* batch) { return store.hasPendingTaxPaymentBatch(batch); }},
        {"tarifs",
         [&](const char* batch, int64_t company) {
             PendingTaxTarif t;
             t.localBatchId = QString::fromUtf8(batch);
             t.taxTypeId = 1;
             t.montant = 500;
             t.companyId = company;
             store.insertPendingTaxTarif(t);
         },
         [&](int64_t company) { return batchesOf(store.getAllPendingTaxTarifs(company)); },
         [&](const char* batch) { store.deletePendingTaxTarifsByBatch(batch); },
         [&](const char* batch) { return store.hasPendingTaxTarifBatch(batch); }},
        {"reversements",
         [&](const char* batch, int64_t company) {
             PendingTaxReversement r;
             r.localBatchId = QString::fromUtf8(batch);
             r.agentUserId = 4;
             r.agentNomCache = QStringLiteral("Agent");
             r.dateDebut = QStringLiteral("2025-03-01");
             r.dateFin = QStringLiteral("2025-03-07");
             r.montantReverse = 900;
             r.companyId = company;
             store.insertPendingTaxReversement(r);
         },
         [&](int64_t company) { return batchesOf(store.getAllPendingTaxReversements(company)); },
         [&](const char* batch) { store.deletePendingTaxReversementsByBatch(batch); },
         [&](const char* batch) { return store.hasPendingTaxReversementBatch(batch); }},
    };
    for (const Queue& q : queues) {
        SCOPED_TRACE(q.name);
        // The batch names are deliberately out of alphabetical order, so B-3, B-1, B-2 can only be
        // the order of insertion. Company 2's entry sits between them to show that reads filter it
        // out.
        q.insert("B-3", 1);
        q.insert("B-1", 1);
        q.insert("B-OTHER", 2);
        q.insert("B-2", 1);
        EXPECT_EQ(q.batches(1), (std::vector<QString>{"B-3", "B-1", "B-2"}));

        // The middle entry is removed, so its neighbours on both sides show that the rest keeps
        // its order.
        q.remove("B-1");
        EXPECT_EQ(q.batches(1), (std::vector<QString>{"B-3", "B-2"}));
        EXPECT_EQ(q.batches(2), std::vector<QString>{"B-OTHER"});

        // A removal reaches every company, so another company's batch counts as taken.
        EXPECT_TRUE(q.has("B-3"));
        EXPECT_TRUE(q.has("B-OTHER"));
        EXPECT_FALSE(q.has("B-1"));
        // "B-" is a prefix of every batch name used here, so this fails if the lookup matches
        // partially instead of exactly.
        EXPECT_FALSE(q.has("B-"));
    }
    // The loop leaves B-3 at the head of the payments queue. Its creation time was never set by
    // the insert lambda, so the expected moment is supplied outside this test body and must stay
    // fixed for the check to hold.
    const PendingTaxPayment p = store.getAllPendingTaxPayments(1).front();
    EXPECT_EQ(p.createdAt, DateTime::local(2025, 3, 7, 10, 0, 0));
    EXPECT_EQ(p.nom, QStringLiteral("Vendeur"));
}

} // namespace

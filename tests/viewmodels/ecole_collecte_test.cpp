/*
 * Checks how a school's payments are taken and shown: the desk's balances, the payment sheet, the
 * printed ticket, the history and the cash report. The database tests insert fees, dues and queued
 * payments, then read the desk afresh through guichet(). pay() turns typed texts into rows of
 * pending_school_payments, which later reads take off the balances, and the receipt it returns
 * feeds the ticket tests. Most history and report tests build their lines in memory, while the
 * refused payment test holds desk, history and report to one queue.
 */
#include "viewmodels/ecole_historique.h"
#include "viewmodels/ecole_rapport_caisse.h"
#include "viewmodels/ecole_reception.h"
#include "viewmodels/ecole_recouvrement.h"

#include "core/preferences.h"
#include "documents/ecole_receipt.h"
#include "services/database/depenses_store.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/school_fixture.h"
#include "support/fake_printer_link.h"
#include "support/fixed_clock.h"
#include "support/run_task.h"
#include "utils/ticket_lines.h"

#include <algorithm>
#include <functional>

namespace kesoru::test {
namespace {

using namespace ecole;

// Company 1, branch 3; a real database file.
class EcoleCollecteTest : public SchoolSyncTest {
protected:
    void SetUp() override {
        // The base prepares the database, so it runs first. The year must exist before fee() is
        // called, since each fee points at it, and the pupil is the default for dues and the owner
        // of queued payments.
        SchoolSyncTest::SetUp();
        year = insert("school_years", with(state("21"), {{"libelle", "2024-2025"}, {"is_active", 1}}));
        pupil = addStudent("KABILA", "41", {{"prenom", "Jean"}});
    }
    int64_t fee(const std::string& nom, const char* devise = "CDF") {
        return insert("school_fees", with(state("5" + nom), {{"nom", nom}, {"school_year_id", year}, {"devise", devise}}));
    }
    // Stores the balance as owed less paid. Queued payments are not taken off here; the desk
    // deducts them when it reads.
    int64_t due(int64_t feeId, double du, double paye = 0, const char* devise = "CDF", std::optional<int64_t> student = {}) {
        return insert("student_fee_dues", with(state("7" + std::to_string(feeId)),
                                               {{"student_id", student.value_or(pupil)}, {"school_fee_id", feeId},
                                                {"montant_du", du}, {"montant_paye", paye}, {"reste", du - paye}, {"devise", devise}}));
    }
    // Puts a row straight into the queue, past the caps that encaisser applies. Without a fee id
    // it is a general payment, with a null fee.
    int64_t queue(std::optional<int64_t> feeId, double montant, const char* devise = "CDF", const char* batch = "REC-1",
                  const char* createdAt = "2025-03-07T09:00:00.000") {
        return insert("pending_school_payments", {{"local_batch_id", batch}, {"student_id", pupil},
                                           {"school_fee_id", feeId ? Json(*feeId) : Json()}, {"montant", montant},
                                           {"devise", devise}, {"mode_paiement", "cash"}, {"succursale_id", 3},
                                           {"fee_nom_cache", feeId ? "Minerval" : "Paiement général"},
                                           {"created_at", createdAt}});
    }
    // Each call reads the database again, so a test sees what it has just inserted or paid. A
    // Guichet kept in a variable does not follow later writes.
    Guichet guichet() { return lireGuichet({1, 3}, SchoolStore(service), SchoolPaymentsStore(service)); }
    Student eleve() { return guichet().eleves.at(0); }
    // The payment typed on the sheet: one text per fee of the active year, then the general one.
    RecuPaiement pay(std::vector<QString> montants, const QString& general = {}, const QString& devise = kCdf) {
        // The pupil and the fees come from one read. Each text in montants belongs to the fee at
        // the same place in frais, which is in name order; the list may be empty when just a
        // general amount is paid.
        const Guichet g = guichet();
        DemandePaiement d{.eleve = g.eleves.at(0), .frais = g.frais, .montants = std::move(montants), .general = general,
                          .deviseGenerale = devise, .succursaleId = 3, .companyId = 1};
        return encaisser(d, service, SchoolPaymentsStore(service));
    }
    std::vector<Json> queued() { return rows("SELECT * FROM pending_school_payments ORDER BY id"); }

    int64_t year = 0, pupil = 0;
};

// ---- the desk's balances ---------------------------------------------------------------------

TEST_F(EcoleCollecteTest, BalancesDeductTheQueueByFeeAndByCurrency) {
    const int64_t minerval = fee("Minerval");
    const int64_t transport = fee("Transport", "FC"); // any code but USD is francs
    const int64_t tenue = fee("Tenue", "USD");
    due(minerval, 100);
    due(transport, 20, 0, "FC");
    due(tenue, 0.004, 0, "USD");
    queue(minerval, 40);
    queue(std::nullopt, 10); // general: the franc badge only

    const Guichet g = guichet();
    EXPECT_DOUBLE_EQ(g.effectiveReste(pupil, minerval), 60);
    EXPECT_DOUBLE_EQ(g.effectiveReste(pupil, transport), 20) << "a general row touches no fee";
    const SoldesEleve s = g.soldes(pupil);
    // Minerval has 100 less 40 queued, which is 60, and Transport has 20. The general 10 then
    // comes off the franc total: 60 + 20 - 10 = 70.
    EXPECT_DOUBLE_EQ(s.fc, 70);
    EXPECT_TRUE(s.enAttente);
    EXPECT_EQ(badgeFc(s.fc), QStringLiteral("70 FC"));
    // The badge text rounds 0.004 to 0.00, but its colour looks at the amount itself, so the two
    // can seem to disagree.
    EXPECT_EQ(badgeUsd(s.usd), QStringLiteral("0.00 USD"));
    EXPECT_TRUE(badgeRouge(s.usd)) << "0.004 USD is still owed";
    EXPECT_FALSE(badgeRouge(1e-9)) << "a float remainder is settled";
    EXPECT_EQ(totalDuRestant(s), QStringLiteral("Total dû restant : 70 FC / 0.00 USD"));
}

TEST_F(EcoleCollecteTest, AnOverpaidPupilShowsANegativeGreenBalance) {
    const int64_t minerval = fee("Minerval");
    due(minerval, 100);
    // The queue can hold more than is owed. 100 less 105 is shown as -5 and is not held at zero.
    queue(minerval, 105);
    const SoldesEleve s = guichet().soldes(pupil);
    EXPECT_EQ(badgeFc(s.fc), QStringLiteral("-5 FC"));
    EXPECT_FALSE(badgeRouge(s.fc));
}

TEST_F(EcoleCollecteTest, ChipsListEachClassOnceByNameCapitalsFirst) {
    std::vector<Student> eleves(4);
    const std::pair<int64_t, const char*> classes[] = {{2, "b"}, {1, "C"}, {2, "b"}, {3, "A"}};
    for (size_t i = 0; i < eleves.size(); ++i) {
        eleves[i].classeActuelleId = classes[i].first;
        eleves[i].classeActuelleNom = QString::fromLatin1(classes[i].second);
    }
    eleves.push_back(Student{}); // no class: only under "Toutes les classes"
    // Five pupils give three chips: class 2 appears twice and the last pupil has no class. The
    // order is by character code, where a capital C comes before a small b.
    const auto chips = classesDesEleves(eleves);
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].second, QStringLiteral("A"));
    EXPECT_EQ(chips[1].second, QStringLiteral("C"));
    EXPECT_EQ(chips[2].second, QStringLiteral("b"));
}

TEST_F(EcoleCollecteTest, NoActiveYearMeansNoFeeAndTheNoticeOnlyWithPupils) {
    exec("UPDATE school_years SET is_active = 0");
    // The fee belongs to the year just made inactive, so the desk does not list it.
    fee("Minerval");
    Guichet g = guichet();
    EXPECT_TRUE(g.frais.empty());
    EXPECT_EQ(g.message, kAucuneAnneeActive);
    exec("DELETE FROM students");
    EXPECT_FALSE(guichet().message) << "no pupil: the empty page, no banner";
}

// ---- the payment --------------------------------------------------------------------------------

struct PayCase {
    const char* name;
    // Matched by position with the two fees. The list may be shorter, and the fees it leaves out
    // get no due.
    std::vector<double> owed; // per fee (Minerval, Transport), CDF; 0: not assigned
    std::vector<const char*> typed;
    const char* general;
    std::vector<std::pair<const char*, double>> rows; // fee_nom_cache, montant
};

class PaymentTest : public EcoleCollecteTest, public ::testing::WithParamInterface<PayCase> {};

// Each fee amount is held to what that fee owes, and the general one to what then remains. With
// 100 and 50 owed, 40 and 80 become 40 and 50, and a general 5 fits in the 60 left. A pupil who
// owes nothing pays a general amount as typed, but once a fee row has taken the whole debt the
// general amount writes no row.
TEST_P(PaymentTest, RowsAreCappedAndWrittenAsOneBatch) {
    const PayCase& c = GetParam();
    const int64_t fees[] = {fee("Minerval"), fee("Transport")};
    // A zero leaves the fee without a due for this pupil, so an amount typed on it has no cap: 25
    // stays 25.
    for (size_t i = 0; i < c.owed.size(); ++i)
        if (c.owed[i] > 0) due(fees[i], c.owed[i]);
    std::vector<QString> typed;
    for (const char* t : c.typed) typed.push_back(QString::fromUtf8(t));
    const RecuPaiement r = pay(typed, QString::fromUtf8(c.general));

    const auto q = queued();
    ASSERT_EQ(q.size(), c.rows.size());
    for (size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i]["fee_nom_cache"], c.rows[i].first) << i;
        EXPECT_DOUBLE_EQ(q[i]["montant"].get<double>(), c.rows[i].second) << i;
        // One batch id joins all rows of a payment, and the receipt carries the same id.
        EXPECT_EQ(q[i]["local_batch_id"], r.localBatchId.toStdString());
    }
    EXPECT_TRUE(r.localBatchId.startsWith(QStringLiteral("REC-")));
    // The general payment, known by its null fee, comes after the fee rows.
    if (!q.empty()) EXPECT_EQ(q.back()["school_fee_id"].is_null(), std::string(c.rows.back().first) == "Paiement général");
}

// The typed amounts rely on Minerval coming before Transport in the desk's list, since they are
// matched by position.
const PayCase kPayCases[] = {
    {"GeneralCappedToWhatIsOwed", {30}, {"", ""}, "50", {{"Paiement général", 30}}},
    {"NothingOwedGeneralAsTyped", {}, {"", ""}, "50", {{"Paiement général", 50}}},
    {"FeeTakesTheWholeDebtGeneralAddsNoRow", {100}, {"100", ""}, "100", {{"Minerval", 100}}},
    {"TwoFeesThenTheGeneralLast", {100, 50}, {"40", "80"}, "5", {{"Minerval", 40}, {"Transport", 50}, {"Paiement général", 5}}},
    {"UnassignedFeeAsTyped", {0, 0}, {"25", ""}, "", {{"Minerval", 25}}},
    {"BlanksAroundAreIgnored", {100}, {"  12.5 ", ""}, "", {{"Minerval", 12.5}}},
    {"ACommaIsTheDecimalPoint", {100000, 50}, {"30000,50", ""}, "2,5", {{"Minerval", 30000.5}, {"Paiement général", 2.5}}},
};
// gtest builds test names from these, so a new case needs a unique name without spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Sheet, PaymentTest, ::testing::ValuesIn(kPayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A blank or a zero counts as nothing entered and asks for an amount. Two commas, an exponent or a
// minus sign are refused with the name of the field. One bad amount stops the whole payment, even
// beside a good one.
TEST_F(EcoleCollecteTest, UnreadableAmountsWriteNothing) {
    const int64_t minerval = fee("Minerval");
    due(minerval, 100);
    const struct {
        const char* fee;
        const char* general;
        QString message;
    } cases[] = {
        {"", "", kRenseignezMontant},
        {"0", " ", kRenseignezMontant},
        // Unreadable alone or beside a readable amount, it names the amount at fault.
        {"12,5,0", "", QStringLiteral("Montant invalide : Minerval")},
        {"12,5,0", "10", QStringLiteral("Montant invalide : Minerval")},
        {"10", "1e3", QStringLiteral("Montant invalide : Paiement général")},
        {"", "-5", QStringLiteral("Montant invalide : Paiement général")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fee + std::string(" / ") + c.general);
        try {
            pay({QString::fromLatin1(c.fee)}, QString::fromLatin1(c.general));
            // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test here.
            ADD_FAILURE() << "accepted";
        } catch (const PaiementRefuse& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
        EXPECT_TRUE(queued().empty());
    }
}

TEST_F(EcoleCollecteTest, TwoPaymentsOfTheSameMicrosecondGetTwoBatches) {
    // With the clock held still, a batch id made from the time alone would come out the same for
    // both payments.
    FixedClock clock(DateTime::local(2025, 3, 7, 9, 5));
    const RecuPaiement a = pay({}, QStringLiteral("10"));
    const RecuPaiement b = pay({}, QStringLiteral("10"));
    EXPECT_NE(a.localBatchId, b.localBatchId);
    EXPECT_EQ(queued().size(), 2u);
    EXPECT_EQ(queued()[0]["created_at"], "2025-03-07T09:05:00.000");
}

TEST_F(EcoleCollecteTest, AFailedWriteQueuesNothing) {
    const int64_t minerval = fee("Minerval");
    due(minerval, 100);
    // The second row fails: the first must not stay behind.
    exec("CREATE TEMP TRIGGER fail_general BEFORE INSERT ON main.pending_school_payments WHEN NEW.school_fee_id IS NULL "
         "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    // Minerval's 10 goes in first, then the general 5 meets the trigger. RAISE(ABORT) undoes just
    // its own statement, so an empty queue shows that both inserts share a transaction that is
    // rolled back.
    EXPECT_THROW(pay({QStringLiteral("10")}, QStringLiteral("5")), std::exception);
    EXPECT_TRUE(queued().empty());
}

TEST_F(EcoleCollecteTest, CapsCountWhatIsAlreadyQueued) {
    const int64_t minerval = fee("Minerval");
    due(minerval, 100);
    queue(minerval, 70);
    const RecuPaiement r = pay({QStringLiteral("50")});
    // 100 owed less 70 queued leaves 30, so the typed 50 is cut to 30.
    EXPECT_DOUBLE_EQ(r.rows.at(0).montant, 30);
    EXPECT_DOUBLE_EQ(r.avant.at(0), 30) << "the ticket's before figure leaves out the batch itself";
}

// ---- the ticket ---------------------------------------------------------------------------------

class TicketTest : public EcoleCollecteTest {
protected:
    QByteArray ticket(const RecuPaiement& r, Student e = {}) {
        // Works on a copy, so a test can print another pupil without touching the payment. A
        // Student without a name keeps the receipt's own pupil. The date and the cashier are fixed
        // so that the bytes can be compared.
        RecuPaiement copy = r;
        if (!e.nom.isEmpty()) copy.eleve = e;
        return _buildRecuTicketBytes(copy, Json{{"company_name", "École Lumière"}, {"address", " "}},
                                     QStringLiteral("Jean Caissier"), DateTime::local(2025, 3, 7, 9, 5));
    }
    // The ticket holds one byte per character, so the expected line is turned into Latin-1 first.
    // In UTF-8 the è of Espèces would take two bytes and not be found.
    static bool has(const QByteArray& bytes, const QString& line) { return bytes.contains(line.toLatin1()); }
};

TEST_F(TicketTest, AnInstalmentShowsWhatWasDuePaidAndLeft) {
    const int64_t minerval = fee("Minerval");
    due(minerval, 100000);
    const QByteArray t = ticket(pay({QStringLiteral("40000")}));
    EXPECT_TRUE(t.startsWith(QByteArray::fromHex("1b7410")));
    using ticket::totalLine;
    // 40000 paid of 100000 leaves 60000, so the row is an ACOMPTE; a row that leaves nothing is a
    // SOLDE, as in the test of two currencies. Accents go from the school's name but stay in the
    // payment mode.
    for (const QString& line : {totalLine(QStringLiteral("Motif"), QStringLiteral("ACOMPTE")),
                                totalLine(QStringLiteral("Total du"), QStringLiteral("100000 CDF")),
                                totalLine(QStringLiteral("Paye"), QStringLiteral("40000 CDF")),
                                totalLine(QStringLiteral("Reste"), QStringLiteral("60000 CDF")),
                                totalLine(QStringLiteral("TOTAL PAYE"), QStringLiteral("40000 CDF")),
                                totalLine(QStringLiteral("RESTE A PAYER"), QStringLiteral("60000 CDF")),
                                QStringLiteral("Date: 07/03/2025 09:05"), QStringLiteral("Mode: Esp\u00e8ces"),
                                QStringLiteral("Eleve: KABILA Jean"), QStringLiteral("Caissier: Jean Caissier"),
                                QStringLiteral("Ecole Lumiere")})
        EXPECT_TRUE(has(t, line)) << line.toStdString();
    EXPECT_FALSE(has(t, QStringLiteral("Matricule: "))) << "no matricule, no line";
    EXPECT_FALSE(t.contains("Tel: "));
    EXPECT_TRUE(t.endsWith(QByteArray::fromHex("1b6402") + QByteArray(5, '\n') + QByteArray::fromHex("1d5630")));
}

TEST_F(TicketTest, AGeneralRowLeavesWhatTheEarlierRowsDidNotTake) {
    const int64_t minerval = fee("Minerval");
    due(minerval, 150000);
    // The general row has no due of its own, so it is measured against the pupil's debt. The fee
    // row leaves 50000 of 150000, and the general 20000 brings that down to 30000.
    const QByteArray t = ticket(pay({QStringLiteral("100000")}, QStringLiteral("20000")));
    EXPECT_TRUE(has(t, QStringLiteral("Paiement general")));
    EXPECT_TRUE(has(t, ticket::totalLine(QStringLiteral("Montant"), QStringLiteral("20000 CDF"))));
    EXPECT_TRUE(has(t, ticket::totalLine(QStringLiteral("RESTE A PAYER"), QStringLiteral("30000 CDF"))));
    EXPECT_EQ(t.count("ACOMPTE"), 2) << "30000 remains after each row";
}

TEST_F(TicketTest, EachCurrencyHasItsTotalsInTheOrderPaid) {
    const int64_t tenue = fee("Tenue", "USD");
    const int64_t minerval = fee("Minerval");
    due(tenue, 12.5, 0, "USD");
    due(minerval, 1000);
    // Tenue is inserted first, yet the amounts are given as Minerval then Tenue, because the desk
    // lists fees by name. The ticket's totals follow that same order.
    const QByteArray t = ticket(pay({QStringLiteral("1000"), QStringLiteral("12.5")}));
    const qsizetype usd = t.indexOf(ticket::totalLine(QStringLiteral("TOTAL PAYE"), QStringLiteral("12.50 USD")).toLatin1());
    const qsizetype cdf = t.indexOf(ticket::totalLine(QStringLiteral("TOTAL PAYE"), QStringLiteral("1000 CDF")).toLatin1());
    ASSERT_GE(usd, 0);
    ASSERT_GE(cdf, 0);
    EXPECT_LT(cdf, usd) << "Minerval comes first by name";
    // Each fee is paid in full by a single row, so both rows read SOLDE.
    EXPECT_EQ(t.count("SOLDE"), 2);
}

// The printed text of each line, its commands left out (each line restates its code table last).
QStringList printedLines(const QByteArray& ticket) {
    QStringList out;
    for (const QByteArray& line : ticket.split('\n')) {
        // Other commands may come before the text, so the last table command marks where it
        // starts. That command is ESC, t and one byte for the table, hence the 3 to skip. A piece
        // without it is left out of the list.
        const qsizetype table = line.lastIndexOf("\x1b\x74");
        if (table >= 0) out << QString::fromLatin1(line.mid(table + 3));
    }
    return out;
}

TEST_F(TicketTest, TheHeadingFitsTheLineBetweenWords) {
    fee("Minerval");
    const QStringList lines = printedLines(ticket(pay({}, QStringLiteral("10"))));
    // The heading does not fit on one line. The break must fall at a blank, so that SCOLAIRES
    // moves whole to the next line.
    const qsizetype at = lines.indexOf(QStringLiteral("RECU DE PAIEMENT - FRAIS"));
    ASSERT_GE(at, 0) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines.value(at + 1), QStringLiteral("SCOLAIRES"));
}

TEST_F(TicketTest, ControlCharactersOfANamePrintAsBlanks) {
    fee("Minerval");
    Student e = eleve();
    // ESC followed by @ is itself a printer command, so a name that kept both would act on the
    // printer instead of being printed. The ESC becomes one blank and the @ stays as text.
    e.nom = QStringLiteral("KA\x1b@BILA");
    e.matricule = QStringLiteral("M-01");
    const QByteArray t = ticket(pay({}, QStringLiteral("10")), e);
    EXPECT_TRUE(t.contains("Eleve: KA @BILA Jean"));
    EXPECT_FALSE(t.contains("KA\x1b@"));
    EXPECT_TRUE(t.contains("Matricule: M-01"));
}

TEST_F(TicketTest, PrintsOnlyWithBluetoothOnAndAPrinterSaved) {
    fee("Minerval");
    const RecuPaiement r = pay({}, QStringLiteral("10"));
    auto owned = std::make_unique<FakePrinterLink>();
    // setInstance takes ownership of the fake, so this borrowed pointer must not be used once the
    // instance is replaced at the end.
    FakePrinterLink* link = owned.get();
    PrinterLink::setInstance(std::move(owned));
    // Three situations follow: Bluetooth off with a printer saved, Bluetooth on with none saved,
    // then both present. The first two must finish without sending a byte.
    link->bluetoothOn = false;
    Preferences::instance().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    runTask(_imprimerRecuBluetooth(r, 1));
    EXPECT_TRUE(link->bytes().isEmpty());

    link->bluetoothOn = true;
    Preferences::instance().remove(QStringLiteral("thermal_printer_mac"));
    runTask(_imprimerRecuBluetooth(r, 1));
    EXPECT_TRUE(link->bytes().isEmpty());

    Preferences::instance().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    runTask(_imprimerRecuBluetooth(r, 1));
    EXPECT_TRUE(link->bytes().startsWith(QByteArray::fromHex("1b7410")));
    EXPECT_EQ(link->calls.filter(QStringLiteral("write")).size(), 1) << "one write";
    EXPECT_EQ(link->calls.last(), QStringLiteral("disconnect"));
    // The instance is shared by the whole process, so the fake is removed before another test
    // runs.
    PrinterLink::setInstance(nullptr);
}

// ---- the history --------------------------------------------------------------------------------

SchoolPaymentLine line(const char* numero, std::optional<int64_t> student, const char* nom, double montant,
                       const char* devise = "CDF", const char* date = "2025-03-07", const char* statut = "actif") {
    // Fee, class and cashier are left unset, so a test adds just the ones it looks at. A line
    // without a fee counts as a general payment.
    SchoolPaymentLine l;
    l.numeroRecu = QString::fromLatin1(numero);
    l.studentId = student;
    l.studentNomCache = QString::fromUtf8(nom);
    l.montant = montant;
    l.devise = QString::fromLatin1(devise);
    l.datePaiement = QString::fromLatin1(date);
    l.statut = QString::fromLatin1(statut);
    return l;
}

TEST(EcoleHistoriqueTest, WindowsOfTheFourOpenings) {
    const QDate today(2025, 3, 7);
    // Thirty days back from 7 March 2025 is 5 February. A pupil's history goes back 1095 days,
    // three times 365, while an opening on today stays on that one day, with or without a batch.
    EXPECT_EQ(fenetreInitiale({}, today).first, QDate(2025, 2, 5));
    EXPECT_EQ(fenetreInitiale({.studentId = 4}, today).first, today.addDays(-1095));
    EXPECT_EQ(fenetreInitiale({.todayOnly = true}, today), std::make_pair(today, today));
    EXPECT_EQ(fenetreInitiale({.todayOnly = true, .localBatchId = QStringLiteral("REC-1")}, today).first, today);
}

TEST(EcoleHistoriqueTest, ReceiptsGroupOrderAndSearch) {
    std::vector<SchoolPaymentLine> lignes = {
        line("R-2", 1, "KABILA Jean", 1500.004, "CDF", "2025-03-06"), line("REC-9", 2, "KABILA Jean Paul", 12.5, "USD"),
        line("R-2", 1, "KABILA Jean", 10, "USD", "2025-03-06"), line("R-1", 1, "KABILA Jean", 5, "FC", "2025-03-05", "annule")};
    lignes[2].feeNomCache.reset();
    lignes[0].feeNomCache = QStringLiteral("Minerval");
    const FiguresEleves none;
    // Lines with the same number make one receipt, with francs and dollars kept apart: R-2 holds
    // 1500.004 francs and 10 dollars. The third argument set to true puts the oldest date first,
    // and the position counts from 1.
    auto r = recus(lignes, none, true, std::nullopt, QString());
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].numero, QStringLiteral("R-1"));
    EXPECT_EQ(r[2].numero, QStringLiteral("REC-9"));
    EXPECT_EQ(r[2].position, 3);
    EXPECT_TRUE(r[2].provisoire);
    EXPECT_TRUE(r[0].annule());
    EXPECT_DOUBLE_EQ(r[0].totalFc, 5) << "FC counts as francs, a cancelled line still adds up";
    EXPECT_EQ(r[1].frais, (QStringList{QStringLiteral("Minerval"), QStringLiteral("Paiement général")}));
    // An amount within rounding of a whole number prints without decimals, and other amounts print
    // with two.
    EXPECT_EQ(fmtEcole(r[1].totalFc), QStringLiteral("1500"));
    EXPECT_EQ(fmtEcole(r[2].totalUsd), QStringLiteral("12.50"));

    r = recus(lignes, none, false, std::nullopt, QString());
    EXPECT_EQ(r[0].date, QStringLiteral("2025-03-07")) << "newest first";
    // The search ignores case and the blanks at both ends.
    r = recus(lignes, none, false, std::nullopt, QStringLiteral(" rec- "));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].numero, QStringLiteral("REC-9"));
    // A pupil's history keeps that pupil's receipts, not every name that holds the pupil's.
    r = recus(lignes, none, false, 1, QString());
    ASSERT_EQ(r.size(), 2u);
    for (const Recu& x : r) EXPECT_EQ(x.eleve, QStringLiteral("KABILA Jean"));
}

TEST(EcoleHistoriqueTest, FiguresCountTheQueueAndSettleBelowACent) {
    StudentFeeDue d;
    d.studentId = 1;
    d.reste = 0.005;
    d.montantPaye = 100;
    d.devise = QStringLiteral("FC");
    PendingSchoolPayment p;
    p.studentId = 1;
    p.montant = 2;
    p.devise = QStringLiteral("USD");
    // The paid figure adds the due's 100 francs and the queue's 2 dollars, each in its own
    // currency. The last argument lists refused payments, and there are none here.
    const FiguresEleves f({d}, {p}, {});
    auto r = recus({line("R-1", 1, "A", 1)}, f, false, std::nullopt, QString());
    EXPECT_DOUBLE_EQ(r[0].payeFc, 100);
    EXPECT_DOUBLE_EQ(r[0].payeUsd, 2);
    EXPECT_FALSE(r[0].aRegler()) << "0.005 is settled";
    // The limit itself still counts as owed: 0.01 has to be paid, while 0.005 does not.
    d.reste = 0.01;
    r = recus({line("R-1", 1, "A", 1)}, FiguresEleves({d}, {}, {}), false, std::nullopt, QString());
    EXPECT_TRUE(r[0].aRegler());
    r = recus({line("R-1", std::nullopt, "A", 1)}, f, false, std::nullopt, QString());
    EXPECT_DOUBLE_EQ(r[0].payeFc, 0) << "no pupil, no figures";
}

TEST(EcoleHistoriqueTest, TheFileNameKeepsTheNumberInOneFolder) {
    EXPECT_EQ(nomFichierRecu(QStringLiteral("A/B")), QStringLiteral("recu_A-B.pdf"));
    // The colon, the backslash and the line break each become one dash. A slash or backslash left
    // in place could be read as a folder.
    EXPECT_EQ(nomFichierRecu(QStringLiteral("A:B\\C\nD")), QStringLiteral("recu_A-B-C-D.pdf"));
}

TEST_F(EcoleCollecteTest, AQueuedPaymentBecomesAProvisionalLineOfItsDay) {
    PendingSchoolPayment p;
    p.localBatchId = QStringLiteral("REC-5");
    // Pupil 99 is not among the pupils passed below, so the line falls back on the number and has
    // no class.
    p.studentId = 99;
    p.montant = 10;
    p.createdAt = DateTime::local(2025, 3, 7, 23, 59);
    const std::optional<QString> caissier = QStringLiteral("Moi");
    // The day comes from createdAt, and the last day of the window is included to its end: 23:59
    // on the 7th is inside a window closing on the 7th and outside one opening on the 8th.
    const auto l = ligneProvisoire(p, {}, caissier, QStringLiteral("2025-03-01"), QStringLiteral("2025-03-07"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->studentNomCache, QStringLiteral("Élève #99"));
    EXPECT_EQ(l->datePaiement, QStringLiteral("2025-03-07"));
    EXPECT_EQ(l->caissierNomCache, caissier);
    EXPECT_FALSE(l->classeNomCache);
    EXPECT_FALSE(ligneProvisoire(p, {}, caissier, QStringLiteral("2025-03-08"), QStringLiteral("2025-03-09")));
}

// A queued payment the server refused stays listed with its refusal, but no figure of money taken
// counts it: beside one still waiting to be sent, each figure shows only the waiting one.
TEST_F(EcoleCollecteTest, AQueuedPaymentTheServerRefusedIsNoMoneyTaken) {
    const int64_t minerval = fee("Minerval");
    due(minerval, 100);
    queue(minerval, 30, "CDF", "REC-1");
    const int64_t refused = queue(minerval, 20, "CDF", "REC-2");
    SyncKeys(service).markRefused("pending_school_payments", refused, QStringLiteral("Montant supérieur au reste"));

    const SchoolPaymentsStore payments(service);
    const Refus refus = payments.pendingSchoolPaymentsRefused();
    ASSERT_EQ(refus.size(), 1u);
    // Read after the refusal is marked. Both rows come back, and it is refus, passed beside them,
    // that lets a figure skip the second one.
    const std::vector<PendingSchoolPayment> file = payments.getAllPendingSchoolPayments(1);
    ASSERT_EQ(file.size(), 2u) << "the refused row stays queued, to be listed";
    const auto historique = [&] { return FiguresEleves(guichet().dues, file, refus); };
    // No booked line and no expense is given, so the report's figures come from the queue alone.
    const auto rapport = [&] {
        Rapport r;
        retenirPeriode(r, {}, lignesProvisoires(file, refus, {}, std::nullopt, QStringLiteral("2025-03-07"),
                                                QStringLiteral("2025-03-07")),
                       {}, QDate(2025, 3, 7), QDate(2025, 3, 7));
        return totaux(r);
    };

    // 100 owed less the waiting 30 gives 70. If the refused 20 counted as well, the balances and
    // the money taken would each read 50.
    const struct {
        const char* figure;
        std::function<double()> value;
        double expected;
    } cases[] = {
        {"the desk's balance", [&] { return guichet().soldes(pupil).fc; }, 70},
        {"the desk's fee balance", [&] { return guichet().effectiveReste(pupil, minerval); }, 70},
        {"the history's paid", [&] { return historique().paye(pupil, kCdf); }, 30},
        {"the history's balance", [&] { return historique().reste(pupil, kCdf); }, 70},
        {"the report's collected", [&] { return rapport().encaisseFc; }, 30},
        {"the report's payments", [&] { return double(rapport().paiements); }, 1},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.value(), c.expected) << c.figure;
    EXPECT_TRUE(guichet().soldes(pupil).enAttente) << "both rows are still in the queue";

    // The desk caps a new payment at the balance the refused row left open.
    const RecuPaiement recu = pay({QStringLiteral("100")});
    ASSERT_EQ(recu.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(recu.rows[0].montant, 70);
}

// ---- the cash report -------------------------------------------------------------------------------

TEST(EcoleRapportCaisseTest, TotalsBreakdownsAndFilters) {
    Rapport r;
    std::vector<SchoolPaymentLine> booked = {line("R-1", 1, "A", 50000), line("R-2", 2, "B", 100, "USD"),
                                             line("R-3", 1, "A", 999, "CDF", "2025-03-07", "annule")};
    booked[0].classeId = 5;
    booked[0].classeNomCache = QStringLiteral("6e A");
    booked[0].caissierNomCache = QStringLiteral("Zoé");
    booked[1].feeNomCache = QStringLiteral("Minerval");
    booked[1].feeId = 8;
    SchoolPaymentLine provisoire = line("REC-1", 99, "Élève #99", 1234.56);
    Depense fc;
    fc.montant = 300;
    fc.devise = QStringLiteral("FC");
    fc.dateDepense = DateTime::local(2025, 3, 7, 18);
    Depense avant = fc;
    avant.dateDepense = DateTime::local(2025, 3, 6, 18);
    // Of four lines the cancelled 999 drops out, leaving three payments, and the provisional one
    // counts like a booked one: 50000 + 1234.56 = 51234.56 francs, with 100 dollars apart. The 300
    // spent that day brings the net francs to 50934.56.
    retenirPeriode(r, booked, {provisoire}, {fc, avant}, QDate(2025, 3, 7), QDate(2025, 3, 7));

    const Totaux t = totaux(r);
    EXPECT_EQ(t.paiements, 3) << "a cancelled line counts nowhere";
    EXPECT_DOUBLE_EQ(t.encaisseFc, 51234.56);
    EXPECT_DOUBLE_EQ(t.encaisseUsd, 100);
    EXPECT_DOUBLE_EQ(t.depensesFc, 300) << "an expense in FC is francs; one of the day before is out";
    EXPECT_DOUBLE_EQ(t.netFc(), 50934.56);
    EXPECT_EQ(libelleDepense(fc), QStringLiteral("-300 CDF"));
    EXPECT_EQ(fmtEcole(1234.56), QStringLiteral("1234.56"));
    EXPECT_EQ(fmtEcole(10), QStringLiteral("10"));

    // The largest sum comes first. Classe inconnue holds R-2 and the provisional line, 100 +
    // 1234.56 = 1334.56, which puts it below the 50000 of 6e A.
    Repartitions rep = repartitions(lignesFiltrees(r, {}));
    ASSERT_EQ(rep.parClasse.size(), 2u);
    EXPECT_EQ(rep.parClasse[0].cle, QStringLiteral("6e A")) << "50000 CDF before 100 USD: bare sums";
    EXPECT_EQ(rep.parClasse[1].cle, QStringLiteral("Classe inconnue"));
    EXPECT_DOUBLE_EQ(rep.parClasse[1].nombre, 2);
    EXPECT_EQ(rep.parRubrique[0].cle, QStringLiteral("Paiement général"));
    // The dash stands for lines without a cashier. It is last here because of its smaller sum, but
    // first in caissiers, which does not follow the sums.
    EXPECT_EQ(rep.parCaissier.back().cle, QStringLiteral("-"));
    EXPECT_EQ(caissiers(r), (QStringList{QStringLiteral("-"), QStringLiteral("Zoé")}));

    // Filters narrow the breakdowns only.
    EXPECT_EQ(lignesFiltrees(r, {.classe = 5}).size(), 1u);
    EXPECT_EQ(lignesFiltrees(r, {.frais = 8}).size(), 1u) << "a general payment never passes a fee filter";
    // These are R-2 and REC-1. The cancelled line has no cashier either, but it stays out.
    EXPECT_EQ(lignesFiltrees(r, {.caissier = QStringLiteral("-")}).size(), 2u);
    EXPECT_EQ(totaux(r).paiements, 3);
    EXPECT_EQ(nomFichierRapport(QDate(2025, 3, 1), QDate(2025, 3, 7)), QStringLiteral("rapport_caisse_ecole_2025-03-01_2025-03-07.pdf"));
}

// The report reads only the expenses around its days, and keeps of them exactly what it kept of
// the company's whole list: a day is the date's own text, which a zone can put a day off the
// stored one.
TEST_F(EcoleCollecteTest, TheReportsExpensesAreReadAroundItsDaysAndKeptAsFromTheWholeList) {
    // The amounts are powers of two, so each one names its row in a result. The rows lie around
    // midnight on both sides of the 7th, and add zone offsets, a blank in place of the T, another
    // company and another month.
    const struct {
        const char* stored;
        double montant;
        int64_t company;
    } rows[] = {{"2025-03-06T23:59:59.000", 1, 1},      {"2025-03-07T00:00:00.000", 2, 1},
                {"2025-03-07T23:59:59.500", 4, 1},      {"2025-03-08T00:00:00.000", 8, 1},
                {"2025-03-06T23:30:00-01:00", 16, 1},   {"2025-03-07T00:30:00+01:00", 32, 1},
                {"2025-03-08T00:30:00+01:00", 64, 1},   {"2025-03-07 12:00:00", 128, 1},
                {"2025-03-07T10:00:00.000", 256, 2},    {"2025-02-07T10:00:00.000", 512, 1}};
    for (const auto& r : rows)
        sqlite::exec(db(), "INSERT INTO depenses (numero_bon, motif, categorie, montant, devise, date_depense, created_by, "
                           "company_id, is_synced) VALUES (hex(randomblob(8)), 'Craies', 'Fournitures', ?, 'FC', ?, 7, ?, 1)",
                     {r.montant, r.stored, r.company});
    // Both sources pass through the report's own filter, so a difference between the two lists can
    // come from the read alone.
    const auto kept = [](std::vector<Depense> depenses, const QDate& from, const QDate& to) {
        Rapport r;
        retenirPeriode(r, {}, {}, std::move(depenses), from, to);
        std::vector<double> out;
        for (const Depense& d : r.depenses) out.push_back(d.montant);
        return out;
    };
    for (const auto& [from, to] : {std::pair{QDate(2025, 3, 7), QDate(2025, 3, 7)}, std::pair{QDate(2025, 3, 1), QDate(2025, 3, 6)},
                                   std::pair{QDate(2025, 3, 8), QDate(2025, 3, 31)}}) {
        SCOPED_TRACE(from.toString(Qt::ISODate).toStdString());
        // The narrow read may bring more than the days asked, since retenirPeriode filters after
        // it, but it must not miss a row that the whole list would have kept.
        const std::vector<double> narrow = kept(depensesAutourDe(service, 1, from, to), from, to);
        EXPECT_EQ(narrow, kept(DepensesStore(service).getAllDepenses(1), from, to));
        // Without this check, two empty lists would pass as equal.
        EXPECT_FALSE(narrow.empty());
    }
    std::vector<double> day = kept(depensesAutourDe(service, 1, QDate(2025, 3, 7), QDate(2025, 3, 7)), QDate(2025, 3, 7),
                                   QDate(2025, 3, 7));
    std::sort(day.begin(), day.end());
    // An offset moves a date onto its UTC day. 23:30 on the 6th at -01:00 is 00:30 on the 7th, so
    // 16 stays; 00:30 on the 7th at +01:00 is 23:30 on the 6th, so 32 goes. Midnight opening the
    // 8th and the other company's 256 are out as well.
    EXPECT_EQ(day, (std::vector<double>{2, 4, 16, 64, 128}));
}

} // namespace
} // namespace kesoru::test

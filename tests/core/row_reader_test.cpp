/*
 * Checks that rows read straight from an SQLite statement by sqlite::readRecords give the same
 * records as rows first turned into JSON maps and passed to fromMap. A typed fixture builds, for
 * each record type, a table from the keys its row table reads and a blank row to vary; the tests
 * put edge values into that row and compare the two readings through Outcome, which holds either
 * the record shown as JSON or the key and reason of the refusal. Plain tests after it run longer
 * lists of texts, dates and mere row counts, where what was read from earlier rows could leak into
 * later ones. A fixed clock keeps readings that fall back on the current time equal.
 */
#include "core/conversion_error.h"
#include "core/fields.h"
#include "core/sqlite_helpers.h"
#include "models/analyse_labo.h"
#include "models/category.h"
#include "models/client.h"
#include "models/coiffeur.h"
#include "models/commande.h"
#include "models/compte_comptable.h"
#include "models/consultation.h"
#include "models/contrat_location.h"
#include "models/delivery.h"
#include "models/depense.h"
#include "models/echange_contrevaleur.h"
#include "models/ecriture_journal.h"
#include "models/employe.h"
#include "models/examen_imagerie.h"
#include "models/facture_ligne.h"
#include "models/facture_paiement.h"
#include "models/facture_patient.h"
#include "models/fiche_consultation.h"
#include "models/hopital_chambre.h"
#include "models/hopital_lit.h"
#include "models/hopital_personnel.h"
#include "models/hopital_service.h"
#include "models/hospitalisation.h"
#include "models/locataire.h"
#include "models/location_categorie.h"
#include "models/location_materiel.h"
#include "models/location_payment.h"
#include "models/location_reservation.h"
#include "models/location_retour.h"
#include "models/location_salle.h"
#include "models/paiement_loyer.h"
#include "models/patient.h"
#include "models/pending_school_payment.h"
#include "models/pending_tax_payment.h"
#include "models/pending_tax_reversement.h"
#include "models/pending_tax_tarif.h"
#include "models/pointage.h"
#include "models/product.h"
#include "models/production_mouvement.h"
#include "models/production_recette.h"
#include "models/reservation.h"
#include "models/restaurant_order.h"
#include "models/restaurant_table.h"
#include "models/retrait_bon.h"
#include "models/room.h"
#include "models/room_category.h"
#include "models/room_price.h"
#include "models/salon_paiement_coiffeur.h"
#include "models/salon_service_realise.h"
#include "models/school_class.h"
#include "models/school_fee.h"
#include "models/school_option.h"
#include "models/school_parent.h"
#include "models/school_payment_line.h"
#include "models/school_section.h"
#include "models/school_year.h"
#include "models/serveur.h"
#include "models/service_coiffure.h"
#include "models/student.h"
#include "models/student_enrollment.h"
#include "models/student_fee_due.h"
#include "models/student_parent.h"
#include "models/subject.h"
#include "models/succursale.h"
#include "models/table_coiffeur.h"
#include "models/tax_contribuable.h"
#include "models/tax_payment_line.h"
#include "models/tax_reversement.h"
#include "models/tax_tarif.h"
#include "models/tax_type.h"
#include "models/teacher.h"
#include "models/vente.h"
#include "support/fixed_clock.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

using namespace kesoru;

namespace {

// The values a column can hold that readings treat apart.
const Json& edgeValues() {
    // 9007199254740993 is 2^53 + 1, which a double can't hold: a reading that passed through one
    // would give ...992. 2.0 is a whole number kept as a real, so it tells readings that look at
    // the stored kind from those that look at the amount. Order matters too, since SetUp takes the
    // first value here that a key accepts, beginning with null and the empty text.
    static const Json values = Json::array({
        nullptr, "", "texte é", int64_t(9007199254740993), int64_t(-1), 0, 1, 1234567.891, 2.0,
        "2024-02-29T13:45:07", "2024-02-29T13:45:07.123", "2024-02-29T13:45:07.123456", "2024-02-29",
    });
    // Kept in a function's static, so the array is built once, on first use, and the reference
    // stays valid for the loops that walk it.
    return values;
}

// What a record shows of itself: its row map, else its server form, else what its table writes
// (records read from a row but never written to one).
template <class R>
Json shown(const R& r) {
    // The requires tests depend on R, so a missing member picks the next branch instead of failing
    // to compile. Records are compared by this JSON, so a field that the chosen form leaves out
    // takes no part in any comparison made with it.
    if constexpr (requires { r.toMap(); }) return r.toMap();
    else if constexpr (requires { r.toJson(); }) return r.toJson();
    else return R::rowTable().write(r);
}

// Holds one of two states: a row with both error texts empty, or no row and the texts of the
// ConversionError. Comparing the three fields therefore covers success and refusal alike.
struct Outcome {
    std::optional<Json> row;    // the record read, written back
    std::string errorKey, errorReason;
};

// R can't be deduced from a lambda through std::function, so callers name it, as in
// outcome<R>(...).
template <class R>
Outcome outcome(const std::function<R()>& read) {
    // Only a ConversionError counts as a result to compare. Another exception, such as the
    // out_of_range of at(0) on an empty list, leaves this function and fails the test. shown runs
    // inside the try as well, so a conversion refused while writing the record back is caught in
    // the same way.
    try {
        return {shown(read()), {}, {}};
    } catch (const ConversionError& e) {
        return {std::nullopt, e.key(), e.reason()};
    }
}

// One table whose columns take a record's written keys, declared without types so each value
// keeps its kind; rows are read back by the statement reader and, for comparison, as row maps.
template <class R>
class RowReaderTest : public ::testing::Test {
protected:
    // Settles the blank row before creating the table, because the table's columns are the keys of
    // that row.
    void SetUp() override {
        // Every key the reading looks at, with the value the blank record shows for it.
        const Json blank = shown(R{});
        _blank = Json::object();
        // Keys come from what the reading asks for, not from what the record writes. A key that is
        // read but not shown, such as a column filled by a query, still gets an entry, set to
        // null.
        for (const std::string& key : R::rowTable().readKeys()) {
            const auto it = blank.find(key);
            _blank[key] = it == blank.end() ? Json(nullptr) : *it;
        }
        // A key the blank cannot give (a required one it shows as null) takes the first edge
        // value its reading accepts, so the row as a whole reads.
        for (size_t tries = 0; tries < _blank.size(); ++tries) {
            // Each pass tries the whole row and repairs the one key the error names, so as many
            // passes as there are keys are enough. With two required keys a and b, the first pass
            // settles a when the refusal moves on to b, and the second pass settles b.
            std::string refused;
            try {
                (void)R::fromMap(_blank);
                break;
            } catch (const ConversionError& e) {
                refused = e.key();
            }
            // A refusal that names a key outside the row can't be cured by changing a value of the
            // row, so the search stops.
            if (!_blank.contains(refused)) break;
            for (const Json& value : edgeValues()) {
                // The value is written before it is tried and stays in place when the try
                // succeeds. The inner loop ends when the whole row reads or when the refusal names
                // another key, which shows that this one is now accepted.
                _blank[refused] = value;
                try {
                    (void)R::fromMap(_blank);
                    break;
                } catch (const ConversionError& e) {
                    if (e.key() != refused) break;
                }
            }
        }
        // Names are quoted so that a key that is also an SQL keyword can serve as a column. The
        // keys id and name give the list "id", "name". With no declared type SQLite applies no
        // conversion on storing, so the text "1" and the number 1 stay apart.
        std::string cols;
        for (auto it = _blank.begin(); it != _blank.end(); ++it) cols += (cols.empty() ? "\"" : ", \"") + it.key() + "\"";
        _db.exec("CREATE TABLE t (" + cols + ")");
    }

    // Empties the table first, so it holds exactly the row under test and both readings can take
    // the first row as theirs.
    void store(const Json& row) {
        _db.exec("DELETE FROM t");
        sqlite::insertRow(_db, "t", row);
    }
    // Reads the stored row through readRecords. The count is checked with EXPECT because ASSERT
    // returns without a value, which a lambda returning a record can't do; at(0) then throws on an
    // empty list instead of reading past its end.
    Outcome throughReader() {
        return outcome<R>([this] {
            sqlite::Prepared stmt(_db, "SELECT * FROM t");
            auto records = sqlite::readRecords<R>(stmt);
            EXPECT_EQ(records.size(), 1u);
            return records.at(0);
        });
    }
    // The reference side of the comparison: the same stored row is fetched as a JSON map and given
    // to fromMap. It reads from the table, not from the JSON passed to store, so both sides see
    // what SQLite kept.
    Outcome throughMap() {
        return outcome<R>([this] { return R::fromMap(sqlite::query(_db, "SELECT * FROM t").at(0)); });
    }

    // A missing or malformed creation time may read as now, and the two readings happen at
    // different moments. Holding the time still for the fixture's whole life, SetUp included,
    // keeps such records equal.
    test::FixedClock _clock{DateTime::local(2025, 3, 7, 10, 0, 0)};
    // Lives in memory and belongs to one fixture object. GoogleTest builds a new fixture for each
    // test, so no rows pass from one test to another.
    SQLite::Database _db{":memory:", SQLite::OPEN_READWRITE};
    // One entry for each key the record reads, settled by SetUp. Tests walk it while changing a
    // copy, so a change made for one key doesn't stay for the next.
    Json _blank;
};

// GoogleTest calls GetName for each type in the list and puts the result in the suite's name, as
// in RowReaderTest/Vente. Without it the types would appear as bare numbers, and a failure would
// not say which record it concerns.
struct RecordName {
    template <class T>
    static std::string GetName(int) {
        if constexpr (std::is_same_v<T, AnalyseLabo>) return "AnalyseLabo";
        if constexpr (std::is_same_v<T, Category>) return "Category";
        if constexpr (std::is_same_v<T, Client>) return "Client";
        if constexpr (std::is_same_v<T, Coiffeur>) return "Coiffeur";
        if constexpr (std::is_same_v<T, CommandeDetail>) return "CommandeDetail";
        if constexpr (std::is_same_v<T, Commande>) return "Commande";
        if constexpr (std::is_same_v<T, CompteComptable>) return "CompteComptable";
        if constexpr (std::is_same_v<T, Consultation>) return "Consultation";
        if constexpr (std::is_same_v<T, ContratLocation>) return "ContratLocation";
        if constexpr (std::is_same_v<T, DeliveryItem>) return "DeliveryItem";
        if constexpr (std::is_same_v<T, Delivery>) return "Delivery";
        if constexpr (std::is_same_v<T, Depense>) return "Depense";
        if constexpr (std::is_same_v<T, EchangeContrevaleur>) return "EchangeContrevaleur";
        if constexpr (std::is_same_v<T, EcritureJournal>) return "EcritureJournal";
        if constexpr (std::is_same_v<T, Employe>) return "Employe";
        if constexpr (std::is_same_v<T, ExamenImagerie>) return "ExamenImagerie";
        if constexpr (std::is_same_v<T, FactureLigne>) return "FactureLigne";
        if constexpr (std::is_same_v<T, FacturePaiement>) return "FacturePaiement";
        if constexpr (std::is_same_v<T, FacturePatient>) return "FacturePatient";
        if constexpr (std::is_same_v<T, FicheConsultation>) return "FicheConsultation";
        if constexpr (std::is_same_v<T, HopitalChambre>) return "HopitalChambre";
        if constexpr (std::is_same_v<T, HopitalLit>) return "HopitalLit";
        if constexpr (std::is_same_v<T, HopitalPersonnel>) return "HopitalPersonnel";
        if constexpr (std::is_same_v<T, HopitalService>) return "HopitalService";
        if constexpr (std::is_same_v<T, Hospitalisation>) return "Hospitalisation";
        if constexpr (std::is_same_v<T, Locataire>) return "Locataire";
        if constexpr (std::is_same_v<T, LocationCategorie>) return "LocationCategorie";
        if constexpr (std::is_same_v<T, LocationMateriel>) return "LocationMateriel";
        if constexpr (std::is_same_v<T, LocationPayment>) return "LocationPayment";
        if constexpr (std::is_same_v<T, LocationReservation>) return "LocationReservation";
        if constexpr (std::is_same_v<T, LocationRetour>) return "LocationRetour";
        if constexpr (std::is_same_v<T, LocationSalle>) return "LocationSalle";
        if constexpr (std::is_same_v<T, PaiementLoyer>) return "PaiementLoyer";
        if constexpr (std::is_same_v<T, Patient>) return "Patient";
        if constexpr (std::is_same_v<T, PendingSchoolPayment>) return "PendingSchoolPayment";
        if constexpr (std::is_same_v<T, PendingTaxPayment>) return "PendingTaxPayment";
        if constexpr (std::is_same_v<T, PendingTaxReversement>) return "PendingTaxReversement";
        if constexpr (std::is_same_v<T, PendingTaxTarif>) return "PendingTaxTarif";
        if constexpr (std::is_same_v<T, Pointage>) return "Pointage";
        if constexpr (std::is_same_v<T, Product>) return "Product";
        if constexpr (std::is_same_v<T, ProductionMouvement>) return "ProductionMouvement";
        if constexpr (std::is_same_v<T, RecetteIngredient>) return "RecetteIngredient";
        if constexpr (std::is_same_v<T, ProductionRecette>) return "ProductionRecette";
        if constexpr (std::is_same_v<T, Reservation>) return "Reservation";
        if constexpr (std::is_same_v<T, RestaurantOrderItem>) return "RestaurantOrderItem";
        if constexpr (std::is_same_v<T, RestaurantOrder>) return "RestaurantOrder";
        if constexpr (std::is_same_v<T, RestaurantTable>) return "RestaurantTable";
        if constexpr (std::is_same_v<T, RetraitBonItem>) return "RetraitBonItem";
        if constexpr (std::is_same_v<T, RetraitBon>) return "RetraitBon";
        if constexpr (std::is_same_v<T, Room>) return "Room";
        if constexpr (std::is_same_v<T, RoomCategory>) return "RoomCategory";
        if constexpr (std::is_same_v<T, RoomPrice>) return "RoomPrice";
        if constexpr (std::is_same_v<T, SalonPaiementCoiffeur>) return "SalonPaiementCoiffeur";
        if constexpr (std::is_same_v<T, SalonServiceRealise>) return "SalonServiceRealise";
        if constexpr (std::is_same_v<T, SchoolClass>) return "SchoolClass";
        if constexpr (std::is_same_v<T, SchoolFee>) return "SchoolFee";
        if constexpr (std::is_same_v<T, SchoolOption>) return "SchoolOption";
        if constexpr (std::is_same_v<T, SchoolParent>) return "SchoolParent";
        if constexpr (std::is_same_v<T, SchoolPaymentLine>) return "SchoolPaymentLine";
        if constexpr (std::is_same_v<T, SchoolSection>) return "SchoolSection";
        if constexpr (std::is_same_v<T, SchoolYear>) return "SchoolYear";
        if constexpr (std::is_same_v<T, Serveur>) return "Serveur";
        if constexpr (std::is_same_v<T, ServiceCoiffure>) return "ServiceCoiffure";
        if constexpr (std::is_same_v<T, Student>) return "Student";
        if constexpr (std::is_same_v<T, StudentEnrollment>) return "StudentEnrollment";
        if constexpr (std::is_same_v<T, StudentFeeDue>) return "StudentFeeDue";
        if constexpr (std::is_same_v<T, StudentParent>) return "StudentParent";
        if constexpr (std::is_same_v<T, Subject>) return "Subject";
        if constexpr (std::is_same_v<T, Succursale>) return "Succursale";
        if constexpr (std::is_same_v<T, TableCoiffeur>) return "TableCoiffeur";
        if constexpr (std::is_same_v<T, TaxContribuable>) return "TaxContribuable";
        if constexpr (std::is_same_v<T, TaxPaymentLine>) return "TaxPaymentLine";
        if constexpr (std::is_same_v<T, TaxReversement>) return "TaxReversement";
        if constexpr (std::is_same_v<T, TaxTarif>) return "TaxTarif";
        if constexpr (std::is_same_v<T, TaxType>) return "TaxType";
        if constexpr (std::is_same_v<T, Teacher>) return "Teacher";
        if constexpr (std::is_same_v<T, VenteDetail>) return "VenteDetail";
        if constexpr (std::is_same_v<T, Vente>) return "Vente";
        // Reached by a type that has no line above. A type added to the list without its own line
        // would run under this general name.
        return "Record";
    }
};

using Records = ::testing::Types<
    AnalyseLabo,
    Category,
    Client,
    Coiffeur,
    CommandeDetail,
    Commande,
    CompteComptable,
    Consultation,
    ContratLocation,
    DeliveryItem,
    Delivery,
    Depense,
    EchangeContrevaleur,
    EcritureJournal,
    Employe,
    ExamenImagerie,
    FactureLigne,
    FacturePaiement,
    FacturePatient,
    FicheConsultation,
    HopitalChambre,
    HopitalLit,
    HopitalPersonnel,
    HopitalService,
    Hospitalisation,
    Locataire,
    LocationCategorie,
    LocationMateriel,
    LocationPayment,
    LocationReservation,
    LocationRetour,
    LocationSalle,
    PaiementLoyer,
    Patient,
    PendingSchoolPayment,
    PendingTaxPayment,
    PendingTaxReversement,
    PendingTaxTarif,
    Pointage,
    Product,
    ProductionMouvement,
    RecetteIngredient,
    ProductionRecette,
    Reservation,
    RestaurantOrderItem,
    RestaurantOrder,
    RestaurantTable,
    RetraitBonItem,
    RetraitBon,
    Room,
    RoomCategory,
    RoomPrice,
    SalonPaiementCoiffeur,
    SalonServiceRealise,
    SchoolClass,
    SchoolFee,
    SchoolOption,
    SchoolParent,
    SchoolPaymentLine,
    SchoolSection,
    SchoolYear,
    Serveur,
    ServiceCoiffure,
    Student,
    StudentEnrollment,
    StudentFeeDue,
    StudentParent,
    Subject,
    Succursale,
    TableCoiffeur,
    TaxContribuable,
    TaxPaymentLine,
    TaxReversement,
    TaxTarif,
    TaxType,
    Teacher,
    VenteDetail,
    Vente>;
// Has to come before the TYPED_TEST bodies, which are then built once for each type in Records. A
// new record joins these tests through its include, a line in RecordName and an entry in the list.
TYPED_TEST_SUITE(RowReaderTest, Records, RecordName);

} // namespace

// Every key the record reads, given each edge value in turn: the statement reader reads what
// fromMap reads from the same stored row, fails where it fails with the same key and reason, and
// a row written by toMap reads back as the same record.
TYPED_TEST(RowReaderTest, ReadsWhatFromMapReads) {
    using R = TypeParam;
    // Two refusals compare as equal, so a record whose rows were all refused would pass each
    // comparison without one having been read. The count, checked at the end, rules that out.
    int accepted = 0;
    for (auto it = this->_blank.begin(); it != this->_blank.end(); ++it) {
        for (const Json& value : edgeValues()) {
            // Starts again from the blank row, so just one key differs from it at a time and a
            // failure points to that key. With 13 edge values, a record of 5 keys goes through 65
            // rows.
            Json row = this->_blank;
            row[it.key()] = value;
            SCOPED_TRACE(it.key() + " = " + value.dump());
            this->store(row);
            // Both readings must come before the next store, which replaces the row they share.
            const Outcome byMap = this->throughMap();
            const Outcome byReader = this->throughReader();
            EXPECT_EQ(byReader.row, byMap.row);
            EXPECT_EQ(byReader.errorKey, byMap.errorKey);
            EXPECT_EQ(byReader.errorReason, byMap.errorReason);
            // A refused row gives no record to write back, so the comparison of key and reason
            // above is all there is to check.
            if (!byMap.row) continue;
            ++accepted;
            // Records without toMap have no row form of their own to store again, so they stop
            // here, after being counted as accepted.
            if constexpr (!requires(const R& r) { r.toMap(); }) continue;
            // The record as read, written and read again, is itself.
            this->store(*byMap.row);
            // Compared with the first record, not with the raw row, since reading may already have
            // put a value into another form. What is asked is that a second trip changes nothing
            // more.
            EXPECT_EQ(this->throughReader().row, byMap.row);
        }
    }
    EXPECT_GT(accepted, 0);
}

// Many rows through one statement, each key taking every edge value in turn, so that a column
// changes kind (and null-ness) from one row to the next: each record reads as fromMap reads its
// own row, whatever the rows before it held.
TYPED_TEST(RowReaderTest, EachRowOfOneStatementReadsByItsOwnValues) {
    using R = TypeParam;
    this->_db.exec("DELETE FROM t");
    {
        // Groups the inserts into one transaction instead of letting each commit on its own.
        SQLite::Transaction tx(this->_db);
        // Values are the outer loop and keys the inner one, so neighbouring rows differ in
        // different columns. For keys a and b and values null and "", the rows change a to null, b
        // to null, a to "", then b to "": column a goes from null to its blank value, to "", and
        // back to its blank value.
        for (const Json& value : edgeValues()) {
            for (auto it = this->_blank.begin(); it != this->_blank.end(); ++it) {
                Json row = this->_blank;
                row[it.key()] = value;
                sqlite::insertRow(this->_db, "t", row);
            }
        }
        // Needed for the rows to stay: a transaction destroyed without commit is rolled back,
        // which would leave the table empty.
        tx.commit();
    }
    // A row fromMap refuses would fail the whole list: those are left out.
    for (const Json& row : sqlite::query(this->_db, "SELECT rowid AS stored_at, * FROM t"))
        if (!outcome<R>([&] { return R::fromMap(row); }).row)
            sqlite::exec(this->_db, "DELETE FROM t WHERE rowid = ?", {row["stored_at"]});
    // Built from the rows that remain, one fromMap at a time, so nothing read from one row can
    // affect another. Deletions leave gaps in rowid, so the two lists are matched by position;
    // both queries order by rowid for that reason.
    std::vector<Json> expected;
    for (const Json& row : sqlite::query(this->_db, "SELECT * FROM t ORDER BY rowid")) expected.push_back(shown(R::fromMap(row)));
    ASSERT_FALSE(expected.empty());

    sqlite::Prepared stmt(this->_db, "SELECT * FROM t ORDER BY rowid");
    // A single statement and a single call read the whole list, so anything the reader keeps
    // between rows is put to the test here.
    const std::vector<R> read = sqlite::readRecords<R>(stmt);
    // Stops the test on a difference in length, because the loop below indexes expected by the
    // positions of read.
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(shown(read[i]), expected[i]) << "row " << i;
}

// A statement that hands out only some columns: the others read as absent, as from a row map
// that lacks them.
TYPED_TEST(RowReaderTest, ColumnsNotSelectedReadAsAbsent) {
    using R = TypeParam;
    const auto keys = R::rowTable().readKeys();
    // The first key of the blank row is used below, and there is one only if the record reads at
    // least one key.
    ASSERT_FALSE(keys.empty());
    this->store(this->_blank);
    const std::string first = "\"" + this->_blank.begin().key() + "\"";
    sqlite::Prepared stmt(this->_db, "SELECT " + first + " FROM t");
    const Outcome byReader = outcome<R>([&] { return sqlite::readRecords<R>(stmt).at(0); });
    const Outcome byMap =
        outcome<R>([&] { return R::fromMap(sqlite::query(this->_db, "SELECT " + first + " FROM t").at(0)); });
    // A record that needs one of the columns left out is refused by both readings. The rows are
    // then both empty and compare equal, and the key shows that the same column was missed.
    EXPECT_EQ(byReader.row, byMap.row);
    EXPECT_EQ(byReader.errorKey, byMap.errorKey);
}

namespace {

// Texts as a long read meets them: a column of few values, one whose values never repeat, and
// one that repeats only after many different values. Each row reads its own text, whichever way
// its column's strings are shared.
TEST(RowReaderTexts, EachRowReadsItsOwnText) {
    // For n = 4 this gives Crème 0 to Crème 3, then Crème 0, Thé, Crème 0, Thé. The second half
    // mixes a text seen at the very start with one that first appears after all the distinct ones.
    const auto distinctThenRepeated = [](int n) {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back("Crème " + std::to_string(i));
        for (int i = 0; i < n; ++i) v.push_back(i % 2 ? "Thé" : "Crème 0");
        return v;
    };
    // Each case repeats its texts in a different pattern. In the second, five texts go round twice
    // and then a and e return, so a reader that remembers fewer than five has to drop one and meet
    // it again.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"few values", {"CDF", "USD", "CDF", "EUR", "USD", "CDF", "FC", "ZAR", "CDF", "USD"}},
        {"five values over four kept", {"a", "b", "c", "d", "e", "a", "b", "c", "d", "e", "a", "e"}},
        {"never repeated", [] {
             std::vector<std::string> v;
             for (int i = 0; i < 200; ++i) v.push_back("VNT" + std::to_string(100000 + i));
             return v;
         }()},
        {"repeated after many", distinctThenRepeated(100)},
    };
    for (const auto& [name, texts] : cases) {
        SCOPED_TRACE(name);
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
        for (const std::string& text : texts) sqlite::insertRow(db, "t", Json{{"name", text}});
        // SQLite numbers the ids in the order of insertion, so ordering by id makes record i the
        // one stored from texts[i]. The other columns of Category aren't selected and read as
        // absent.
        sqlite::Prepared stmt(db, "SELECT id, name FROM t ORDER BY id");
        const std::vector<Category> read = sqlite::readRecords<Category>(stmt);
        ASSERT_EQ(read.size(), texts.size());
        // Compared with the text that was inserted, not with a second reading, so an error common
        // to both ways of reading would show as well.
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(read[i].name.toStdString(), texts[i]) << "row " << i;
    }
}

// Dates as a long read meets them: rows written in one go share their time, others never repeat
// it, and malformed texts sit between good ones. Each row reads its own date as its row map does
// (a malformed creation time reads as now), whichever texts the rows before it held.
TEST(RowReaderDates, EachRowReadsItsOwnDate) {
    // Not used by name below, but it has to outlive both readings: a malformed creation time reads
    // as now, and the two would otherwise differ by the time between them.
    const test::FixedClock clock{DateTime::local(2025, 3, 7, 10, 0, 0)};
    const auto distinct = [](int n, int from = 0) {
        std::vector<std::string> v;
        // Steps of 61 seconds change the minute and the second together: 00:00:00, 00:01:01,
        // 00:02:02. Two hundred of them end at 03:22:19, so the day stays the same and only the
        // time tells the rows apart.
        for (int i = from; i < from + n; ++i) v.push_back(DateTime::local(2024, 1, 1).addSeconds(i * 61).toIsoString());
        return v;
    };
    const auto distinctThenRepeated = [&](int n) {
        std::vector<std::string> v = distinct(n);
        // The repeats cycle through the first three dates, which come back only after all n
        // distinct ones have gone by.
        for (int i = 0; i < n; ++i) v.push_back(v[size_t(i % 3)]);
        return v;
    };
    // 2024-02-30 has the shape of a date but names no day, unlike texte or the empty text, which
    // lack the shape. Good dates return after bad ones, so a result carried over from the row
    // before would be noticed.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"one time for every row", std::vector<std::string>(50, "2024-02-29 13:45:07")},
        {"never repeated", distinct(200)},
        {"repeated after many", distinctThenRepeated(100)},
        {"malformed between equal ones",
         {"2024-02-29T13:45:07", "2024-02-29T13:45:07", "2024-02-30T00:00:00", "2024-02-29T13:45:07", "texte",
          "texte", "2024-02-29T13:45:07Z", "2024-02-29T13:45:07", "", "2024-02-29T13:45:07.5"}},
    };
    for (const auto& [name, texts] : cases) {
        SCOPED_TRACE(name);
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, numero_echange TEXT, date_echange TEXT, "
                "nouveau_produit_id INTEGER, company_id INTEGER, created_at TEXT)");
        for (size_t i = 0; i < texts.size(); ++i) {
            // The exchange's own date repeats the creation time where that reads; else a fixed one.
            const bool valid = DateTime::parse(texts[i]).has_value();
            // The malformed texts go to created_at alone, so what a row shows about them comes
            // from that column. A text that parses is stored in both columns, and the same text is
            // then read twice within one row.
            sqlite::insertRow(db, "t",
                              Json{{"numero_echange", "ECH" + std::to_string(i)},
                                   {"date_echange", valid ? texts[i] : std::string("2024-01-01T08:00:00")},
                                   {"nouveau_produit_id", 1}, {"company_id", 1}, {"created_at", texts[i]}});
        }
        sqlite::Prepared stmt(db, "SELECT * FROM t ORDER BY id");
        const std::vector<EchangeContrevaleur> read = sqlite::readRecords<EchangeContrevaleur>(stmt);
        // Fetched in the same order as the records, so rows[i] and read[i] come from the same
        // stored row.
        const std::vector<Json> rows = sqlite::query(db, "SELECT * FROM t ORDER BY id");
        ASSERT_EQ(read.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(read[i].toMap(), EchangeContrevaleur::fromMap(rows[i]).toMap()) << "row " << i << ": " << texts[i];
    }
}

// A long list sized from a count that has gone stale (rows added or removed since the count):
// every row is still read once, in order, whatever size the reader was told.
TEST(RowReaderLists, LongListWhateverItsExpectedSize) {
    constexpr size_t kRows = 50000; // several megabytes of records
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, company_id INTEGER)");
    {
        SQLite::Transaction tx(db);
        // One prepared insert serves all the rows; reset makes it ready to be bound and run again
        // after each exec.
        SQLite::Statement insert(db, "INSERT INTO t (name, company_id) VALUES (?, 1)");
        for (size_t i = 0; i < kRows; ++i) {
            insert.bind(1, "Crème " + std::to_string(i));
            insert.exec();
            insert.reset();
        }
        tx.commit();
    }
    // The sizes stand for no count at all (0), a count far too low (25000), one row short (49999),
    // exact (50000) and twice too high (100000). The stored rows stay the same, so the result must
    // too.
    for (const size_t expected : {size_t(0), kRows / 2, kRows - 1, kRows, 2 * kRows}) {
        SCOPED_TRACE("expected " + std::to_string(expected));
        sqlite::Prepared stmt(db, "SELECT id, name, company_id FROM t ORDER BY id");
        // The row table is passed explicitly only because the expected size comes after it in the
        // arguments.
        const std::vector<Category> read = sqlite::readRecords<Category>(stmt, Category::rowTable(), expected);
        ASSERT_EQ(read.size(), kRows);
        for (size_t i = 0; i < kRows; ++i) {
            // Ids start at 1, hence i + 1. The check is a plain condition, and the loop stops at
            // the first wrong row, so a reader that goes astray early reports one failure per size
            // instead of thousands.
            if (read[i].id == int64_t(i + 1) && read[i].name.toStdString() == "Crème " + std::to_string(i) &&
                read[i].companyId == 1)
                continue;
            // The id is optional, so a row read without one is printed as -1.
            ADD_FAILURE() << "row " << i << " read as " << read[i].id.value_or(-1) << " " << read[i].name.toStdString();
            break;
        }
    }
}

} // namespace

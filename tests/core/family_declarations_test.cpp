// Each family's declaration against what its sync sends and looks for today: the push body's
// columns in the body's order, and the reconciler's natural key (its parts' server fields and
// kinds, in order: the key's text is kept with a row's lasting claims). Where the sync builds its
// body and key by hand this keeps the two from drifting apart; where it reads the declaration,
// it fixes what the declaration gives.

#include "core/record_declaration.h"
#include "models/analyse_labo.h"
#include "models/category.h"
#include "models/client.h"
#include "models/commande.h"
#include "models/compte_comptable.h"
#include "models/contrat_location.h"
#include "models/consultation.h"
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
#include "models/hopital_lit.h"
#include "models/hospitalisation.h"
#include "models/locataire.h"
#include "models/paiement_loyer.h"
#include "models/pending_school_payment.h"
#include "models/pending_tax_payment.h"
#include "models/pending_tax_reversement.h"
#include "models/pending_tax_tarif.h"
#include "models/pointage.h"
#include "models/production_mouvement.h"
#include "models/production_recette.h"
#include "models/product.h"
#include "models/retour_detail.h"
#include "models/retour_produit.h"
#include "models/reservation.h"
#include "models/room.h"
#include "models/room_category.h"
#include "models/room_price.h"
#include "models/stock_batch.h"
#include "models/stock_movement.h"
#include "models/vente.h"
#include "services/sync/families/catalogue_sync.h"
#include "services/sync/families/clients_sync.h"
#include "services/sync/families/commandes_sync.h"
#include "services/sync/families/comptes_sync.h"
#include "services/sync/families/deliveries_sync.h"
#include "services/sync/families/depenses_sync.h"
#include "services/sync/families/echanges_sync.h"
#include "services/sync/families/production_sync.h"
#include "services/sync/families/retours_sync.h"
#include "services/sync/families/staff_sync.h"
#include "services/sync/families/stock_sync.h"
#include "services/sync/families/ventes_sync.h"
#include "services/sync/reconciler.h"
#include "services/sync/sectors/hospital_billing_sync.h"
#include "services/sync/sectors/hospital_care_sync.h"
#include "services/sync/sectors/hospital_registry_sync.h"
#include "services/sync/sectors/hotel_sync.h"
#include "services/sync/sectors/lettings_sync.h"
#include "services/sync/sectors/school_fees_sync.h"
#include "services/sync/sectors/tax_sync.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace kesoru;
using namespace kesoru::fields;
using sync::CatalogueSync;
using sync::ClientsSync;
using sync::CommandesSync;
using sync::ComptesSync;
using sync::DeliveriesSync;
using sync::DepensesSync;
using sync::EchangesSync;
using sync::ProductionSync;
using sync::RetoursSync;
using sync::StaffSync;
using sync::StockSync;
using sync::VentesSync;
using sync::HospitalBillingSync;
using sync::HospitalCareSync;
using sync::HospitalRegistrySync;
using sync::HotelSync;
using sync::LettingsSync;
using sync::SchoolFeesSync;
using sync::Reconciler;
using sync::TaxSync;

namespace {

// A key's parts as a reconciler reads a record: the server's field, the kind, whether the key needs
// it, and the field read when the record lacks it.
using KeyParts = std::vector<std::tuple<std::string, Key, bool, std::string>>;

struct Declared {
    std::vector<std::string> pushed;
    std::vector<KeyParts> keys; // in the order they are tried
    bool pushedHaveMembers = true;
};

template <class R>
Declared declaredOf() {
    const RecordDeclaration<R>& d = R::declared();
    Declared out;
    out.pushed = d.pushed();
    for (int set : d.keySets()) {
        KeyParts& parts = out.keys.emplace_back();
        for (const auto& [c, use] : d.keyParts(set))
            parts.emplace_back(c->server ? c->server->key : c->name, use->kind, use->required, use->otherwise);
    }
    std::vector<std::string> members;
    for (const std::string& name : out.pushed)
        if (!d.find(name)->slot) members.push_back(name); // a slot's value is the family's
    try {
        d.valuesOf(R{}, members);
    } catch (const std::invalid_argument&) {
        out.pushedHaveMembers = false;
    }
    return out;
}

std::vector<KeyParts> partsOf(const Reconciler& r) {
    std::vector<KeyParts> out;
    for (const sync::NaturalKey& key : r.keys) {
        KeyParts& parts = out.emplace_back();
        // Who sends a row is no column of it.
        for (const sync::KeyPart& p : key.parts)
            if (!p.sender) parts.emplace_back(p.field, p.kind, p.required, p.otherwise);
    }
    return out;
}

struct FamilyCase {
    const char* name;
    std::function<Declared()> declared;
    // The columns the create's body sends from the row, in its order (links as the server's id,
    // the action and idempotency key left out).
    std::vector<std::string> body;
    // The reconciler, none for a record found by its parent's key, and which of the declared keys
    // it tries, in order (none said: all of them).
    std::function<const Reconciler&()> reconciler = {};
    std::vector<size_t> keys = {};
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

class FamilyDeclarationTest : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyDeclarationTest, PushedColumnsAndKeyAreWhatTheSyncUsesToday) {
    const FamilyCase& c = GetParam();
    const Declared d = c.declared();
    EXPECT_EQ(d.pushed, c.body);
    EXPECT_TRUE(d.pushedHaveMembers) << "a pushed column has no member to send";
    if (c.reconciler) {
        std::vector<KeyParts> tried;
        if (c.keys.empty()) tried = d.keys;
        for (size_t k : c.keys) tried.push_back(k < d.keys.size() ? d.keys[k] : KeyParts{});
        ASSERT_FALSE(tried.empty());
        for (const KeyParts& parts : tried) EXPECT_FALSE(parts.empty());
        EXPECT_EQ(partsOf(c.reconciler()), tried);
    } else {
        EXPECT_TRUE(d.keys.empty());
    }
}

const FamilyCase kFamilies[] = {
    // Hospital registry: a bed is numbered per room.
    {"HopitalLit", declaredOf<HopitalLit>, {"chambre_id", "numero"}, &HospitalRegistrySync::litReconciler},
    // Hospital care.
    {"FicheConsultation", declaredOf<FicheConsultation>,
     {"patient_id", "succursale_id", "montant", "devise", "mode_paiement", "date_achat"},
     &HospitalCareSync::ficheReconciler},
    {"Consultation", declaredOf<Consultation>,
     {"patient_id", "fiche_id", "medecin_id", "succursale_id", "motif", "observations", "poids", "taille", "tension",
      "temperature", "pouls", "diagnostic", "prescription", "examens_demandes", "traitement", "date_consultation",
      "date_suivi"},
     &HospitalCareSync::consultationReconciler},
    {"Hospitalisation", declaredOf<Hospitalisation>,
     {"patient_id", "service_id", "chambre_id", "lit_id", "medecin_id", "succursale_id", "motif", "date_entree"},
     &HospitalCareSync::hospitalisationReconciler},
    {"AnalyseLabo", declaredOf<AnalyseLabo>,
     {"patient_id", "medecin_id", "succursale_id", "type_analyse", "prix", "devise", "date_demande"},
     &HospitalCareSync::analyseReconciler},
    {"ExamenImagerie", declaredOf<ExamenImagerie>,
     {"patient_id", "medecin_id", "succursale_id", "type_examen", "prix", "devise", "date_demande"},
     &HospitalCareSync::examenReconciler},
    // Hospital billing: an invoice's lines go inside its body.
    {"FacturePatient", declaredOf<FacturePatient>,
     {"patient_id", "succursale_id", "devise", "montant_assurance", "assureur", "date_facture"},
     &HospitalBillingSync::factureReconciler},
    {"FactureLigne", declaredOf<FactureLigne>, {"type", "libelle", "montant"}, &HospitalBillingSync::ligneReconciler},
    {"FacturePaiement", declaredOf<FacturePaiement>,
     {"facture_id", "succursale_id", "montant", "mode_paiement", "date_paiement"},
     &HospitalBillingSync::paiementReconciler},
    // Tax collection: queues, each row sent once. A payment goes in the branch the row names; the
    // statement's agent goes as "agent_id", its branch is the current one.
    {"PendingTaxPayment", declaredOf<PendingTaxPayment>,
     {"succursale_id", "tax_type_id", "nom", "champ_extra_valeur", "montant", "devise", "mode_paiement"},
     &TaxSync::paymentsReconciler},
    {"PendingTaxTarif", declaredOf<PendingTaxTarif>, {"tax_type_id", "montant", "devise", "periodicite"},
     &TaxSync::tarifsReconciler},
    {"PendingTaxReversement", declaredOf<PendingTaxReversement>,
     {"agent_user_id", "date_debut", "date_fin", "devise", "montant_reverse", "note"}, &TaxSync::reversementsReconciler},
    // Hotel: a room goes with its prices; a reservation with its stay's length, worked out.
    {"RoomCategory", declaredOf<RoomCategory>, {"name", "description"}, &HotelSync::categoriesReconciler},
    {"Room", declaredOf<Room>, {"room_number", "category_id", "floor", "currency_id", "guarantee_amount", "guarantee_type"},
     &HotelSync::roomsReconciler},
    {"RoomPrice", declaredOf<RoomPrice>, {"price_type", "price", "currency_id"}},
    {"Reservation", declaredOf<Reservation>,
     {"client_id", "room_id", "payment_method", "amount_paid", "total_price", "guarantee_amount", "reservation_currency",
      "remise_montant", "notes"},
     &HotelSync::reservationsReconciler},
    // Lettings: a rent payment carries its own idempotency key.
    {"Locataire", declaredOf<Locataire>,
     {"nom", "prenom", "telephone", "email", "piece_identite", "num_piece", "adresse", "photo"},
     &LettingsSync::locatairesReconciler},
    {"ContratLocation", declaredOf<ContratLocation>,
     {"locataire_id", "room_id", "date_debut", "date_fin", "loyer_mensuel", "caution", "devise", "type_contrat",
      "conditions"},
     &LettingsSync::contratsReconciler},
    {"PaiementLoyer", declaredOf<PaiementLoyer>,
     {"contrat_id", "mois", "montant", "devise", "mode_paiement", "reference", "notes"}, &LettingsSync::paiementsReconciler},
    // School: a receipt's lines go as one body, its amounts summed by fee; the key is the pupil and
    // the receipt's total.
    {"PendingSchoolPayment", declaredOf<PendingSchoolPayment>, {"student_id", "succursale_id", "mode_paiement"},
     &SchoolFeesSync::receiptReconciler},
    // The catalogue: a category is known by its name; its company is the request's.
    {"Category", declaredOf<Category>, {"name", "description"}, &CatalogueSync::categoryReconciler},
    // A product by its barcode, else its name and price; its reals go as text, its category as ours.
    {"Product", declaredOf<Product>,
     {"name", "category_id", "price", "selling_price", "purchase_price", "wholesale_price", "emplacement", "stock",
      "min_stock_alert", "barcode", "nature", "tva_rate", "expiry_date", "company_id", "succursale_id", "description",
      "currency_id"},
     &CatalogueSync::productReconciler},
    // A client by its phone, else its names.
    {"Client", declaredOf<Client>, {"first_name", "last_name", "email", "phone", "id_card", "address", "company_id"},
     &ClientsSync::reconciler},
    // Sales: a sale's client and a line's product go as the server's ids; the lines go inside the
    // sale's body.
    {"Vente", declaredOf<Vente>,
     {"numero_vente", "client_id", "date_vente", "total_ht", "remise_type", "remise_value", "remise_montant",
      "total_apres_remise", "tva", "total_ttc", "payment_method", "payment_currency", "payment_status", "montant_paye",
      "monnaie", "montant_du", "statut", "notes", "created_by", "company_id", "benefice_total", "succursale_id",
      "fidelite_points_used", "fidelite_discount"},
     &VentesSync::reconciler},
    {"VenteDetail", declaredOf<VenteDetail>,
     {"id", "vente_id", "product_id", "quantity", "unit_price", "total_price", "purchase_price", "benefice",
      "unit_price_usd", "tva_amount", "tva_rate", "product_name"}},
    // Accounting: an account is known by its number; an entry's accounts go as the server's ids.
    {"CompteComptable", declaredOf<CompteComptable>, {"compte_numero", "compte_nom", "compte_type", "solde_initial"},
     &ComptesSync::compteReconciler},
    {"EcritureJournal", declaredOf<EcritureJournal>,
     {"numero_piece", "date_ecriture", "libelle", "compte_debit_id", "compte_credit_id", "montant"},
     &ComptesSync::ecritureReconciler},
    // Expenses: known by their voucher number, else their day, amount and reason; a row in doubt
    // only by the second.
    {"Depense", declaredOf<Depense>,
     {"motif", "categorie", "montant", "devise", "compte_tresorerie", "nature_sortie", "date_depense", "beneficiaire",
      "reference", "description"},
     &DepensesSync::reconciler, {1}},
    // Staff: an employee is known by its names; a punch's employee goes, and is compared, as the
    // server's id.
    {"Employe", declaredOf<Employe>,
     {"first_name", "last_name", "sexe", "telephone", "email", "adresse", "num_piece", "poste", "departement",
      "type_contrat", "date_embauche", "salaire_base", "devise_salaire", "periodicite", "statut", "notes"},
     &StaffSync::employeReconciler},
    {"Pointage", declaredOf<Pointage>, {"type", "methode", "date_pointage", "succursale_id"}, &StaffSync::pointageReconciler},
    // Production: a recipe is known by its name, its lines go in its body before its branch; a
    // run's recipe goes, and is compared, as the server's id.
    {"ProductionRecette", declaredOf<ProductionRecette>,
     {"nom", "produit_fini_id", "quantite_produite", "unite_produit", "ingredients", "succursale_id"},
     &ProductionSync::recetteReconciler},
    {"RecetteIngredient", declaredOf<RecetteIngredient>,
     {"produit_ingredient_id", "quantite_necessaire", "unite_affichage", "est_reference"}},
    {"ProductionMouvement", declaredOf<ProductionMouvement>,
     {"recette_id", "quantite_reference_saisie", "notes", "succursale_id"}, &ProductionSync::runReconciler},
    // Orders and deliveries: the lines go in the body, each product and the client as the server's
    // ids; the documents are found by the documents' one key (their number, else day, total, client).
    {"Commande", declaredOf<Commande>,
     {"client_id", "client_name", "client_phone", "produits", "remise_montant", "type_reglement", "payment_method",
      "devise", "statut_livraison", "notes", "montant_paye", "succursale_id"},
     &CommandesSync::reconciler},
    {"CommandeDetail", declaredOf<CommandeDetail>, {"produit_id", "quantite"}},
    {"Delivery", declaredOf<Delivery>, {"client_id", "client_name", "client_phone", "livreur_nom", "items"},
     &DeliveriesSync::reconciler},
    {"DeliveryItem", declaredOf<DeliveryItem>,
     {"product_id", "quantity", "item_type", "unit_price_original", "unit_price_fc", "currency_code"}},
    // Exchanges: known by their day, the new product as the server's id and their amounts.
    {"EchangeContrevaleur", declaredOf<EchangeContrevaleur>,
     {"type_client", "client_id", "externe_nom", "externe_telephone", "externe_boutique", "ancien_produit_nom",
      "ancien_produit_id", "ancien_produit_currency", "nouveau_produit_id", "quantite_ancien", "quantite_nouveau",
      "prix_ancien", "prix_nouveau", "payment_method", "montant_paye", "notes"},
     &EchangesSync::reconciler},
    // Stock movements go as forms: an arrival's prices and expiry or an exit's way out, each
    // product as the server's id; known by the product, the kind, the quantity and the day.
    {"StockMovement", declaredOf<StockMovement>,
     {"product_id", "quantity", "unit_price", "selling_price", "expiry_date", "method", "reason", "destination",
      "reference", "notes"},
     &StockSync::reconciler},
    // The server's lots are only read: nothing pushed, nothing looked for.
    {"StockBatch", declaredOf<StockBatch>, {}},
    // Returns go as forms, their lines handed in; known by the sale, the day and the products where
    // the server's record lists them, else by the sale and the day.
    {"RetourProduit", declaredOf<RetourProduit>,
     {"vente_id", "motif", "notes", "produits", "type_operation", "nouveau_produit_id", "nouvelle_quantite"},
     &RetoursSync::reconciler},
    // A return's line goes inside its body as its product's server id and its quantity.
    {"RetourDetail", declaredOf<RetourDetail>, {"produit_id", "quantite"}},
};

INSTANTIATE_TEST_SUITE_P(Families, FamilyDeclarationTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FamilyCase>& i) { return std::string(i.param.name); });

} // namespace

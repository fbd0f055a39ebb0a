/*
 * Reads the signed-in account from JSON and writes it back in three stages: the head columns, the
 * permission flags, then the tail columns. Both directions loop over the same flag list, so a
 * flag's key is spelled once. They differ in the tail, where the token and the full name are read
 * but not written. The access and name methods work from the loaded fields alone.
 */
#include "models/user.h"

#include "core/fields.h"

#include <iterator>

namespace kesoru {
using namespace fields;

namespace {

// Pairs a JSON key with the User member it fills, by pointer to member, so one loop can serve the
// whole list. A new flag needs a bool in User, an entry here and a higher count in the assertion
// below.
constexpr UserPermissionFlag kPermissionFlags[] = {
    {"can_manage_users", &User::canManageUsers},
    {"can_manage_products", &User::canManageProducts},
    {"can_manage_stock", &User::canManageStock},
    {"can_manage_sales", &User::canManageSales},
    {"can_view_reports", &User::canViewReports},
    {"see_daily_sales", &User::seeDailySales},
    {"manage_stock", &User::manageStock},
    {"add_products", &User::addProducts},
    {"see_sales_report", &User::seeSalesReport},
    {"allow_discount", &User::allowDiscount},
    {"allow_lower_price", &User::allowLowerPrice},
    {"allow_change_price", &User::allowChangePrice},
    {"show_stock_during_sale", &User::showStockDuringSale},
    {"allow_change_date", &User::allowChangeDate},
    {"allow_delete_sales", &User::allowDeleteSales},
    {"manage_locations", &User::manageLocations},
    {"enable_loyalty", &User::enableLoyalty},
    {"manage_suppliers", &User::manageSuppliers},
    {"enable_bulk_sale", &User::enableBulkSale},
    {"enable_crm", &User::enableCrm},
    {"allow_sale", &User::allowSale},
    {"delete_sale", &User::deleteSale},
    {"allow_return", &User::allowReturn},
    {"allow_contre_valeur", &User::allowContreValeur},
    {"allow_livraison", &User::allowLivraison},
    {"allow_commande", &User::allowCommande},
    {"allow_production", &User::allowProduction},
    {"manage_production_recettes", &User::manageProductionRecettes},
    {"manage_location_catalogue", &User::manageLocationCatalogue},
    {"allow_location_reservation", &User::allowLocationReservation},
    {"allow_location_retour", &User::allowLocationRetour},
    {"manage_coiffeurs", &User::manageCoiffeurs},
    {"manage_service_coiffure", &User::manageServiceCoiffure},
    {"allow_service_coiffure", &User::allowServiceCoiffure},
    {"view_revenu_coiffure", &User::viewRevenuCoiffure},
    {"pay_coiffeur_commission", &User::payCoiffeurCommission},
    {"allow_produit_retirer", &User::allowProduitRetirer},
    {"allow_sell_by_amount", &User::allowSellByAmount},
    {"manage_fidelite", &User::manageFidelite},
    {"manage_expense", &User::manageExpense},
    {"manage_hr", &User::manageHr},
    {"allow_employes", &User::allowEmployes},
    {"allow_presence", &User::allowPresence},
    {"pay_client_cumul", &User::payClientCumul},
    {"view_cash_report", &User::viewCashReport},
    {"add_edit_product", &User::addEditProduct},
    {"manage_stock_in_out", &User::manageStockInOut},
    {"transfer_stock", &User::transferStock},
    {"manage_room_reception", &User::manageRoomReception},
    {"manage_room_category", &User::manageRoomCategory},
    {"manage_room_booking", &User::manageRoomBooking},
    {"manage_rooms", &User::manageRooms},
    {"gestion_locataires", &User::gestionLocataires},
    {"manage_plan_comptable", &User::managePlanComptable},
    {"manage_kitchen", &User::manageKitchen},
    {"manage_clients", &User::manageClients},
    {"manage_ecole_bulletins", &User::manageEcoleBulletins},
    {"manage_ecole_frais", &User::manageEcoleFrais},
    {"manage_ecole_reception", &User::manageEcoleReception},
    {"manage_ecole_recouvrement", &User::manageEcoleRecouvrement},
    {"manage_ecole_eleves", &User::manageEcoleEleves},
    {"manage_hopital_patients", &User::manageHopitalPatients},
    {"manage_hopital_consultations", &User::manageHopitalConsultations},
    {"manage_hopital_hospitalisations", &User::manageHopitalHospitalisations},
    {"manage_hopital_facturation", &User::manageHopitalFacturation},
    {"manage_hopital_laboratoire", &User::manageHopitalLaboratoire},
    {"manage_hopital_imagerie", &User::manageHopitalImagerie},
    {"manage_tax_collection", &User::manageTaxCollection},
    {"manage_tax_config", &User::manageTaxConfig},
};
// Stops the build when an entry is added or dropped without a matching change here. It checks the
// count, not that a key sits beside the right member.
static_assert(std::size(kPermissionFlags) == 69);

// A list whose every element must be an integer; none when the key is missing.
struct IntegerList {
    // A missing key gives none, while an empty array gives a present but empty list; toJson keeps
    // the two apart as null and [].
    template <class M>
    M read(const Json* v) const {
        static_assert(isOptional<M>);
        if (!v) return std::nullopt;
        // The loop below relies on fail not returning, since iterating a JSON object would
        // otherwise walk its values as if they were ids.
        if (!v->is_array()) fail(std::string("liste attendue, reçu ") + kindName(*v));
        std::vector<int64_t> out;
        out.reserve(v->size());
        // A bad element is not skipped: [3, "x"] is refused as a whole rather than cut down to the
        // 3.
        for (const Json& e : *v) out.push_back(exact<int64_t>(e));
        return M(std::move(out));
    }
};
constexpr IntegerList integerList{};

// The keys before the permission flags.
const FieldTable<User>& headFields() {
    // The text defaults repeat User's own initialisers, such as "viewer" for access_level, so
    // change the two together. A missing created_at becomes the time of reading.
    static const FieldTable<User> table{
        col("id", &User::id, asIs),
        col("username", &User::username, withDefault("")),
        col("email", &User::email, withDefault("")),
        col("first_name", &User::firstName, asIs),
        col("last_name", &User::lastName, asIs),
        col("phone", &User::phone, asIs),
        col("gender", &User::gender, asIs),
        col("role", &User::role, withDefault("user")),
        col("access_level", &User::accessLevel, withDefault("viewer")),
        col("status", &User::status, withDefault("active")),
        col("company_id", &User::companyId, asIs),
        col("succursale_id", &User::succursaleId, asIs),
        col("created_at", &User::createdAt, nowWhenAbsent),
        col("last_login", &User::lastLogin, lenientDateTime),
        col("default_currency_id", &User::defaultCurrencyId, asIs),
        col("business_type", &User::businessType, withDefault("supermarket")),
    };
    return table;
}

// The keys after the permission flags.
const FieldTable<User>& tailFields() {
    // succursales_ids has two entries, one for each direction: the readOnly one parses the list
    // and the computed one writes it. Without the second, the branch ids would be lost when the
    // stored form is read back.
    static const FieldTable<User> table{
        // The session's token is kept once, as the session's: the user's copy is read, never stored.
        readOnly("api_token", &User::apiToken, asIs),
        readOnly("full_name", &User::fullName, asIs),
        readOnly("succursales_ids", &User::succursalesIds, integerList),
        computed<User>("succursales_ids", [](const User& u) { return u.succursalesIds ? Json(*u.succursalesIds) : Json(); }),
        col("has_all_succursales_access", &User::hasAllSuccursalesAccess, flagTrueWhen1),
    };
    return table;
}

} // namespace

// The span points at an array with static storage, so callers may keep it.
std::span<const UserPermissionFlag> userPermissionFlags() { return kPermissionFlags; }

User User::fromJson(const Json& map) {
    User u;
    headFields().read(map, u);
    // The flags sit outside the column tables, so lookup and rule are applied by hand here, with
    // the same flagTrueWhen1 that has_all_succursales_access uses.
    for (const UserPermissionFlag& f : kPermissionFlags) u.*f.member = flagTrueWhen1.read<bool>(lookup(map, f.key));
    tailFields().read(map, u);
    return u;
}

Json User::toJson() const {
    Json out = headFields().write(*this);
    for (const UserPermissionFlag& f : kPermissionFlags) out[std::string(f.key)] = valueOf(this->*f.member);
    Json tail = tailFields().write(*this);
    // The tail is written as a separate object, so its values are moved over key by key. On a
    // shared key the tail's value would replace the earlier one.
    for (auto it = tail.begin(); it != tail.end(); ++it) out[it.key()] = std::move(it.value());
    return out;
}

// These comparisons are exact and case-sensitive, so the default level "viewer" is neither an
// administrator nor a manager.
bool User::isSuperAdmin() const { return accessLevel == QLatin1String("super_admin"); }
bool User::isCompanyAdmin() const { return accessLevel == QLatin1String("company_admin"); }
bool User::isAdmin() const { return isSuperAdmin() || isCompanyAdmin(); }
bool User::isManager() const { return accessLevel == QLatin1String("manager"); }

QString User::fullNameUser() const {
    // Both parts must be present: a first name without a last name falls through to fullName, then
    // to username. As toJson leaves fullName out, an account that relied on it shows its username
    // once reloaded from the stored form.
    if (firstName && lastName) return *firstName + QLatin1Char(' ') + *lastName;
    if (fullName) return *fullName;
    return username;
}

// manageHr opens both presence and employees, while a narrower flag opens just its own:
// allowPresence alone grants presence and still refuses employees.
bool User::canAccessPresence() const { return manageHr || allowPresence; }
bool User::canAccessEmployes() const { return manageHr || allowEmployes; }
bool User::canPayClientCumul() const { return payClientCumul; }
bool User::canViewCashReport() const { return viewCashReport; }
bool User::canManageStockInOut() const { return manageStockInOut; }
bool User::canTransferStock() const { return transferStock; }
bool User::canManagePlanComptable() const { return managePlanComptable; }

} // namespace kesoru

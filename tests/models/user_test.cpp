/*
 * Checks how a user object is read from a login reply, stored and read back, and what its
 * permission and name methods answer. The table kFlags pairs each permission key with its member
 * and drives the flag tests, so keys, order and members are compared with one list. The stored
 * form leaves out the full name and the token, so a user read back differs from the original in
 * those two. Tests that rely on the time of reading fix the clock before they read.
 */
#include "models/user.h"

#include "support/fixed_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kesoru;

namespace {

// Pairs a JSON key with a pointer to member, so one loop can read any flag of any User by its
// table entry.
struct FlagKey {
    const char* key;
    bool User::*member;
};

// The permission flags as the user object spells them, in their order, with the member each must fill.
const FlagKey kFlags[] = {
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

// Keeps the order in which the object is iterated, so comparing the result with a list checks
// order as well as presence.
std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Takes its argument by value, so erasing the flags leaves the caller's object whole. The stored
// test still needs the full object afterwards.
Json withoutFlags(Json j) {
    for (const FlagKey& f : kFlags) j.erase(f.key);
    return j;
}

// Conversion errors pass through to the caller, so a test that expects a valid user fails if its
// text is refused.
User read(const char* text) { return User::fromJson(Json::parse(text)); }

// A login reply's user object with every member set.
constexpr const char* kLoginUser = R"({
    "id": 12, "username": "mkabila", "email": "marie@kesoru.cd", "first_name": "Marie", "last_name": "Kabila",
    "phone": "+243 81 000 0000", "gender": "F", "role": "cashier", "access_level": "manager", "status": "active",
    "company_id": 3, "succursale_id": 8, "created_at": "2024-05-01T14:03:07+02:00",
    "last_login": "2024-05-02 08:00:00.120045", "default_currency_id": 2, "business_type": "boulangerie",
    "allow_sale": 1, "manage_hr": 1.0, "manage_tax_config": 1, "can_manage_users": 0,
    "api_token": "tok-9f2", "full_name": "Marie K.", "succursales_ids": [3, 5], "has_all_succursales_access": 1
})";

} // namespace

// The full name and the user's copy of the session token are read, never stored: the stored
// session holds its token once.
TEST(User, StoredFormReadsBackEveryMemberButFullNameAndToken) {
    const User u = read(kLoginUser);
    const Json stored = u.toJson();
    // The flags are taken out to keep the expected text short; their keys and values are checked
    // in the tests below. A created_at with an offset is stored in UTC, so 14:03:07+02:00 becomes
    // 12:03:07.000Z, while last_login has no offset and stays a local time with its six fraction
    // digits.
    EXPECT_EQ(withoutFlags(stored).dump(),
              R"({"id":12,"username":"mkabila","email":"marie@kesoru.cd","first_name":"Marie","last_name":"Kabila",)"
              R"("phone":"+243 81 000 0000","gender":"F","role":"cashier","access_level":"manager","status":"active",)"
              R"("company_id":3,"succursale_id":8,"created_at":"2024-05-01T12:03:07.000Z",)"
              R"("last_login":"2024-05-02T08:00:00.120045","default_currency_id":2,"business_type":"boulangerie",)"
              R"("succursales_ids":[3,5],"has_all_succursales_access":1})");

    // Going through text, and not handing over the Json object itself, shows that nothing is lost
    // in the written form.
    const User back = User::fromJson(Json::parse(stored.dump()));
    // Writing the restored user again must give the same text, so storing repeatedly does not
    // change the record.
    EXPECT_EQ(back.toJson().dump(), stored.dump());
    EXPECT_EQ(u.fullName, QStringLiteral("Marie K."));
    EXPECT_FALSE(back.fullName);
    EXPECT_EQ(u.apiToken, QStringLiteral("tok-9f2"));
    EXPECT_FALSE(back.apiToken);
    EXPECT_TRUE(back.createdAt.isUtc());
    EXPECT_EQ(back.createdAt, DateTime::utc(2024, 5, 1, 12, 3, 7));
    // The last argument is microseconds: the fraction .120045 must survive in full and not be cut
    // to milliseconds.
    EXPECT_EQ(back.lastLogin, DateTime::local(2024, 5, 2, 8, 0, 0, 120045));
    // manage_hr was sent as 1.0, which counts as set just like the integer 1.
    EXPECT_TRUE(back.allowSale && back.manageHr && back.manageTaxConfig && back.hasAllSuccursalesAccess);
    EXPECT_FALSE(back.canManageUsers);
}

TEST(User, WritesItsKeysInOrderWithFlagsAsNumbers) {
    // The fixed order is spelled out here in three parts: the plain members, then the flags in
    // table order, then the two branch access keys. A key that is added, lost or moved in toJson
    // makes the comparison fail.
    std::vector<std::string> expected{"id",           "username",      "email",      "first_name", "last_name",
                                      "phone",        "gender",        "role",       "access_level", "status",
                                      "company_id",   "succursale_id", "created_at", "last_login",
                                      "default_currency_id", "business_type"};
    std::vector<std::string> flagKeys;
    for (const FlagKey& f : kFlags) flagKeys.push_back(f.key);
    expected.insert(expected.end(), flagKeys.begin(), flagKeys.end());
    expected.insert(expected.end(), {"succursales_ids", "has_all_succursales_access"});

    const Json j = read(kLoginUser).toJson();
    EXPECT_EQ(keysOf(j), expected);
    // Flags are written as integers and not as true or false. This matters for reading back,
    // because the reader treats a JSON true as not set.
    for (const FlagKey& f : kFlags) EXPECT_TRUE(j[f.key].is_number_integer()) << f.key;

    // The app frame lists the flags from the record's own table.
    std::vector<std::string> published;
    // The record's own table must have the same keys in the same order as kFlags, so a new
    // permission has to be added to both.
    for (const UserPermissionFlag& f : userPermissionFlags()) published.emplace_back(f.key);
    EXPECT_EQ(published, flagKeys);
}

TEST(User, EachFlagKeyFillsItsOwnMember) {
    // Sets one flag at a time and then looks at the whole table. A key wired to the wrong member
    // shows up twice: its own member stays false and another one turns true.
    for (const FlagKey& set : kFlags) {
        SCOPED_TRACE(set.key);
        Json payload = Json::parse(R"({"id": 1})");
        payload[set.key] = 1;
        const User u = User::fromJson(payload);
        const Json j = u.toJson();
        for (const FlagKey& f : kFlags) {
            // Pointers to members can be compared for equality, so this is true just for the entry
            // that was set.
            const bool expected = f.member == set.member;
            // The dot binds tighter than .*, so this reads the member of u that f.member points
            // to.
            EXPECT_EQ(u.*f.member, expected) << f.key;
            EXPECT_EQ(j[f.key].dump(), expected ? "1" : "0") << f.key;
        }
        // Access to all branches is not part of the table, so it is checked separately: no
        // permission flag may switch it on.
        EXPECT_FALSE(u.hasAllSuccursalesAccess);
    }
}

TEST(User, FlagIsTrueOnlyForTheNumberOne) {
    const struct {
        const char* value;
        bool expected;
    } cases[] = {{"1", true}, {"1.0", true}, {"0", false}, {"2", false},
                 {"true", false}, {R"("1")", false}, {"null", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The same raw value goes into a permission flag and into the all-branches key, since both
        // follow the same rule. The case "2" thus gives {"id": 1, "allow_discount": 2,
        // "has_all_succursales_access": 2}, and both must read as false.
        const std::string text = std::string(R"({"id": 1, "allow_discount": )") + c.value +
                                 R"(, "has_all_succursales_access": )" + c.value + "}";
        const User u = User::fromJson(Json::parse(text));
        EXPECT_EQ(u.allowDiscount, c.expected);
        EXPECT_EQ(u.hasAllSuccursalesAccess, c.expected);
        const Json j = u.toJson();
        // The output is normalized: whatever was sent, 1.0, 2 or a text, is written back as 1 or
        // 0.
        EXPECT_EQ(j["allow_discount"].dump(), c.expected ? "1" : "0");
        EXPECT_EQ(j["has_all_succursales_access"].dump(), c.expected ? "1" : "0");
    }
    EXPECT_FALSE(read(R"({"id": 1})").allowDiscount);
}

TEST(User, MissingOrNullValuesTakeTheirDefaults) {
    // Fixed with microseconds so that the test can also see whether the fraction of the reading
    // time is kept.
    test::FixedClock clock(DateTime::local(2024, 3, 1, 9, 5, 3, 120045));
    const User absent = read(R"({"id": 7})");
    EXPECT_EQ(absent.username, QString());
    EXPECT_EQ(absent.email, QString());
    EXPECT_EQ(absent.role, QStringLiteral("user"));
    EXPECT_EQ(absent.accessLevel, QStringLiteral("viewer"));
    EXPECT_EQ(absent.status, QStringLiteral("active"));
    EXPECT_EQ(absent.businessType, QStringLiteral("supermarket"));
    // Each optional is tested for holding a value, not for what it holds, so even an empty text or
    // a company of 0 would make this fail.
    EXPECT_FALSE(absent.firstName || absent.companyId || absent.lastLogin || absent.apiToken || absent.succursalesIds);
    EXPECT_EQ(absent.createdAt, Clock::now());

    const User nulls = read(R"({"id": 7, "username": null, "email": null, "first_name": null, "role": null,
        "access_level": null, "status": null, "company_id": null, "created_at": null, "last_login": null,
        "business_type": null, "allow_sale": null, "api_token": null, "full_name": null, "succursales_ids": null})");
    // Comparing the whole written form shows that null and absent are treated alike for every key
    // given as null. The fixed clock makes created_at equal in both.
    EXPECT_EQ(nulls.toJson().dump(), absent.toJson().dump());

    // The time of reading is kept in the stored form, so reading it back later gives the same instant.
    const Json stored = absent.toJson();
    // Written without a Z because the reading time is local, unlike a date that arrived with an
    // offset.
    EXPECT_EQ(stored["created_at"], "2024-03-01T09:05:03.120045");
    EXPECT_TRUE(stored["succursales_ids"].is_null());
    // Moves the clock on so that a reader which ignored the stored date would be caught. The LL
    // suffix is needed: the product is 3,600,000,000, which does not fit a 32-bit int.
    clock.advance(3600LL * 1000000);
    EXPECT_EQ(User::fromJson(stored).createdAt, DateTime::local(2024, 3, 1, 9, 5, 3, 120045));
}

TEST(User, MalformedLastLoginGivesNone) {
    // A malformed text is dropped here, while the same text in created_at is an error, as the
    // rejection cases show. A last_login that is not a text at all is refused too.
    EXPECT_FALSE(read(R"({"id": 1, "last_login": "01/03/2024"})").lastLogin);
    // A date without a time is valid and means midnight local time.
    EXPECT_EQ(read(R"({"id": 1, "last_login": "2024-05-01"})").lastLogin, DateTime::local(2024, 5, 1));
}

TEST(User, ReadsSuccursalesIdsAsAListOfIntegers) {
    const struct {
        const char* ids;
        // An empty list and no list are different states and must stay so when written: [] gives
        // an empty vector, null gives no vector.
        std::optional<std::vector<int64_t>> expected;
        const char* written;
    } cases[] = {{"[3, 5]", std::vector<int64_t>{3, 5}, "[3,5]"},
                 {"[]", std::vector<int64_t>{}, "[]"},
                 {"null", std::nullopt, "null"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids);
        const User u = User::fromJson(Json::parse(std::string(R"({"id": 1, "succursales_ids": )") + c.ids + "}"));
        EXPECT_EQ(u.succursalesIds, c.expected);
        EXPECT_EQ(u.toJson()["succursales_ids"].dump(), c.written);
    }
}

TEST(User, RejectsValuesOfTheWrongKind) {
    const struct {
        const char* payload;
        // The key the error must name. For a list with one bad element it is the key of the list,
        // not the position: [3, 5.0] is refused as a whole under succursales_ids.
        const char* key;
    } cases[] = {
        {R"({"username": "a"})", "id"},
        {R"({"id": "12"})", "id"},
        {R"({"id": 12.0})", "id"},
        {R"({"id": 1, "username": 5})", "username"},
        {R"({"id": 1, "email": false})", "email"},
        {R"({"id": 1, "first_name": 3})", "first_name"},
        {R"({"id": 1, "gender": ["F"]})", "gender"},
        {R"({"id": 1, "role": 1})", "role"},
        {R"({"id": 1, "business_type": {}})", "business_type"},
        {R"({"id": 1, "company_id": "3"})", "company_id"},
        {R"({"id": 1, "succursale_id": 8.0})", "succursale_id"},
        {R"({"id": 1, "default_currency_id": "2"})", "default_currency_id"},
        {R"({"id": 1, "created_at": "01/03/2024"})", "created_at"},
        {R"({"id": 1, "created_at": 1714572187})", "created_at"},
        {R"({"id": 1, "last_login": 1714572187})", "last_login"},
        {R"({"id": 1, "api_token": 42})", "api_token"},
        {R"({"id": 1, "full_name": 2})", "full_name"},
        {R"({"id": 1, "succursales_ids": "3,5"})", "succursales_ids"},
        {R"({"id": 1, "succursales_ids": ["3"]})", "succursales_ids"},
        {R"({"id": 1, "succursales_ids": [3, 5.0]})", "succursales_ids"},
        {R"({"id": 1, "succursales_ids": [3, null]})", "succursales_ids"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        try {
            User::fromJson(Json::parse(c.payload));
            // Reached when the reader accepts the value. It records the failure without throwing,
            // so the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.key(), c.key);
        }
    }
    // A payload that is no object has no key to name, so just the kind of error is checked.
    EXPECT_THROW(User::fromJson(Json::parse("[]")), ConversionError);
}

TEST(User, AdministratorIsDecidedByAccessLevelOnly) {
    const struct {
        const char* role;
        const char* accessLevel;
        // The expected answers per case. Both administrator levels also count as admin, and
        // neither counts as manager.
        bool superAdmin, companyAdmin, admin, manager;
    } cases[] = {
        {"user", "super_admin", true, false, true, false},
        {"user", "company_admin", false, true, true, false},
        {"admin", "viewer", false, false, false, false},
        {"admin", "manager", false, false, false, true},
        {"manager", "viewer", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " / " + c.accessLevel);
        Json payload = Json::parse(R"({"id": 1})");
        // The role is varied against the access level to show that it has no say: role "admin"
        // with level "viewer" gives no rights, and role "user" with level "super_admin" does.
        payload["role"] = c.role;
        payload["access_level"] = c.accessLevel;
        const User u = User::fromJson(payload);
        EXPECT_EQ(u.isSuperAdmin(), c.superAdmin);
        EXPECT_EQ(u.isCompanyAdmin(), c.companyAdmin);
        EXPECT_EQ(u.isAdmin(), c.admin);
        EXPECT_EQ(u.isManager(), c.manager);
    }
}

TEST(User, FullNameUserPrefersFirstAndLastName) {
    const struct {
        const char* payload;
        // The first and last name win if both are present, then full_name, then username. Presence
        // is what counts, not content: two empty names still win and give a single space, whereas
        // a first name alone is passed over in favour of full_name.
        const char* expected;
    } cases[] = {
        {R"({"id": 1, "username": "mk", "first_name": "Marie", "last_name": "Kabila", "full_name": "M. K."})",
         "Marie Kabila"},
        {R"({"id": 1, "username": "mk", "first_name": "", "last_name": ""})", " "},
        {R"({"id": 1, "username": "mk", "first_name": "Marie", "full_name": "Marie K."})", "Marie K."},
        {R"({"id": 1, "username": "mk", "last_name": "Kabila"})", "mk"},
        {R"({"id": 1, "username": "Élodie"})", "Élodie"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // The expected texts are UTF-8 literals, so they are converted explicitly for the accented
        // name to compare equal.
        EXPECT_EQ(read(c.payload).fullNameUser(), QString::fromUtf8(c.expected));
    }
    // The server's display name is not stored, so the stored user falls back on its login name.
    const User u = read(R"({"id": 1, "username": "mk", "full_name": "Marie K."})");
    EXPECT_EQ(User::fromJson(u.toJson()).fullNameUser(), QStringLiteral("mk"));
}

TEST(User, PermissionGettersReadTheirFlagsOnly) {
    using Getter = bool (User::*)() const;
    const struct {
        const char* name;
        Getter getter;
        // Names the flags that are set; the id is added in the loop. The cases without the right
        // flag set a related one instead, such as manage_stock for stock in and out, to show that
        // neighbouring flags do not leak. The last case shows that a super administrator gets no
        // permission from the access level alone.
        const char* payload;
        bool expected;
    } cases[] = {
        {"presence by hr", &User::canAccessPresence, R"({"manage_hr": 1})", true},
        {"presence by own flag", &User::canAccessPresence, R"({"allow_presence": 1})", true},
        {"presence without", &User::canAccessPresence, R"({"allow_employes": 1})", false},
        {"employes by hr", &User::canAccessEmployes, R"({"manage_hr": 1})", true},
        {"employes by own flag", &User::canAccessEmployes, R"({"allow_employes": 1})", true},
        {"employes without", &User::canAccessEmployes, R"({"allow_presence": 1})", false},
        {"client cumul", &User::canPayClientCumul, R"({"pay_client_cumul": 1})", true},
        {"cash report", &User::canViewCashReport, R"({"view_cash_report": 1})", true},
        {"stock in out", &User::canManageStockInOut, R"({"manage_stock_in_out": 1})", true},
        {"stock in out is not stock", &User::canManageStockInOut, R"({"manage_stock": 1, "can_manage_stock": 1})",
         false},
        {"transfer", &User::canTransferStock, R"({"transfer_stock": 1})", true},
        {"plan comptable", &User::canManagePlanComptable, R"({"manage_plan_comptable": 1})", true},
        {"admin without flag", &User::canViewCashReport, R"({"access_level": "super_admin"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json payload = Json::parse(c.payload);
        // fromJson refuses a payload without an id, so it is added here to keep the table short.
        payload["id"] = 1;
        // The inner parentheses are required, because a call binds tighter than .* does. The
        // temporary User lives until the end of the full expression, so calling a getter on it is
        // valid.
        EXPECT_EQ((User::fromJson(payload).*c.getter)(), c.expected);
    }
}

#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kesoru {

// The signed-in account. It has no row form: it is read from the login and registration replies
// and kept in the preferences as its toJson form.
struct User {
    int64_t id = 0;
    QString username;
    QString email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> phone;
    std::optional<QString> gender;
    QString role = QStringLiteral("user");
    QString accessLevel = QStringLiteral("viewer");
    QString status = QStringLiteral("active");
    std::optional<int64_t> companyId;
    std::optional<int64_t> succursaleId;
    DateTime createdAt = Clock::now();
    std::optional<DateTime> lastLogin;
    std::optional<int64_t> defaultCurrencyId;
    QString businessType = QStringLiteral("supermarket");

    // Permission flags, in the order of userPermissionFlags().
    bool canManageUsers = false;
    bool canManageProducts = false;
    bool canManageStock = false;
    bool canManageSales = false;
    bool canViewReports = false;
    bool seeDailySales = false;
    bool manageStock = false;
    bool addProducts = false;
    bool seeSalesReport = false;
    bool allowDiscount = false;
    bool allowLowerPrice = false;
    bool allowChangePrice = false;
    bool showStockDuringSale = false;
    bool allowChangeDate = false;
    bool allowDeleteSales = false;
    bool manageLocations = false;
    bool enableLoyalty = false;
    bool manageSuppliers = false;
    bool enableBulkSale = false;
    bool enableCrm = false;
    bool allowSale = false;
    bool deleteSale = false;
    bool allowReturn = false;
    bool allowContreValeur = false;
    bool allowLivraison = false;
    bool allowCommande = false;
    bool allowProduction = false;
    bool manageProductionRecettes = false;
    bool manageLocationCatalogue = false;
    bool allowLocationReservation = false;
    bool allowLocationRetour = false;
    bool manageCoiffeurs = false;
    bool manageServiceCoiffure = false;
    bool allowServiceCoiffure = false;
    bool viewRevenuCoiffure = false;
    bool payCoiffeurCommission = false;
    bool allowProduitRetirer = false;
    bool allowSellByAmount = false;
    bool manageFidelite = false;
    bool manageExpense = false;
    bool manageHr = false;
    bool allowEmployes = false;
    bool allowPresence = false;
    bool payClientCumul = false;
    bool viewCashReport = false;
    bool addEditProduct = false;
    bool manageStockInOut = false;
    bool transferStock = false;
    bool manageRoomReception = false;
    bool manageRoomCategory = false;
    bool manageRoomBooking = false;
    bool manageRooms = false;
    bool gestionLocataires = false;
    bool managePlanComptable = false;
    bool manageKitchen = false;
    bool manageClients = false;
    bool manageEcoleBulletins = false;
    bool manageEcoleFrais = false;
    bool manageEcoleReception = false;
    bool manageEcoleRecouvrement = false;
    bool manageEcoleEleves = false;
    bool manageHopitalPatients = false;
    bool manageHopitalConsultations = false;
    bool manageHopitalHospitalisations = false;
    bool manageHopitalFacturation = false;
    bool manageHopitalLaboratoire = false;
    bool manageHopitalImagerie = false;
    bool manageTaxCollection = false;
    bool manageTaxConfig = false;

    std::optional<QString> apiToken; // read but never written: the stored session keeps its token once
    std::optional<QString> fullName; // read but never written: lost once the stored form is read back
    std::optional<std::vector<int64_t>> succursalesIds;
    bool hasAllSuccursalesAccess = false;

    static User fromJson(const Json& map);
    Json toJson() const;

    bool isSuperAdmin() const;
    bool isCompanyAdmin() const;
    bool isAdmin() const; // by access level only: the role plays no part
    bool isManager() const;
    QString fullNameUser() const;

    // These look at the flags only; callers let administrators through themselves.
    bool canAccessPresence() const;
    bool canAccessEmployes() const;
    bool canPayClientCumul() const;
    bool canViewCashReport() const;
    bool canManageStockInOut() const;
    bool canTransferStock() const;
    bool canManagePlanComptable() const;
};

struct UserPermissionFlag {
    std::string_view key;
    bool User::*member;
};

// The permission flags in their order, as read from and written to the user object.
std::span<const UserPermissionFlag> userPermissionFlags();

} // namespace kesoru

#pragma once

// Each family file registers its operations with the engine (see services/sync/family.h). The
// engine calls every one of these once, before the first family is used.

namespace kesoru::sync {

void registerCatalogueFamilies();  // categories, products
void registerClientsFamily();      // clients
void registerCompanyFamilies();    // company, branches, users
void registerVentesFamily();       // sales
void registerDeliveriesFamily();   // deliveries
void registerCommandesFamily();    // customer orders
void registerRetraitBonsFamily();  // withdrawal vouchers
void registerDepensesFamily();     // expenses
void registerStaffFamilies();      // attendance punches, employees
void registerStockFamily();        // stock movements and batches
void registerRetoursFamily();      // product returns
void registerProductionFamilies(); // recipes, production runs
void registerComptesFamilies();    // chart of accounts, journal entries
void registerEchangesFamily();     // counter-value exchanges
void registerSectorFamilies();     // hotel, rental, salon, restaurant, school, hospital, tax hooks
void registerSchoolStructureFamilies(); // school years, sections, options, classes
void registerRentalFamilies();         // rental catalogue and operation mirrors
void registerRestaurantFamilies();     // restaurant tables, waiters, orders (mirrors)
void registerSalonFamilies();          // salon stylists, services, chairs, services performed, payouts
void registerTaxFamilies();            // tax payments, tariffs, remittances (queues)

} // namespace kesoru::sync

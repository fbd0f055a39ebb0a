#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

namespace kesoru {

class DatabaseService;

// Local document numbers, given at once, online or not: prefix, today's local date as yyyyMMdd,
// then a sequence of at least four digits within the day for the company. The sequence starts
// after the count of the company's numbers of that day and moves past any number a row of the
// company already holds, so two live documents never share one even after the server renamed
// some of them. Numbers ending in X are provisional: the server numbers those documents itself.
class Numbering {
public:
    explicit Numbering(DatabaseService& service);
    Numbering();

    QString genererNumeroVente(int64_t companyId) const;          // VENTE, sales
    QString genererNumeroBonLocal(int64_t companyId) const;       // SORX, expenses
    QString genererNumeroCommandeLocal(int64_t companyId) const;  // CMDX, customer orders
    QString genererNumeroLivraisonLocal(int64_t companyId) const; // LIVX, deliveries
    QString genererNumeroProductionLocal(int64_t companyId) const; // PRODX, production runs
    QString genererNumeroRetraitLocal(int64_t companyId) const;   // BRX, withdrawal vouchers

    struct Kind {
        std::string_view prefix;
        std::string_view table;
        std::string_view column;
    };

private:
    QString _next(const Kind& kind, int64_t companyId) const;

    DatabaseService& _service;
};

} // namespace kesoru

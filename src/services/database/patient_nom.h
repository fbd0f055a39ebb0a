#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru {

// A patient as a list names him: his local id and the parts of his name, read without the rest of
// his file (thousands of cards, requests, stays or invoices show only that).
struct PatientNom {
    int64_t id = 0;
    QString nom;
    std::optional<QString> postnom;
    std::optional<QString> prenom;

    QString fullName() const;
};

} // namespace kesoru

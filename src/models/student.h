#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

struct Student {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> matricule; // assigned by the server
    QString nom;
    std::optional<QString> postnom;
    std::optional<QString> prenom;
    QString sexe = QStringLiteral("M"); // "M" or "F"
    std::optional<QString> dateNaissance; // yyyy-MM-dd, kept as entered
    std::optional<QString> lieuNaissance;
    std::optional<QString> adresse;
    std::optional<QString> pereNom;
    std::optional<QString> mereNom;
    std::optional<QString> tuteurNom;
    std::optional<QString> telephoneContact;
    std::optional<QString> numeroIdNational;
    std::optional<QString> numeroPermanent;
    QString status = QStringLiteral("actif");
    std::optional<int64_t> classeActuelleId;   // local id
    std::optional<QString> classeActuelleNom;  // copied from the class, not kept in step with it
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<Student>& declared();
    static Student fromMap(const Json& map);
    static const fields::FieldTable<Student>& rowTable(); // the columns fromMap reads
    // The current class comes from the caller: its local id and the name the server sent.
    static Student fromJson(const Json& json, std::optional<int64_t> classeActuelleId,
                            std::optional<QString> classeActuelleNom);
    Json toMap() const;

    QString fullName() const;
};

} // namespace kesoru

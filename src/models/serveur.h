#pragma once

#include "core/conversion_error.h"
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

// Mirror of a waiter managed on the server.
struct Serveur {
    std::optional<int64_t> id;
    std::optional<int64_t> serverId;
    std::optional<QString> nom;
    std::optional<QString> prenom;
    std::optional<QString> codeServeur;
    std::optional<int64_t> userId;
    QString status = QStringLiteral("actif");
    std::optional<int64_t> companyId;
    std::optional<int64_t> succursaleId;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<Serveur>& declared();
    static Serveur fromMap(const Json& map);
    static const fields::FieldTable<Serveur>& rowTable(); // the columns fromMap reads

    QString fullName() const;
};

} // namespace kesoru

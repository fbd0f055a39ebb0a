#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru {

// What an action on sales tells the user: a message in green, orange or red, and whether the
// data shown must be read again.
struct VenteActionOutcome {
    enum class Kind { Success, Warning, Error };
    Kind kind = Kind::Success;
    QString message;
    bool reload = false;
};

// The manual backup of the company's sales as a JSON file, shared by the sales history and the
// sale screen's menu.
namespace ventes_backup {

// "ventes_export_<ms>.json" in `folder` (the documents folder when empty), every sale of the
// company with its lines, indented by two blanks. Written whole or not at all.
VenteActionOutcome exporterVentes(int64_t companyId, const QString& folder = {});
// Adds the sales of the file that the company does not hold yet, all or none; the message counts
// what was imported and what was skipped.
VenteActionOutcome importerVentes(int64_t companyId, const QString& filePath);

QString documentsFolder();

} // namespace ventes_backup
} // namespace kesoru

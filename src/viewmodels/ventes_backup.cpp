/*
 * Turns a company's sales into a JSON file and back, with SalesStore doing the database side. Both
 * directions report through a VenteActionOutcome: a standard exception is caught inside the
 * function and becomes an Error message, so callers read the outcome instead of catching. Nothing
 * is shared between calls. Only a completed import asks for a reload, since an export leaves the
 * shown data as it was.
 */
#include "viewmodels/ventes_backup.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/private_file.h"
#include "services/database/sales_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <exception>
#include <stdexcept>

namespace kesoru::ventes_backup {

namespace {
QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }
} // namespace

QString documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

VenteActionOutcome exporterVentes(int64_t companyId, const QString& folder) {
    using Kind = VenteActionOutcome::Kind;
    try {
        const Json ventes = SalesStore().exportVentes(companyId);
        // Checked before the folder is touched, so a company without sales leaves no empty file
        // behind.
        if (ventes.empty()) return {Kind::Warning, QStringLiteral("Aucune vente à exporter")};
        const QString dir = folder.isEmpty() ? documentsFolder() : folder;
        if (dir.isEmpty()) throw std::runtime_error("dossier Documents introuvable");
        QDir().mkpath(dir);
        const QString path =
            dir + QStringLiteral("/ventes_export_") + QString::number(Clock::nowUtc().millisecondsSinceEpoch()) + ".json";
        // QSaveFile writes to a temporary file that takes the final name at commit(); a throw
        // before that discards it.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
        makeOwnerOnly(file);
        const std::string text = ventes.dump(2);
        // commit() runs only once every byte was accepted, so a short write never replaces the
        // target.
        if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        // The path goes in last: a folder name holding "%2" would otherwise be taken as a place
        // marker by the next arg().
        return {Kind::Success,
                QStringLiteral("%1 vente(s) exportée(s) vers : %2").arg(ventes.size()).arg(path)};
    } catch (const std::exception& e) {
        return {Kind::Error, QStringLiteral("Erreur export: ") + errorText(e)};
    }
}

VenteActionOutcome importerVentes(int64_t companyId, const QString& filePath) {
    using Kind = VenteActionOutcome::Kind;
    try {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        const Json decoded = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        // Valid JSON that is not a list is refused before the store is called.
        if (!decoded.is_array())
            return {Kind::Error, QStringLiteral("Fichier invalide : liste de ventes attendue")};
        const SalesStore::ImportResult r = SalesStore().importVentes(companyId, decoded);
        // With 5 imported, 2 of them renumbered, and 1 already held: "5 vente(s) importée(s) dont
        // 2 sous un nouveau numéro, 1 déjà présente(s)". Zero counts are left out, except the
        // first.
        QString text = QStringLiteral("%1 vente(s) importée(s)").arg(r.imported);
        if (r.renumbered > 0) text += QStringLiteral(" dont %1 sous un nouveau numéro").arg(r.renumbered);
        if (r.alreadyHeld > 0) text += QStringLiteral(", %1 déjà présente(s)").arg(r.alreadyHeld);
        if (r.withoutNumber > 0) text += QStringLiteral(", %1 sans numéro ignorée(s)").arg(r.withoutNumber);
        return {Kind::Success, text, true};
    } catch (const std::exception& e) {
        // One transaction: nothing of the file was kept.
        return {Kind::Error, QStringLiteral("Erreur import: ") + errorText(e)};
    }
}

} // namespace kesoru::ventes_backup

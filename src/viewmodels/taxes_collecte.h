#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/pending_tax_payment.h"
#include "models/tax_contribuable.h"
#include "models/tax_payment_line.h"
#include "models/tax_type.h"
#include "services/sync_engine.h"
#include "documents/tax_reports.h"
#include "viewmodels/sector_session.h"
#include "viewmodels/sector_values.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kesoru {
class TaxStore;
struct TaxRecu;
}

// The tax collection desk, its payment history and its collection report: the reads, the checks
// and the write of a payment, the merge of the server's lines with the queue, and the totals. No
// widget here.
namespace kesoru::taxes {

using sector::Session;

inline const QString kNomRequis = QStringLiteral("Le nom du contribuable est requis");
inline const QString kMontantPositif = QStringLiteral("Le montant doit être supérieur à 0");
inline const QString kEncaissementEnregistre = QStringLiteral("Encaissement enregistré");
inline const QString kErreurHistorique = QStringLiteral("Erreur de récupération. Affichage du cache local.");
inline const QString kErreurRapport =
    QStringLiteral("Erreur de récupération. Affichage du dernier rapport connu pour cette période.");
inline const QString kRapportHorsLigne = QStringLiteral(
    "Hors ligne - ce rapport affiche le dernier résultat connu pour cette période (vide si jamais récupéré en ligne).");

// A typed amount: blanks around it dropped, "," read as ".", anything unreadable 0.
double lireMontant(const QString& text);
// (code, label) of the payment modes, "cash" first.
const std::vector<std::pair<QString, QString>>& modesPaiement();
// yyyy-MM-dd, as the server's windows and the cache compare them.
QString jourIso(const QDate& day);

// ---- the desk

struct Guichet {
    std::vector<TaxType> types;                // by name
    std::vector<TaxContribuable> contribuables; // the branch's, by name
    int64_t companyId = 0;
    int64_t succursaleId = 0;
};
// Throws the invalid session without company or branch, else the local read's failure.
Guichet chargerGuichet(const Session& s, const TaxStore& store);

// The names holding the trimmed `typed`, ignoring case, in the order given; none for blanks.
QStringList suggestions(const QStringList& noms, const QString& typed);

// A payment as typed at the desk: its taxpayer's name, reference, amount, currency and mode.
// The first message that refuses it; none when it may be queued.
std::optional<QString> verifierPaiement(const PendingTaxPayment& saisie);
// Queues the payment typed in a batch of its own and returns it as stored: the name and reference
// trimmed, a reference kept only when the type asks for one. It must have passed
// `verifierPaiement`; a failed insert throws and queues nothing.
PendingTaxPayment enregistrerPaiement(const PendingTaxPayment& saisie, const TaxType& type, int64_t succursaleId,
                                      int64_t companyId, const TaxStore& store);

// The provisional receipt of a payment just queued: dated today, the logo downloaded again.
QCoro::Task<QByteArray> recuProvisoire(PendingTaxPayment payment, std::optional<Json> company,
                                       std::optional<QString> agent);

// ---- the history

struct HistItem {
    QString numero;
    QString contribuable;
    QString taxe;
    std::optional<QString> reference;
    double montant = 0;
    QString devise;
    DateTime date;
    std::optional<QString> agent;
    bool annule = false;
    bool enAttente = false;
    std::optional<int64_t> fileId; // the queued payment's row
    QString qrToken;

    static HistItem fromLine(const TaxPaymentLine& line);
    static HistItem fromPending(const PendingTaxPayment& payment, const std::optional<QString>& agent);
    // The number as the receipt shows it: " (provisoire)" after a queued payment's.
    QString numeroAffiche() const;
};
// The server's lines and the queued payments whose local day lies in [from, to], newest first.
std::vector<HistItem> historique(const std::vector<TaxPaymentLine>& lines, const std::vector<PendingTaxPayment>& queue,
                                 const QDate& from, const QDate& to, const std::optional<QString>& agent);
// The receipt of an item, with the company row and the logo held by the tab.
TaxRecu recuDe(const HistItem& item, const std::optional<Json>& company, const std::optional<QByteArray>& logo);
// "recu_" + number + ".pdf", the number made safe for a file name.
QString nomFichierRecu(const QString& numero);

// The payment lines of the window fetched from the server. A synchronisation running now is
// waited for first, so the fetch is not skipped by the guard.
QCoro::Task<SyncResult> recupererHistorique(QDate from, QDate to);

// ---- the report

// Only the "actif" lines, in their order.
std::vector<TaxPaymentLine> lignesActives(std::vector<TaxPaymentLine> lines);
QString nomFichierRapport(const QDate& from, const QDate& to);

} // namespace kesoru::taxes

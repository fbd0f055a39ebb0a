/*
 * Takes a tax payment from the desk to its receipt, and prepares the payment history and the
 * report's lines. A typed payment goes through `verifierPaiement`, then `enregistrerPaiement`,
 * which puts a new record in the queue, then `recuProvisoire`, which prints it under its batch id.
 * For the history, server lines and queued payments are both turned into `HistItem`, so that
 * `historique` can sort them together and `recuDe` can make a receipt from either. The session,
 * the store and the lists come from the caller; nothing but the constant table of modes is kept
 * between calls.
 */
#include "viewmodels/taxes_collecte.h"

#include "core/clock.h"
#include "services/database/tax_store.h"
#include "services/sync/sync_service.h"
#include "utils/batch_ids.h"
#include "utils/file_name_part.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "documents/tax_thermal_ticket.h"


#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace kesoru::taxes {

// Unreadable text becomes 0, which `verifierPaiement` then refuses along with a typed 0.
double lireMontant(const QString& text) { return money::lireMontant(text).value_or(0); }

const std::vector<std::pair<QString, QString>>& modesPaiement() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const std::vector<std::pair<QString, QString>> modes = {
        {QStringLiteral("cash"), QStringLiteral("Espèces")},
        {QStringLiteral("card"), QStringLiteral("Carte bancaire")},
        {QStringLiteral("transfer"), QStringLiteral("Virement")},
        {QStringLiteral("mpesa"), QStringLiteral("M-Pesa")},
        {QStringLiteral("orange_money"), QStringLiteral("Orange Money")},
        {QStringLiteral("airtel_money"), QStringLiteral("Airtel Money")},
        {QStringLiteral("afri_money"), QStringLiteral("Afri Money")}};
    return modes;
}

// With the year first and zeros padded, text order is date order: "2024-09-30" < "2024-10-01".
// `historique` relies on this to compare days as strings.
QString jourIso(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

Guichet chargerGuichet(const Session& s, const TaxStore& store) {
    // Resolved outside `lectureLocale`, so an invalid session is reported as such and not as a
    // failed read.
    const auto [companyId, succursaleId] = sector::societeEtSuccursale(s);
    return sector::lectureLocale([&] {
        Guichet g;
        g.types = store.getAllTaxTypes(companyId);
        // Takes the branch before the company, the reverse of the pair above.
        g.contribuables = store.getAllTaxContribuables(succursaleId, companyId);
        g.companyId = companyId;
        g.succursaleId = succursaleId;
        return g;
    });
}

QStringList suggestions(const QStringList& noms, const QString& typed) {
    const QString needle = typed.trimmed();
    // Needed because `contains` is true for an empty needle, which would suggest every name.
    if (needle.isEmpty()) return {};
    QStringList out;
    for (const QString& n : noms)
        if (n.contains(needle, Qt::CaseInsensitive)) out << n;
    return out;
}

std::optional<QString> verifierPaiement(const PendingTaxPayment& saisie) {
    if (saisie.nom.trimmed().isEmpty()) return kNomRequis;
    // Written as a negation so that NaN is refused too; `montant <= 0` would let it through.
    if (!(saisie.montant > 0)) return kMontantPositif;
    return std::nullopt;
}

PendingTaxPayment enregistrerPaiement(const PendingTaxPayment& saisie, const TaxType& type, int64_t succursaleId,
                                      int64_t companyId, const TaxStore& store) {
    // A fresh record is filled instead of copying `saisie`, so any other column set in the form
    // does not reach the queue.
    PendingTaxPayment p;
    // The lambda tells which ids the queue already holds, so the id has to be picked before the
    // insert.
    p.localBatchId = nextFreeBatchId(QStringLiteral("TAX-"), [&](const QString& id) { return store.hasPendingTaxPaymentBatch(id); });
    p.nom = saisie.nom.trimmed();
    p.taxTypeId = type.id;
    // The name is copied so that the receipt and the history can show it without loading the tax
    // types.
    p.taxTypeNomCache = type.nom;
    const QString extra = saisie.champExtraValeur.value_or(QString()).trimmed();
    if (type.champExtraLabel && !type.champExtraLabel->isEmpty() && !extra.isEmpty()) p.champExtraValeur = extra;
    p.montant = saisie.montant;
    // Anything other than exactly "USD" is queued as "CDF", an empty currency included.
    p.devise = saisie.devise == QLatin1String("USD") ? QStringLiteral("USD") : QStringLiteral("CDF");
    p.modePaiement = saisie.modePaiement.isEmpty() ? QStringLiteral("cash") : saisie.modePaiement;
    p.succursaleId = succursaleId;
    p.companyId = companyId;
    p.createdAt = Clock::now();
    // The row id is known only after the insert; `fromPending` later hands it on as `fileId`.
    p.id = store.insertPendingTaxPayment(p);
    return p;
}

// The parameters are taken by value because they are still read after the wait for the logo, when
// the caller's own objects may be gone.
QCoro::Task<QByteArray> recuProvisoire(PendingTaxPayment payment, std::optional<Json> company,
                                       std::optional<QString> agent) {
    std::optional<QByteArray> logo;
    if (company) {
        QCoro::Task<std::optional<QByteArray>> loading = loadCompanyLogoBytes(*company);
        logo = co_await loading;
    }
    QCoro::Task<QByteArray> building =
        buildTaxRecuPdfBytes(agent, payment.champExtraValeur, company, payment.nom, jourAffiche(Clock::now()),
                             payment.devise, payment.montant, logo, payment.localBatchId,
                             payment.taxTypeNomCache.value_or(QString()));
    co_return co_await building;
}

HistItem HistItem::fromLine(const TaxPaymentLine& line) {
    HistItem h;
    h.numero = line.numeroRecu;
    h.contribuable = line.contribuableNomCache;
    h.taxe = line.taxTypeNomCache;
    h.reference = line.champExtraValeur;
    h.montant = line.montant;
    h.devise = line.devise;
    // A line whose date cannot be read is dated now, which sorts it near the top of the history.
    h.date = DateTime::parse(line.datePaiement).value_or(Clock::now());
    h.agent = line.agentNomCache;
    h.annule = line.statut == QLatin1String("annule");
    h.qrToken = line.qrToken;
    return h;
}

// `annule` and `qrToken` keep their defaults. `enAttente` is what makes `numeroAffiche` mark the
// number as provisional.
HistItem HistItem::fromPending(const PendingTaxPayment& payment, const std::optional<QString>& agent) {
    HistItem h;
    h.numero = payment.localBatchId;
    h.contribuable = payment.nom;
    h.taxe = payment.taxTypeNomCache.value_or(QString());
    h.reference = payment.champExtraValeur;
    h.montant = payment.montant;
    h.devise = payment.devise;
    h.date = payment.createdAt;
    h.agent = agent;
    h.enAttente = true;
    h.fileId = payment.id;
    return h;
}

QString HistItem::numeroAffiche() const { return enAttente ? numero + QStringLiteral(" (provisoire)") : numero; }

std::vector<HistItem> historique(const std::vector<TaxPaymentLine>& lines, const std::vector<PendingTaxPayment>& queue,
                                 const QDate& from, const QDate& to, const std::optional<QString>& agent) {
    std::vector<HistItem> items;
    items.reserve(lines.size() + queue.size());
    // The window is not applied to these lines: the caller must pass lines already limited to it.
    for (const TaxPaymentLine& l : lines) items.push_back(HistItem::fromLine(l));
    // By the payment's local day, so the last second of the last day is still in.
    const QString first = jourIso(from);
    // Both ends are included: for 1 to 31 March, "2024-03-31" is kept and "2024-04-01" is not.
    const QString last = jourIso(to);
    for (const PendingTaxPayment& p : queue) {
        const QString day = p.createdAt.toLocal().toDateOnly();
        if (day >= first && day <= last) items.push_back(HistItem::fromPending(p, agent));
    }
    // The sort is stable, so items with equal dates keep their order of insertion, server lines
    // before queued payments.
    std::stable_sort(items.begin(), items.end(), [](const HistItem& a, const HistItem& b) { return a.date > b.date; });
    return items;
}

TaxRecu recuDe(const HistItem& item, const std::optional<Json>& company, const std::optional<QByteArray>& logo) {
    // Designated initialisers must follow the order in which `TaxRecu` declares its fields, so a
    // field moved there must move here too.
    return TaxRecu{.agent = item.agent,
                   .reference = item.reference,
                   .company = company,
                   .contribuable = item.contribuable,
                   .date = jourAffiche(item.date),
                   .devise = item.devise,
                   .montant = item.montant,
                   .logo = logo,
                   .numero = item.numeroAffiche(),
                   .taxe = item.taxe,
                   .agentMemeVide = true,
                   .qrToken = item.qrToken};
}

QString nomFichierRecu(const QString& numero) { return QStringLiteral("recu_") + fileNamePart(numero) + QStringLiteral(".pdf"); }

QCoro::Task<SyncResult> recupererHistorique(QDate from, QDate to) {
    // The fetch is guarded: started under a running synchronisation it would be skipped.
    auto running = SyncService::waitForRunningSync();
    co_await running;
    auto fetching = SyncService::fetchTaxPaymentHistory(jourIso(from), jourIso(to));
    co_return co_await fetching;
}

// Works on its own copy, so the caller's list keeps its cancelled lines. Any status other than
// "actif" is dropped, not just "annule".
std::vector<TaxPaymentLine> lignesActives(std::vector<TaxPaymentLine> lines) {
    std::erase_if(lines, [](const TaxPaymentLine& l) { return l.statut != QLatin1String("actif"); });
    return lines;
}

// For March 2024 this gives "rapport_taxes_2024-03-01_2024-03-31.pdf".
QString nomFichierRapport(const QDate& from, const QDate& to) {
    return QStringLiteral("rapport_taxes_") + jourIso(from) + QLatin1Char('_') + jourIso(to) + QStringLiteral(".pdf");
}

} // namespace kesoru::taxes

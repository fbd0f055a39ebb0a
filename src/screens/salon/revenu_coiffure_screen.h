#pragma once

#include "models/salon_paiement_coiffeur.h"
#include "screens/salon/salon_frame.h"
#include "documents/salon_documents.h"
#include "viewmodels/revenu_coiffure.h"

#include <memory>
#include <optional>

namespace kesoru {

// One line of the earnings list: a stylist's dues, a payout, or a heading or note between them.
struct RevenuRow {
    enum class Kind { Solde, Paiement, Titre, Note };
    Kind kind = Kind::Note;
    revenu::SoldeCoiffeur solde;
    SalonPaiementCoiffeur paiement;
    QString texte;
};

// "/revenu_coiffure": what the salon owes each stylist, the payouts, their receipts and reports.
class RevenuCoiffureScreen : public SectorList<RevenuRow> {
    Q_OBJECT
public:
    explicit RevenuCoiffureScreen(QWidget* parent = nullptr);

    const std::vector<revenu::SoldeCoiffeur>& soldes() const { return _soldes; }
    const std::vector<SalonPaiementCoiffeur>& paiements() const { return _paiements; }
    bool isPaying() const { return _paiement->isBusy(); }
    ServerOperation* paiement() const { return _paiement; }
    bool mayPay() const;
    const ReceiptOutput& output() const { return _output; }

    // Null with the orange "Aucun montant dû dans cette devise".
    RecordFormSheet* ouvrirPaiement(const revenu::SoldeCoiffeur& solde, const QString& devise);
    // The reports, over a period the user picks (`periode` given: no picker).
    void exporterRapportOperations(std::optional<salon::Periode> periode = std::nullopt);
    void exporterHistoriquePaiements(std::optional<salon::Periode> periode = std::nullopt);

signals:
    void paymentDone();
    void exportDone();

private:
    std::vector<RevenuRow> _lire(const sector::Session& s);
    // The follow-up of a payout the server holds: the mirrors refreshed, the receipt printed.
    void _apresPaiement(const Json& recorded);
    QCoro::Task<void> _printPaiementPdf(Json detail);
    void _withPeriode(const QString& aide, std::optional<salon::Periode> periode, std::function<void(salon::Periode)> then);

    std::vector<revenu::SoldeCoiffeur> _soldes;
    std::vector<SalonPaiementCoiffeur> _paiements;
    std::shared_ptr<CompanyHeader> _company = std::make_shared<CompanyHeader>();
    ReceiptOutput _output;
    ServerOperation* _paiement;
};

} // namespace kesoru

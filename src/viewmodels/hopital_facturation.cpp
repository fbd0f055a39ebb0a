/*
 * Carries a patient invoice from the form to its payment and to the lists that show it. Stays,
 * unpaid sales and services become form lines holding their amount as text in the invoice
 * currency; the totals read these texts back, and saving turns the retained lines into stored
 * rows. Amounts are rounded to the cent when read and again when summed, so screen and store work
 * from the same figures. Loading, saving and payment go through the stores passed in, and a
 * refused entry comes back as a message in the result instead of an exception.
 */
#include "viewmodels/hopital_facturation.h"

#include "core/clock.h"
#include "core/readers.h"
#include "services/database/clients_store.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kesoru::hopital {

namespace {

// Uses a point as decimal separator whatever the system locale, so the text can be read back by
// lireMontantCents when it lands in a form line.
QString deux(double v) { return QString::number(v, 'f', 2); }
QString jour() { return sector::aujourdhui().toString(QStringLiteral("yyyy-MM-dd")); }

// The stable sort leaves invoices that compare equal, such as two of the same day, in the order
// they arrived.
template <class Less>
std::vector<FacturePatient> triees(std::vector<FacturePatient> f, Less less) {
    std::stable_sort(f.begin(), f.end(), less);
    return f;
}

} // namespace

Factures chargerFactures(const Session& s, const HospitalCareStore& care, const HospitalStore& store) {
    const auto [c, b] = sector::societeEtSuccursale(s);
    return lecture([&, c = c, b = b] {
        Factures out;
        out.factures = care.getAllFacturesPatient(b, c);
        out.patients = store.getNomsPatients(b, c);
        out.indexer();
        // Maps a payment id to its refusal. The payments are read only when there is at least one
        // refusal, as they serve just to find the invoice behind each id. When several payments of
        // one invoice are refused, the last one read supplies the text kept.
        const auto refused = care.paiementsRefuses();
        if (!refused.empty())
            for (const FacturePaiement& p : care.getAllFacturePaiements(b, c))
                if (const auto r = p.id ? refused.find(*p.id) : refused.end(); r != refused.end())
                    out.refus[p.factureId] = r->second;
        return out;
    });
}

// Dates are compared as text, which gives date order because invoices are saved with the year
// first and padded months and days.
std::vector<FacturePatient> facturesAffichees(std::vector<FacturePatient> factures) {
    return triees(std::move(factures),
                  [](const FacturePatient& a, const FacturePatient& b) { return a.dateFacture > b.dateFacture; });
}

QString detailsFacture(const FacturePatient& f) {
    return f.numeroAffiche() + QStringLiteral(" · ") + montant(f.montantPatient, f.devise) + QStringLiteral(" · Reste: ") +
           deux(reste(f)) + QStringLiteral(" · ") + statutFacture(f.statut).label;
}

// ---- the form

double auCent(double value) { return std::round(value * 100) / 100; }
// Rounds to the nearest cent: "12,346" gives 12.35, and "0,004" gives 0, which the form then
// treats as no amount.
double lireMontantCents(const QString& text) { return auCent(lireMontant(text)); }

// Only a JSON number counts; a rate stored as text gives none. A rate of 0 is returned as it is,
// so the default in convertir does not replace it.
std::optional<double> tauxUsd(const std::optional<Json>& company) {
    if (!company) return std::nullopt;
    const Json* rate = lookup(*company, "usd_rate");
    if (!rate || !rate->is_number()) return std::nullopt;
    return rate->get<double>();
}

// The rate is the number of CDF for one USD: at 2800, 2 USD give 5600 CDF and 5600 CDF give 2 USD.
// The result is not rounded here; callers do that when they write the text. Any pair other than
// these two currencies returns the amount unchanged.
double convertir(const QString& from, const QString& to, double x, std::optional<double> taux) {
    if (from == to) return x;
    const double rate = taux.value_or(kTauxParDefaut);
    if (from == QLatin1String("USD") && to == QLatin1String("CDF")) return x * rate;
    if (from == QLatin1String("CDF") && to == QLatin1String("USD")) return rate > 0 ? x / rate : x;
    return x;
}

// The first of each pair is the key stored on the line. fraisSejour, ligneVentes and ligneService
// write some of these keys literally, so a key changed here must be changed there too.
std::vector<std::pair<QString, QString>> typesLigne() {
    return {{QStringLiteral("consultation"), QStringLiteral("Consultation")},
            {QStringLiteral("hospitalisation"), QStringLiteral("Hospitalisation")},
            {QStringLiteral("medicament"), QStringLiteral("Médicament")},
            {QStringLiteral("analyse"), QStringLiteral("Analyse")},
            {QStringLiteral("imagerie"), QStringLiteral("Imagerie")},
            {QStringLiteral("chambre"), QStringLiteral("Chambre")},
            {QStringLiteral("autre"), QStringLiteral("Autre")}};
}

Totaux totaux(const std::vector<LigneSaisie>& lignes, const QString& assurance) {
    return totaux(lignes, lireMontantCents(assurance));
}

// Each line is rounded before it is added, and the sum is rounded again to remove the drift of
// binary fractions.
Totaux totaux(const std::vector<LigneSaisie>& lignes, double assurance) {
    Totaux t;
    for (const LigneSaisie& l : lignes) t.brut += lireMontantCents(l.montant);
    t.brut = auCent(t.brut);
    // Insurance cannot exceed the invoice: with 100 gross and 120 typed, it becomes 100 and the
    // patient owes 0. The inner max keeps the upper bound from falling below 0, since std::clamp
    // requires ordered bounds.
    t.assurance = std::clamp(auCent(assurance), 0.0, std::max(0.0, t.brut));
    t.patient = auCent(t.brut - t.assurance);
    return t;
}

// Lines that read as 0 or less keep their text, so an empty field stays empty instead of turning
// into "0.00". At 2800, "5600" in CDF becomes "2.00" in USD.
void changerDevise(std::vector<LigneSaisie>& lignes, const QString& ancienne, const QString& nouvelle,
                   std::optional<double> taux) {
    if (ancienne == nouvelle) return;
    for (LigneSaisie& l : lignes) {
        const double v = lireMontantCents(l.montant);
        if (v > 0) l.montant = deux(convertir(ancienne, nouvelle, v, taux));
    }
}

// Differences are counted in microseconds, and the division drops the part of a day begun: 47
// hours give 1 day and 49 hours give 2. An entry later than `now` also gives 1.
int joursDeSejour(const QString& dateEntree, const DateTime& now) {
    const std::optional<DateTime> entree = DateTime::parse(dateEntree);
    constexpr int64_t kJour = int64_t(24) * 3600 * 1000000;
    const int64_t jours = entree ? (now - *entree) / kJour : 0;
    return jours <= 0 ? 1 : int(jours);
}

// Finds the patient's current stay and joins it to the lists already loaded. A service or room
// absent from these lists is left empty, and the stay is still returned.
std::optional<SejourDetecte> detecterSejour(const Patient& patient, const Session& s, const HospitalCareStore& care,
                                            const std::vector<HopitalService>& services,
                                            const std::vector<HopitalChambre>& chambres) {
    if (!patient.id || !s.companyId) return std::nullopt;
    const std::optional<Hospitalisation> h = care.getHospitalisationEnCoursByPatient(*patient.id, *s.companyId);
    if (!h) return std::nullopt;
    SejourDetecte d;
    d.sejour = *h;
    for (const HopitalService& sv : services)
        if (sv.id == h->serviceId) {
            d.service = sv;
            break;
        }
    for (const HopitalChambre& c : chambres)
        if (c.id == h->chambreId) {
            d.chambre = c;
            break;
        }
    // The day count is fixed once here, so the text shown and the line charged use the same
    // number. The total stays in the room's own currency until fraisSejour converts it.
    d.jours = joursDeSejour(h->dateEntree, Clock::now());
    d.totalChambre = d.chambre ? d.chambre->prixJour * d.jours : 0;
    return d;
}

QString texteServiceSejour(const SejourDetecte& d) {
    if (!d.service) return {};
    return QStringLiteral("Service : ") + d.service->nom + QStringLiteral(" — ") + montant(d.service->prix, d.service->devise);
}

QString texteChambreSejour(const SejourDetecte& d) {
    if (!d.chambre) return {};
    // The two amounts go in through a single arg call, so the text put in for %3 is not itself
    // searched for %4.
    return QStringLiteral("Chambre %1 : %2 jour(s) × %3 = %4")
        .arg(d.chambre->numero)
        .arg(d.jours)
        .arg(montant(d.chambre->prixJour, d.chambre->devise), montant(d.totalChambre, d.chambre->devise));
}

// Service and room may have different currencies, so each is converted from its own. The room is
// converted as a whole, which rounds once: 7 days at 1000 CDF are 7000 CDF, or 2.50 USD at 2800,
// where rounding each day to 0.36 would give 2.52.
std::vector<LigneSaisie> fraisSejour(const SejourDetecte& d, const QString& devise, std::optional<double> taux) {
    std::vector<LigneSaisie> out;
    if (d.service)
        out.push_back({QStringLiteral("hospitalisation"), QStringLiteral("Service - ") + d.service->nom,
                       deux(convertir(d.service->devise, devise, d.service->prix, taux))});
    if (d.chambre)
        out.push_back({QStringLiteral("chambre"), QStringLiteral("Chambre %1 (%2 jour(s))").arg(d.chambre->numero).arg(d.jours),
                       deux(convertir(d.chambre->devise, devise, d.totalChambre, taux))});
    return out;
}

std::optional<VentesNonSoldees> detecterVentes(Patient& patient, const Session& s, const HospitalStore& store,
                                               const ClientsStore& clients) {
    if (!patient.id || !s.companyId) return std::nullopt;
    // Sales are looked up by client, so the patient's client id has to be obtained before the
    // query.
    const int64_t client = store.ensurePatientClientId(patient);
    const Json v = clients.getVentesNonSoldeesByClient(client, *s.companyId);
    VentesNonSoldees out{_toDouble(v, "reste_cdf"), _toDouble(v, "reste_usd"), _toInt(v, "nb")};
    // The number of sales decides, not the balances: a result may hold two zero balances, which
    // ligneVentes then turns into no line.
    if (out.nb < 1) return std::nullopt;
    return out;
}

// CDF is shown without decimals and USD with two; a balance of 0 or less is left out.
QString texteVentes(const VentesNonSoldees& v) {
    QStringList parts;
    if (v.resteCdf > 0) parts << QString::number(v.resteCdf, 'f', 0) + QStringLiteral(" FC");
    if (v.resteUsd > 0) parts << deux(v.resteUsd) + QStringLiteral(" USD");
    return QStringLiteral("%1 vente(s) non soldée(s) : ").arg(v.nb) + parts.join(QStringLiteral(" + "));
}

// Both balances are converted before adding and the sum is rounded once: 5600 CDF and 3 USD on a
// USD invoice at 2800 give "5.00". The negated test also turns away a total that is not a number.
std::optional<LigneSaisie> ligneVentes(const VentesNonSoldees& v, const QString& devise, std::optional<double> taux) {
    double total = 0;
    if (v.resteCdf > 0) total += convertir(QStringLiteral("CDF"), devise, v.resteCdf, taux);
    if (v.resteUsd > 0) total += convertir(QStringLiteral("USD"), devise, v.resteUsd, taux);
    if (!(total > 0)) return std::nullopt;
    return LigneSaisie{QStringLiteral("medicament"),
                       QStringLiteral("Médicaments/produits non soldés (%1 vente(s))").arg(v.nb), deux(total)};
}

LigneSaisie ligneService(const HopitalService& sv, const QString& devise, std::optional<double> taux) {
    return {QStringLiteral("consultation"), sv.nom, deux(convertir(sv.devise, devise, sv.prix, taux))};
}

// Checks the patient, then the lines, then the session, and returns at the first failure, before
// any write.
NouvelleFacture enregistrerFacture(const FacturePatient& saisie, const std::vector<LigneSaisie>& lignes,
                                   const Session& s, const HospitalCareStore& care) {
    NouvelleFacture out;
    if (!saisie.patientId) {
        out.refus = kChoisirPatient;
        return out;
    }
    // A line needs both a label and an amount of at least a cent once rounded; the others are
    // dropped without a message as long as one remains.
    std::vector<LigneSaisie> retenues;
    for (const LigneSaisie& l : lignes)
        if (!l.libelle.trimmed().isEmpty() && lireMontantCents(l.montant) > 0) retenues.push_back(l);
    if (retenues.empty()) {
        out.refus = kLigneRequise;
        return out;
    }
    if (!s.companyId || !s.succursaleId) {
        out.session = sector::kSessionInvalide;
        return out;
    }
    // Totals come from the retained lines only, so an amount typed without a label does not enter
    // the total and the invoice agrees with its rows. The insurance is limited again here against
    // this sum.
    const Totaux t = totaux(retenues, saisie.montantAssurance);
    // One instant is shared by the invoice and its rows, so they carry the same creation time.
    const DateTime now = Clock::now();
    FacturePatient& f = out.facture;
    f.patientId = saisie.patientId;
    f.devise = saisie.devise.isEmpty() ? QStringLiteral("CDF") : saisie.devise;
    f.montantTotal = t.brut;
    f.montantAssurance = t.assurance;
    f.montantPatient = t.patient;
    f.montantPaye = 0;
    f.assureur = saisie.assureur.value_or(QString()).trimmed();
    f.statut = QStringLiteral("impayee");
    f.dateFacture = jour();
    f.succursaleId = *s.succursaleId;
    f.companyId = *s.companyId;
    f.isSynced = 0;
    f.pendingAction = QStringLiteral("create");
    f.createdAt = now;
    std::vector<FactureLigne> rows;
    for (const LigneSaisie& l : retenues) {
        FactureLigne r;
        r.type = l.type;
        r.libelle = l.libelle.trimmed();
        r.montant = lireMontantCents(l.montant);
        r.companyId = *s.companyId;
        r.isSynced = 0;
        r.pendingAction = QStringLiteral("create");
        r.createdAt = now;
        rows.push_back(std::move(r));
    }
    // The rows hold no invoice id yet, because it exists only once the invoice is inserted; that
    // is why both are handed over in one call.
    f.id = care.insertFacturePatientWithLignes(f, std::move(rows));
    return out;
}

// ---- the payment

QString montantPropose(const FacturePatient& f) {
    // A settled or overpaid invoice proposes nothing instead of "0.00", an amount encaisser would
    // refuse.
    const double r = reste(f);
    return r > 0 ? deux(r) : QString();
}

Paiement encaisser(const FacturePatient& facture, const Patient& patient, const FacturePaiement& saisie,
                   const Session& s, const HospitalCareStore& care, std::optional<double> taux) {
    Paiement out;
    // Starts as the invoice given, so a refusal returns it unchanged; the stored one replaces it
    // after the write.
    out.facture = facture;
    // Rounding comes before the test, so 0.004 becomes 0 and is refused. Written as a negation,
    // the test refuses a value that is not a number as well.
    const double amount = auCent(saisie.montant);
    if (!(amount > 0)) {
        out.refus = kMontantInvalide;
        return out;
    }
    if (!s.succursaleId || !s.companyId || !facture.id) {
        out.session = sector::kSessionInvalide;
        return out;
    }
    FacturePaiement& p = out.paiement;
    p.factureId = *facture.id;
    p.montant = amount;
    // The currency is taken from the invoice, and the one in `saisie` is ignored, so the amount
    // can be compared with the remainder without conversion.
    p.devise = facture.devise;
    p.modePaiement = saisie.modePaiement.isEmpty() ? QStringLiteral("cash") : saisie.modePaiement;
    p.datePaiement = jour();
    p.succursaleId = *s.succursaleId;
    p.companyId = *s.companyId;
    p.isSynced = 0;
    p.pendingAction = QStringLiteral("create");
    p.createdAt = Clock::now();
    // A patient without an id is passed as none, so the store is not given a record it cannot
    // identify.
    const std::optional<Patient> who = patient.id ? std::optional<Patient>(patient) : std::nullopt;
    const HospitalCareStore::Encaissement done = care.encaisser(p, who, taux.value_or(kTauxParDefaut));
    p.id = done.paiementId;
    out.facture = done.facture;
    out.regleVentes = done.regleVentes;
    return out;
}

// ---- the period views

QString bandeHistorique(const std::vector<FacturePatient>& factures) {
    // Totals are kept per currency and not added across currencies. One loop fills both lists, so
    // billed and paid name the currencies in the same order.
    const std::vector<TotalDevise> t = totauxParDevise(factures);
    QStringList facture, paye;
    for (const TotalDevise& d : t) {
        facture << montant(d.total, d.devise);
        paye << montant(d.paye, d.devise);
    }
    // Without invoices there is no currency to name, so the band shows a bare "0.00".
    const auto joined = [](const QStringList& parts) {
        return parts.isEmpty() ? QStringLiteral("0.00") : parts.join(QStringLiteral(" + "));
    };
    return QStringLiteral("%1 facture(s) · Facturé : %2 · Payé : %3")
        .arg(factures.size())
        .arg(joined(facture), joined(paye));
}

// The paid amount carries no currency of its own; it is in the currency written just before it.
QString detailsHistoriqueFacture(const FacturePatient& f) {
    return f.numeroAffiche() + QStringLiteral(" · ") + f.dateFacture + QStringLiteral(" · ") +
           montant(f.montantPatient, f.devise) + QStringLiteral(" · Payé ") + deux(f.montantPaye);
}

} // namespace kesoru::hopital

#pragma once

#include "documents/hopital_documents.h"
#include "models/analyse_labo.h"
#include "models/examen_imagerie.h"
#include "models/hopital_personnel.h"
#include "models/patient.h"
#include "viewmodels/hopital_frame.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru {
class HospitalCareStore;
class HospitalStore;
}

// Laboratory analyses and imaging examinations: one request that goes forward a step at a time,
// told in two vocabularies.
namespace kesoru::hopital {

// What the two desks call things.
struct Vocabulaire {
    Droit droit;
    QString titre;        // "Laboratoire"
    QString objectName;   // "HopitalLaboratoireScreen"
    QString icone;
    QString vide;         // "Aucune analyse"
    QString entete;       // "Nouvelle demande d'analyse"
    QString champType;    // "Type d'analyse *"
    QString indiceType;
    QString typeRequis;   // "Le type d'analyse est requis"
    QString titreDialogue; // "Saisir le résultat"
    QString champTexte;   // "Résultat"
    QString libelleType;  // "Type d'analyse" (the document's row)
    QString titrePdf;     // "RÉSULTAT D'ANALYSE N° "
    QString prefixeFichier; // "analyse_"
    QString prefixeTitre; // "Analyse "
};
const Vocabulaire& vocabulaire(TypeDemande type);

Demande demandeDe(const AnalyseLabo& a);
Demande demandeDe(const ExamenImagerie& e);

struct Demandes {
    TypeDemande type = TypeDemande::Analyse;
    std::vector<Demande> demandes; // by request day, latest first
    std::vector<PatientNom> patients; // names only
    std::vector<HopitalPersonnel> medecins; // active doctors only

    // The patients by id, made by the load: thousands of cards name them.
    std::unordered_map<int64_t, size_t> indexPatients;
    void indexer();

    QString patientNom(int64_t id) const; // "Patient" when not loaded
    // The doctor's full name; empty for none or one not among the active doctors.
    QString medecinNom(const std::optional<int64_t>& id) const;
};
// The requests come by request day (text), the latest first, as the store reads them.
Demandes chargerDemandes(TypeDemande type, const Session& s, const HospitalCareStore& care, const HospitalStore& store);

// The step a card offers, for those who may manage.
struct Etape {
    QString action;  // the card's button action key
    QString label;   // "Prélever"
    QString suivant; // the status it leads to
    bool saisie = false; // asks for the result (report) first
};
struct StatutDemande {
    QString label;
    QString couleur; // "#D68A0F"
    std::optional<Etape> etape;
};
StatutDemande statutDemande(TypeDemande type, const QString& statut);
// "12.50 CDF", empty without a price.
QString prixDemande(const Demande& d);
// "GLY-1 · Jean Kabila · 2025-03-07".
QString detailsDemande(const Demandes& d, const Demande& r);

// An amount typed in a request's form, as the request holds its price: zero and negative ones
// read; none for an empty or unreadable text.
std::optional<double> prixSaisi(const QString& text);
struct Creation {
    std::optional<int64_t> id;
    std::optional<QString> refus;   // orange
    std::optional<QString> session; // red
};
// `saisie`: the form's columns as typed (its price read by `prixSaisi`), a patient none when its
// id is 0. A request "demande" of today, its type trimmed. A failed insert throws.
Creation creerDemande(const AnalyseLabo& saisie, const Session& s, const HospitalCareStore& care);
Creation creerDemande(const ExamenImagerie& saisie, const Session& s, const HospitalCareStore& care);
// The request moved to `statut`; `texte` (trimmed, an empty one kept) with today's result day
// when given. Only those columns are written. A failed write throws.
void avancerDemande(TypeDemande type, int64_t id, const QString& statut, const std::optional<QString>& texte,
                    const HospitalCareStore& care);

// The step that asks for the result (report): `saisie` is the request (its id) with the text
// typed, moved to `statut` as `avancerDemande` moves it, none typed written as an empty text.
void saisirResultat(const AnalyseLabo& saisie, const QString& statut, const HospitalCareStore& care);
void saisirResultat(const ExamenImagerie& saisie, const QString& statut, const HospitalCareStore& care);

// The document's file name and title: "analyse_En attente.pdf", "Analyse En attente".
QString nomFichierDemande(TypeDemande type, const Demande& d);
QString titreDemande(TypeDemande type, const Demande& d);

} // namespace kesoru::hopital

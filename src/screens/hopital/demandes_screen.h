#pragma once

#include "screens/hopital/hopital_frame.h"
#include "viewmodels/hopital_examens.h"

#include <QCoro/QCoroTask>

#include <set>

namespace kesoru {

// The laboratory and imaging desks: the branch's requests, the request form, the steps of a
// request and the document of a validated one. One screen, told in the desk's vocabulary.
class HopitalDemandesScreen : public HopitalList<hopital::Demande> {
    Q_OBJECT
public:
    HopitalDemandesScreen(hopital::TypeDemande type, QWidget* parent = nullptr);

    hopital::TypeDemande type() const { return _type; }
    // The names and doctors the cards show; the requests themselves are the list's rows.
    const hopital::Demandes& donnees() const { return _donnees; }
    RecordFormSheet* openCreateForm();
    // The step the request's status offers; the result (report) sheet for the step that asks for it.
    void avancer(const hopital::Demande& demande);
    RecordFormSheet* openSaisie(const hopital::Demande& demande);
    void exporterPdf(const hopital::Demande& demande);

private:
    // The request form over the desk's record, `typeColumn` its type's.
    template <class R>
    RecordFormSheet* _openCreateForm(const char* typeColumn);
    // The result (report) sheet over the desk's record, `texteColumn` its text's.
    template <class R>
    RecordFormSheet* _openSaisie(const hopital::Demande& demande, const char* texteColumn);
    void _ecrire(int64_t id, const QString& statut, const std::optional<QString>& texte);
    hopital::TypeDemande _type;
    hopital::Demandes _donnees; // without its requests: they are the list's rows
    std::set<int64_t> _enCours; // steps being written: their button is disabled meanwhile
};

// "/hopital_laboratoire".
class HopitalLaboratoireScreen : public HopitalDemandesScreen {
    Q_OBJECT
public:
    explicit HopitalLaboratoireScreen(QWidget* parent = nullptr)
        : HopitalDemandesScreen(hopital::TypeDemande::Analyse, parent) {}
};

// "/hopital_imagerie".
class HopitalImagerieScreen : public HopitalDemandesScreen {
    Q_OBJECT
public:
    explicit HopitalImagerieScreen(QWidget* parent = nullptr) : HopitalDemandesScreen(hopital::TypeDemande::Examen, parent) {}
};

} // namespace kesoru

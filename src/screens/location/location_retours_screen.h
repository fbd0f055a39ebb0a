#pragma once

#include "models/location_retour.h"
#include "screens/location/location_onglets.h"
#include "viewmodels/location_retours.h"

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabBar;
class QVBoxLayout;

namespace kesoru {

class RecordForm;

// "/location_retours": the tab "Nouveau retour" settles a reservation's return on the server
// (the lines, the fees against the deposit, the mode) and prints its receipt; the tab
// "Historique" lists the branch's mirrored returns with their receipts and the period's report.
class LocationRetoursScreen : public LocationOnglets<LocationRetour> {
    Q_OBJECT
public:
    explicit LocationRetoursScreen(QWidget* parent = nullptr);
    ~LocationRetoursScreen() override;

    static constexpr int kNouveauTab = 0;
    static constexpr int kHistoriqueTab = 1;

    QComboBox* reservationChooser() const { return _chooser; }
    QWidget* lignesBox() const { return _lignesBox; }
    QLabel* resume() const { return _resume; }
    RecordForm* form() const { return _form; }
    const std::vector<location::LigneRetour>& lignes() const { return _lignes; }
    const std::vector<Json>& reservationsActives() const { return _actives; }
    const std::optional<Json>& reservationChoisie() const { return _choisie; }
    double cautionPercue() const { return _caution; }
    bool isSaving() const { return _retour->isBusy(); }
    ServerOperation* retourOperation() const { return _retour; }

    void _choisirReservation(const Json& reservation);
    void _setLigne(size_t index, const QString& key, const QString& text);
    void _enregistrerRetour();
    void _exporterPdf() override;
    std::vector<LocationRetour> _retoursFiltres() const;

protected:
    void _charger() override;
    void _pageRestylee(bool dark) override;

private:
    QWidget* _buildNouveauTab();
    void _chargerReservationsActives();
    void _renderChooser();
    void _renderLignes();
    void _renderResume();
    QString _montant(double value) const;
    void _apresRetour(const Json& recorded, bool annonce);

    std::vector<Json> _actives;
    bool _loadingReservations = false;
    std::optional<Json> _choisie;
    int _choix = 0; // which choice the detail in flight answers
    bool _loadingDetail = false;
    std::vector<location::LigneRetour> _lignes;
    double _caution = 0;
    ServerOperation* _retour = new ServerOperation(this); // "Enregistrer le retour"
    QComboBox* _chooser = nullptr;
    QLabel* _chooserState = nullptr;
    QWidget* _lignesBox = nullptr;
    QVBoxLayout* _lignesLayout = nullptr;
    QLabel* _resume = nullptr;
    RecordForm* _form = nullptr;
};

} // namespace kesoru

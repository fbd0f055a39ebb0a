/*
 * Couples one draft reservation, kept in _nouvelle, to the widgets that edit it. Client, cart and
 * dates live in that draft, and the render methods are there to bring the widgets back in line
 * with it. Creation, balance and cancellation each have their own ServerOperation, so the progress
 * of one can be followed apart from the others. The accessors hand out the live widgets and draft,
 * not copies.
 */
#pragma once

#include "models/location_reservation.h"
#include "screens/location/location_onglets.h"
#include "viewmodels/location_reservations.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTabBar;
class QTimer;
class QVBoxLayout;

namespace kesoru {

class RecordForm;
class RecordFormSheet;

// "/location_reservations": the tab "Nouvelle" books items and halls on the server (search,
// cart, client, dates, advance and deposit, then the receipt); the tab "Réservations" lists the
// branch's mirrored reservations with their detail, receipt, balance and cancellation, and the
// report of the period.
class LocationReservationsScreen : public LocationOnglets<LocationReservation> {
    Q_OBJECT
public:
    explicit LocationReservationsScreen(QWidget* parent = nullptr);
    ~LocationReservationsScreen() override;

    static constexpr int kNouvelleTab = 0;
    static constexpr int kListeTab = 1;

    QScrollArea* nouvellePage() const { return _page; }
    RecordForm* form() const { return _form; }
    QLineEdit* clientSearch() const { return _clientSearch; }
    QListWidget* clientSuggestions() const { return _suggestions; }
    QLineEdit* itemSearch() const { return _itemSearch; }
    QListWidget* itemResults() const { return _results; }
    QWidget* cartBox() const { return _cart; }
    QLabel* joursLabel() const { return _jours; }
    QLabel* totalLabel() const { return _total; }
    QPushButton* periodeBar() const { return _periodeButton; }
    // A reference into the draft: the cart seen through it changes as _nouvelle changes, so copy
    // it to keep a snapshot.
    const std::vector<location::LignePanier>& panier() const { return _nouvelle.panier; }
    const std::optional<Client>& clientSelectionne() const { return _nouvelle.client; }
    const location::NouvelleReservation& nouvelle() const { return _nouvelle; }
    // Looks at the creation alone; a balance or cancellation under way does not make it true.
    bool isSaving() const { return _creation->isBusy(); }
    ServerOperation* creation() const { return _creation; }
    ServerOperation* solde() const { return _solde; }
    ServerOperation* annulation() const { return _annulation; }

    // What the user does, as the widgets do it.
    void _setDates(const QDateTime& sortie, const QDateTime& retour);
    void _choisirClient(const Client& client);
    void _ajouterAuPanier(const location::ArticleServeur& item);
    void _creerReservation();
    void _voirDetail(const LocationReservation& r);
    void _annuler(const LocationReservation& r);
    void _encaisserSolde(const LocationReservation& r);
    void _exporterPdf() override;
    std::vector<LocationReservation> _reservationsFiltrees() const;

protected:
    void _pageRestylee(bool dark) override;

private:
    QWidget* _buildNouvelleTab();
    void _searchClients(const QString& text);
    void _searchItems(const QString& text);
    void _renderClient();
    void _renderResults();
    void _renderPanier();
    QString _texteTotal(int jours) const;
    // Both dates are worked out from the draft at each call, so there is no second copy to keep in
    // step with _nouvelle.
    QDateTime _sortie() const { return location::enQDateTime(_nouvelle.reservation.dateSortie); }
    QDateTime _retour() const { return location::enQDateTime(_nouvelle.reservation.dateRetour); }
    void _renderDates();
    void _resetForm();
    void _suiteOperation(std::optional<QString> recuId);
    // The criteria come in by value, so editing the field or the dates afterwards does not alter
    // the ones this call works with.
    void _chercher(QString text, QDateTime sortie, QDateTime retour, int64_t succursaleId);
    void _montrerDetail(const LocationReservation& r, const Json& detail);
    std::function<void()> _tenir(const QString& id);
    // Shared so that a callback holding its own copy can still read the flag after the screen's
    // memory is gone; a plain bool member would vanish with it.
    std::shared_ptr<bool> _vivant = std::make_shared<bool>(true); // false once the screen is being destroyed
    bool _occupee(const LocationReservation& r) const;

    location::IndexClients _clients;
    // 2800 stands until a rate is read: 10 dollars then count as 28000 francs.
    double _taux = 2800; // francs per dollar, read with the clients: the cart's total converts by it
    location::NouvelleReservation _nouvelle;
    std::vector<location::ArticleServeur> _searchResults;
    std::vector<Client> _clientsFiltres;
    bool _nouveauClient = false;
    // These three pointers have no default value, unlike the widgets below, so the constructor
    // must set them before isSaving() or an accessor reads them.
    ServerOperation* _creation;
    ServerOperation* _solde;
    ServerOperation* _annulation;
    std::set<QString> _enCours; // reservations whose cancellation or balance is being sent

    // The widget pointers start null; code that may run before the page is built must not
    // dereference them.
    RecordForm* _form = nullptr;
    QLineEdit* _clientSearch = nullptr;
    QPushButton* _chip = nullptr;
    QListWidget* _suggestions = nullptr;
    QWidget* _searchArea = nullptr;
    QWidget* _newClientArea = nullptr;
    QLineEdit* _nomClient = nullptr;
    QLineEdit* _telClient = nullptr;
    QPushButton* _sortieButton = nullptr;
    QPushButton* _retourButton = nullptr;
    QLabel* _jours = nullptr;
    QComboBox* _devise = nullptr;
    QLineEdit* _itemSearch = nullptr;
    QListWidget* _results = nullptr;
    QTimer* _debounce = nullptr;
    QWidget* _cart = nullptr;
    QVBoxLayout* _cartLayout = nullptr;
    QLabel* _total = nullptr;
};

} // namespace kesoru

#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/product.h"
#include "services/inventaire_service.h"
#include "utils/pdf_helpers.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QAbstractListModel>
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

// The last count the server accepted on the screen.
struct ComptageValide {
    Json ajustements = Json::array();
    QString numero;
    DateTime at;
};

// What a validation sends, from the counted products in list order.
struct ComptageSoumission {
    std::vector<Comptage> comptages;
    QHash<int64_t, QString> textes; // local id → the text sent, to empty only those afterwards
    QStringList nonSynchronises;
    // The adjustments the count makes as the list shows them (its differences), in the reply's
    // form: what a lost reply found recorded applied.
    Json attendus = Json::array();
    std::map<int64_t, double> stocksAvant; // server id → the stock the list showed (the read-back's "before")
};

namespace comptage {
// A count field's value: trimmed, commas as points; none when empty or not a number.
std::optional<double> valeur(const QString& text);
// Differences within 0.0001 count as none.
bool estEcart(double difference);
// "+" at zero or more, 2 decimals when fractional: "+3", "-2.50".
QString ecartTexte(double difference);
// The report's form: shortest exact text with a decimal part, "+" at zero or more: "+3.0", "-2.5".
QString ecartRapport(double difference);
QString confirmation(size_t comptes, size_t nonSynchronises);
// A value of the reply as the server wrote it.
QString texteServeur(const Json& value);
// The reply's `numero`, or "INV-" + the epoch milliseconds of `now`.
QString numeroDe(const Json& reply, const DateTime& now);
// "/", "\\", ":" and control characters become "-".
QString rapportFileName(const QString& numero);
double totalPositif(const Json& ajustements);
double totalNegatif(const Json& ajustements);
QByteArray renderRapport(const PdfTheme& theme, const Json& company, const ComptageValide& valide, const DateTime& now);
QCoro::Task<QByteArray> buildRapport(Json company, ComptageValide valide);

// A count's products and quantities: only the same count pressed again stands for one whose
// outcome is still unknown.
QString sujet(const std::vector<Comptage>& comptages);
// Through `op`: the connection, then `confirmer` (the user's yes), the token and the inventory
// action; a lost reply is settled by the counted products' stock on the server.
QCoro::Task<OperationResult> valider(ServerOperation& op, int64_t companyId, std::vector<Comptage> comptages,
                                     std::map<int64_t, double> stocksAvant, std::function<QCoro::Task<bool>()> confirmer);
} // namespace comptage

// The count list: every loaded product with its count text, the search over them, and the number
// of differences kept up to date one keystroke at a time (a change redraws one row).
class ComptageModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::DisplayRole, CountRole = Qt::EditRole, SystemeRole = Qt::UserRole + 1, EcartRole, EcartColorRole, ProductIdRole };

    using QAbstractListModel::QAbstractListModel;

    // Keeps the count texts of products already typed.
    void setProducts(std::vector<Product> products);
    const std::vector<Product>& products() const { return _products; }
    void setFilter(const QString& text);
    int visibleCount() const { return int(_visible.size()); }
    const Product& productAt(int visibleRow) const { return _products[size_t(_visible[size_t(visibleRow)])]; }

    QString countText(int64_t productId) const { return _counts.value(productId); }
    void setCountText(int64_t productId, const QString& text);
    int nbEcarts() const { return _ecarts; }

    ComptageSoumission soumission() const;
    // Empties every field still holding the text that was sent.
    void viderEnvoyes(const QHash<int64_t, QString>& envoyes);
    void viderTout();
    // Sets the stock of the adjusted products (first whose server id matches, as integers), in
    // one transaction, then in the list.
    void appliquerAjustements(const Json& ajustements, DatabaseService& db);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void ecartsChanged(int count);

private:
    bool _hasEcart(size_t i) const;
    void _recount();
    void _rowChanged(int64_t productId);

    std::vector<Product> _products;
    std::vector<QString> _keys; // lower-case name, lower-case barcode
    std::vector<QString> _barcodes;
    QHash<int64_t, size_t> _indexById;
    std::vector<int> _visible;
    std::vector<int> _visibleRowOf; // product index → visible row, -1 when hidden
    QHash<int64_t, QString> _counts;
    int _ecarts = 0;
    QString _filter;
};

} // namespace kesoru

#pragma once

#include "core/json.h"

#include <QAbstractListModel>
#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

// The loyalty members as the server sent them and the subset a search leaves. Each member's
// search text is lowered once when the list is set, so a keystroke only compares texts.
class FideliteMembresModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FideliteMembresModel(QObject* parent = nullptr);

    void setMembres(Json membres); // an array of objects; anything else in it is dropped
    const Json& membres() const { return _membres; }
    bool isEmpty() const { return _membres.empty(); }
    // A text of blanks keeps everyone; otherwise the lowered text, untrimmed, must be in the
    // lowered name, phone or card number.
    void setFilter(const QString& text);
    const Json& membreAt(int visibleRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void _refilter();

    Json _membres = Json::array();
    std::vector<QString> _keys; // name, phone and card number lowered, separated by a newline
    std::vector<int> _visible;
    QString _filter;
};

// The loyalty screen without its widgets: the cache, the texts and the readings.
class FideliteClientsViewModel {
public:
    // The cache is the company's own: another company's cache, or an unreadable one, reads as none.
    static std::optional<Json> lireCache(std::optional<int64_t> companyId);
    static void ecrireCache(const Json& membres, std::optional<int64_t> companyId);

    static QString texte(const Json& membre, const char* key); // empty when absent or null
    static QString nom(const Json& membre);                    // "Client" when absent
    static QString niveau(const Json& membre);                 // "Platine", "Or", "Argent", "Bronze"
    static QColor couleurNiveau(const QString& level);
    static QString pointsDisponibles(const Json& membre); // as sent, "0" when absent
    static QString pointsUtilises(const Json& membre);    // whole number, "0" when absent
    static QString ligneCarte(const Json& membre);        // "card · level[ · phone]"
    static std::optional<int64_t> clientId(const Json& membre);

    // A signed whole number other than 0; none for anything else.
    static std::optional<int64_t> lirePoints(const QString& text);

    static QString titreTransaction(const Json& t); // `description`, else `type`
    static QString pointsTransaction(const Json& t); // "+5", "-3", "0"
    static bool gain(const Json& t);                  // points above 0
};

} // namespace kesoru

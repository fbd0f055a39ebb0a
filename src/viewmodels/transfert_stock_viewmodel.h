#pragma once

#include "core/json.h"
#include "viewmodels/server_operation.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kesoru {

struct PdfTheme;

// How a transfer's status shows: its label and which of the fixed colours it takes.
enum class TransfertStatut { enAttente, valide, annule, autre };

struct TransfertCounts {
    int total = 0;
    int enAttente = 0;
    int valides = 0;
    int annules = 0;
};

// A transfer of the list as its card shows it; `record` is the server's map, kept for the report.
struct TransfertRow {
    Json id; // as the server sent it (a number or its text): posted back the same
    QString numero;
    QString statut; // "en_attente" when missing
    TransfertStatut kind = TransfertStatut::autre;
    QString statutLabel;
    QString date;   // dd/MM/yyyy HH:mm, "-"
    QString source;
    QString destination;
    QString motif;
    QString details; // "Pain (x2), Lait (x1.5)"
    QString totalQuantite;
    bool pending = false;
    Json record;
};

// The transfers list without its widgets: status, card texts, counts and the PDF report.
namespace transferts {

// The rows of the list reply's `data`, in its order; anything but an array gives none.
std::vector<TransfertRow> rows(const Json& transferts);
TransfertCounts counts(const std::vector<TransfertRow>& rows);

// The `statut` text, "en_attente" when missing.
QString statut(const Json& transfert);
TransfertStatut statutKind(const QString& statut);
QString statutLabel(const QString& statut);
// Pending (or missing) transfers offer "Valider" and "Annuler".
bool isPending(const Json& transfert);

TransfertCounts counts(const Json& transferts);
// dd/MM/yyyy HH:mm of an ISO date-time; "-" when missing or unreadable.
QString formatDateTime(const Json& transfert);
// "Pain (x2), Lait (x1.5)"; "-" without lines.
QString detailsText(const Json& transfert);
// As the server sent it; "0" when missing.
QString totalQuantiteText(const Json& transfert);
QString text(const Json& map, const char* key); // "" when missing
// "01/03/2025  →  31/03/2025"
QString periodText(QDate from, QDate to);

struct Report {
    QByteArray pdf;
    QString fileName;
    int transferts = 0;
    int articles = 0;
    int64_t quantite = 0;
};
Report report(const PdfTheme& theme, const Json& transferts, QDate from, QDate to, QDate today);

// A branch of the list reply: its `id` read as an integer (its text parsed), and its `nom`.
struct Branche {
    int64_t id = 0;
    QString nom;
};
std::vector<Branche> branches(const Json& succursales);

// The lenient readings of a product of the source branch.
std::optional<int64_t> productId(const Json& product);
double productStock(const Json& product); // a number or numeric text; 0 otherwise

// The creation sheet's cart: one line per product, in the order of first addition. The quantity
// starts at 1 and is bounded by the stock the product showed when its line was made.
class TransfertCart {
public:
    struct Line {
        int64_t productId = 0;
        QString name;
        double available = 0;
        double quantity = 1;
    };

    // A tap on a listed product: a new line, or one more unit while within the stock read now.
    void add(const Json& product);
    void plus(size_t line);
    void minus(size_t line); // at 1 or less the line goes
    void setQuantity(size_t line, double quantity); // lowered to the available stock
    void remove(size_t line);
    void clear() { _lines.clear(); }

    bool contains(int64_t productId) const;
    const std::vector<Line>& lines() const { return _lines; }
    bool empty() const { return _lines.empty(); }

private:
    std::vector<Line> _lines;
};

// The first check that fails; none when the transfer may be sent.
std::optional<QString> verifier(std::optional<int64_t> source, std::optional<int64_t> destination,
                                const TransfertCart& cart);
// {"action":"create","source_succursale_id":…,"dest_succursale_id":…,"motif":…,"items":[…]}
Json createBody(int64_t source, int64_t destination, const QString& motif, const TransfertCart& cart);

// The transfer's id as a text, whatever its JSON form.
QString idText(const Json& id);

// Creates the transfer through `op`. A lost reply is settled by the day's transfers read back:
// one not among `connus` (ids as text), between the same branches with the same reason, means
// it was created.
QCoro::Task<OperationResult> creer(ServerOperation& op, Json body, std::set<QString> connus);
// "validate" or "cancel" of the listed `transfert` through `op`; a lost reply is settled by the
// transfers of its day read back: the transfer in the state asked means it was done.
QCoro::Task<OperationResult> agir(ServerOperation& op, QString action, Json id, Json transfert);

} // namespace transferts
} // namespace kesoru

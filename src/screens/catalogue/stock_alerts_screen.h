#pragma once

#include "viewmodels/catalogue.h"
#include "widgets/kesoru_screen.h"

#include <QAbstractListModel>

class QLabel;
class QListView;
class QStackedWidget;
class QTabWidget;

namespace kesoru {

class KesoruTitleBar;

// One tab's rows: the product, its trailing text and that text's colour.
class StockAlertModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::DisplayRole, SubtitleRole = Qt::UserRole + 1, TrailingRole, ColorRole, ConsommableRole };
    struct Row {
        QString name;
        QString subtitle;
        QString trailing;
        QColor color;
        bool consommable = false;
    };
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return _rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Row> _rows;
};

// "Rapport des stocks": the branch's products at or under their alert threshold, and those past
// or near their expiry date. It follows the product list live and writes nothing.
class StockAlertsScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit StockAlertsScreen(QWidget* parent = nullptr);

    QTabWidget* tabs() const { return _tabs; }
    StockAlertModel* lowStockModel() const { return _low; }
    StockAlertModel* expiringModel() const { return _expiring; }
    // The empty text of a tab when its list is empty, else empty.
    QString emptyTextShown(int tab) const;

protected:
    void _charger() override;

private:
    QWidget* _buildList(const QString& icon, const QString& emptyText, StockAlertModel* model, QStackedWidget** pages);
    void _refresh();

    KesoruTitleBar* _titleBar = nullptr;
    QTabWidget* _tabs = nullptr;
    StockAlertModel* _low = nullptr;
    StockAlertModel* _expiring = nullptr;
    QStackedWidget* _lowPages = nullptr;
    QStackedWidget* _expiringPages = nullptr;
    QStringList _emptyTexts;
};

} // namespace kesoru

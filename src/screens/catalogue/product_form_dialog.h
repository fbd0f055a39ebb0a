#pragma once

#include "models/category.h"
#include "viewmodels/catalogue.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kesoru {

class KesoruTextField;
class ProductThumbnail;

// The product form: a new product, service or consumable, or an edit of one (with its photo
// row and the locked stock). It shows and collects the values; the products screen validates
// and saves them. A tap outside does not close it.
class ProductFormDialog : public QDialog {
    Q_OBJECT
public:
    struct Context {
        bool isAdmin = false;
        QString branchName;
        std::vector<Category> categories;
    };

    ProductFormDialog(QWidget* parent, ProductForm form, Context context);

    // The values as the fields hold them now.
    ProductForm form() const;
    void showErrors(const FormErrors& errors);
    void setBarcode(const QString& barcode);
    void setExpiryDate(const DateTime& date);
    // The photo row (edit only).
    void setPhoto(std::optional<QString> address);
    void setPhotoBusy(bool busy);

    KesoruTextField* field(const QString& column) const; // "name", "selling_price", "stock" …
    QComboBox* natureBox() const { return _nature; }
    QComboBox* categoryBox() const { return _category; }
    QComboBox* currencyBox() const { return _currency; }
    QPushButton* expiryButton() const { return _expiry; }
    QPushButton* scanButton() const { return _scan; }
    QPushButton* confirmButton() const { return _confirm; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* uploadButton() const { return _upload; }
    QPushButton* removePhotoButton() const { return _removePhoto; }
    ProductThumbnail* photo() const { return _photo; }
    QWidget* stockBlock() const { return _stockBlock; }
    QLabel* lockedStock() const { return _lockedStock; }
    QString title() const;

    static ProductFormDialog* openDialog(); // the latest one open, or null

signals:
    void confirmRequested();
    void scanRequested();
    void expiryRequested();
    void uploadRequested();
    void removePhotoRequested();

private:
    KesoruTextField* _addField(const QString& column, const QString& label, const QString& hint, const QString& text,
                               QVBoxLayout* into);
    void _natureChanged();
    void _showExpiry();

    ProductForm _form;
    Context _context;
    std::map<QString, KesoruTextField*> _fields;
    QComboBox* _nature = nullptr;
    QComboBox* _category = nullptr;
    QComboBox* _currency = nullptr;
    QPushButton* _expiry = nullptr;
    QPushButton* _scan = nullptr;
    QPushButton* _confirm = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _upload = nullptr;
    QPushButton* _removePhoto = nullptr;
    ProductThumbnail* _photo = nullptr;
    QWidget* _stockBlock = nullptr;
    QLabel* _lockedStock = nullptr;
    QLabel* _title = nullptr;
};

} // namespace kesoru

/*
 * Builds the product form from a ProductForm value and hands the edited values back on request.
 * The constructor lays out the widgets and registers the text fields in _fields by column name;
 * form() later overlays what those fields hold on the _form copy, so a value without a widget
 * comes back unchanged. The category, the expiry date and the photo address are written straight
 * into _form when they change, because no text field holds them. Buttons that need outside work
 * only emit signals, and the owner answers through setters such as setBarcode(), setExpiryDate()
 * and setPhoto().
 */
#include "screens/catalogue/product_form_dialog.h"

#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/product_thumbnail.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {
// The label has no parent here; adding it to a layout gives it one, and with it an owner.
QLabel* caption(const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(kesoruFont(12, QFont::DemiBold));
    l->setStyleSheet(styles::textColor(secondaryText(false)));
    return l;
}
// The form is light whatever the look of the screen under it.
QString comboStyle() {
    const FieldColors f = fieldColors(false);
    return QStringLiteral("QComboBox { background: %1; border: 1px solid %2; border-radius: 8px; padding: 6px 10px; min-height: 24px; }")
        .arg(styleColor(f.fill), styleColor(f.border));
}
} // namespace

// The form and the context are taken by value and moved in, so the dialog works on its own copy
// and the caller's values stay untouched until it asks for form(). The order of the steps matters:
// _natureChanged() needs _stockBlock and setPhoto() needs the photo buttons, so each is called
// after these exist.
ProductFormDialog::ProductFormDialog(QWidget* parent, ProductForm form, Context context)
    : QDialog(parent), _form(std::move(form)), _context(std::move(context)) {
    setObjectName(QStringLiteral("productFormDialog"));
    setModal(true);
    // The dialog deletes itself once closed, so an owner that keeps a pointer must watch for its
    // destruction.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("#productFormDialog { background: white; }"));
    const bool edit = _form.isEdit();
    setWindowTitle(edit ? QStringLiteral("Modifier le produit") : QStringLiteral("Ajouter un produit"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("formHeader"));
    header->setFixedHeight(58);
    header->setStyleSheet(edit ? QStringLiteral("#formHeader { background: %1; }").arg(styleColor(toneSolid(StatusTone::Warning)))
                               : QStringLiteral("#formHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                                "stop:0 %1, stop:1 %2); }")
                                     .arg(styleColor(kesoruBrandBlue()), styleColor(kesoruBrandGreen())));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 8, 0);
    _title = new QLabel((edit ? QStringLiteral("✏️  ") : QStringLiteral("➕  ")) + windowTitle());
    _title->setFont(kesoruFont(18, QFont::Bold));
    _title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    headerRow->addWidget(_title, 1);
    auto* close = new QToolButton;
    close->setText(QStringLiteral("×"));
    close->setToolTip(QStringLiteral("Fermer"));
    close->setStyleSheet(QStringLiteral("color: white; font-size: 20px; border: none; background: transparent;"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close);
    layout->addWidget(header);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* bodyWidget = new QWidget;
    bodyWidget->setObjectName(QStringLiteral("formBody"));
    bodyWidget->setStyleSheet(QStringLiteral("#formBody { background: white; }"));
    auto* body = new QVBoxLayout(bodyWidget);
    body->setContentsMargins(16, 14, 16, 8);
    body->setSpacing(10);
    scroll->setWidget(bodyWidget);
    layout->addWidget(scroll, 1);

    // Only an edit gets the photo row. For a new product _photo, _upload and _removePhoto stay
    // null, which is why setPhoto() and setPhotoBusy() test _photo before touching any of them.
    if (edit) {
        auto* photoRow = new QHBoxLayout;
        _photo = new ProductThumbnail(_form.imageUrl, 72, nullptr, 12);
        photoRow->addWidget(_photo);
        auto* buttons = new QVBoxLayout;
        _upload = new QPushButton;
        _upload->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; color: %1; border-radius: 8px; padding: 6px 12px; }")
                                   .arg(styleColor(kesoruBrandBlue())));
        connect(_upload, &QPushButton::clicked, this, &ProductFormDialog::uploadRequested);
        _removePhoto = new QPushButton(QStringLiteral("🗑 Supprimer"));
        _removePhoto->setFlat(true);
        _removePhoto->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(styleColor(toneSolid(StatusTone::Danger))));
        connect(_removePhoto, &QPushButton::clicked, this, &ProductFormDialog::removePhotoRequested);
        buttons->addWidget(_upload);
        buttons->addWidget(_removePhoto);
        buttons->addStretch(1);
        photoRow->addLayout(buttons);
        photoRow->addStretch(1);
        body->addLayout(photoRow);
        // Called last because it sets the text of _upload and the visibility of _removePhoto,
        // which must both exist by now.
        setPhoto(_form.imageUrl);
    }

    _addField(QStringLiteral("name"), QStringLiteral("Nom du produit ou service *"), QStringLiteral("Ex: Coca-Cola 33cl"),
              _form.name, body);

    body->addWidget(caption(QStringLiteral("Nature")));
    _nature = new QComboBox;
    _nature->setStyleSheet(comboStyle());
    _nature->addItem(QStringLiteral("Produit"), QStringLiteral("product"));
    _nature->addItem(QStringLiteral("Service"), QStringLiteral("service"));
    _nature->addItem(QStringLiteral("Consommable"), QStringLiteral("consommable"));
    // findData() gives -1 for a nature that is not in the list; max() turns this into 0, so the
    // box shows "Produit" instead of nothing. The signal is connected after this line, so the
    // initial choice does not reach _natureChanged() while _stockBlock is still null.
    _nature->setCurrentIndex(std::max(0, _nature->findData(_form.nature)));
    connect(_nature, &QComboBox::currentIndexChanged, this, &ProductFormDialog::_natureChanged);
    body->addWidget(_nature);

    body->addWidget(caption(QStringLiteral("Catégorie")));
    _category = new QComboBox;
    _category->setStyleSheet(comboStyle());
    _category->setPlaceholderText(QStringLiteral("Sélectionner une catégorie"));
    // The invalid QVariant stands for "no category"; the handler below tells it from a real id
    // with isValid().
    _category->addItem(QStringLiteral("Aucune catégorie"), QVariant());
    // Index 0 is the "no category" entry, and it stays selected when the form's category is
    // missing from the list. The categories start at index 1, hence count() - 1 right after an
    // insertion: the first category added makes the count 2 and gets index 1.
    int shown = 0;
    for (const Category& c : _context.categories) {
        _category->addItem(c.name, QVariant::fromValue<qlonglong>(c.id.value_or(0)));
        if (_form.categoryId && c.id == _form.categoryId) shown = _category->count() - 1;
    }
    _category->setCurrentIndex(shown);
    // Only a choice here changes the category: one missing from the list is saved back as it was.
    connect(_category, &QComboBox::activated, this, [this](int index) {
        const QVariant v = _category->itemData(index);
        _form.categoryId = v.isValid() ? std::optional<int64_t>(v.toLongLong()) : std::nullopt;
    });
    body->addWidget(_category);

    // Without admin rights the purchase price has no field at all. form() then falls back on the
    // value in _form, so saving an edit keeps the cost the user could not see.
    if (_context.isAdmin)
        _addField(QStringLiteral("purchase_price"), QStringLiteral("Coût de revient"), QStringLiteral("0"),
                  _form.purchasePrice, body);
    _addField(QStringLiteral("selling_price"), QStringLiteral("Prix de vente *"), QStringLiteral("0"), _form.sellingPrice,
              body);

    body->addWidget(caption(QStringLiteral("Devise")));
    _currency = new QComboBox;
    _currency->setStyleSheet(comboStyle());
    _currency->addItem(QStringLiteral("USD"), 1);
    _currency->addItem(QStringLiteral("FC"), 2);
    // Only id 1 selects USD; every other id shows FC. form() reads the id back from the entry's
    // data, not from the index.
    _currency->setCurrentIndex(_form.currencyId == 1 ? 0 : 1);
    body->addWidget(_currency);

    _addField(QStringLiteral("wholesale_price"), QStringLiteral("Prix de gros"), QStringLiteral("0"), _form.wholesalePrice,
              body);
    _addField(QStringLiteral("emplacement"), QStringLiteral("Emplacement"), QStringLiteral("Ex: Rayon A"), _form.emplacement,
              body);

    // The stock widgets share one container so that _natureChanged() can hide them together for a
    // service.
    _stockBlock = new QWidget;
    auto* stock = new QVBoxLayout(_stockBlock);
    stock->setContentsMargins(0, 0, 0, 0);
    stock->setSpacing(8);
    if (!_context.branchName.isEmpty()) {
        auto* info = new QLabel(QStringLiteral("🏪 Stock pour ") + _context.branchName);
        info->setStyleSheet(styles::toneBox(StatusTone::Info, false));
        stock->addWidget(info);
    }
    // Only a new product gets an editable "stock" field. In an edit the quantity is a plain label
    // and _fields has no "stock" entry, so form() returns the quantity the form was opened with.
    if (!edit) {
        _addField(QStringLiteral("stock"), QStringLiteral("Quantité actuelle"), QStringLiteral("0"), _form.stock, stock);
    } else {
        _lockedStock = new QLabel(QStringLiteral("🔒 Stock : ") + _form.stock);
        const ToneColors neutral = toneColors(StatusTone::Neutral, false);
        _lockedStock->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 10px;")
                                        .arg(styleColor(neutral.tint), styleColor(neutral.onTint)));
        stock->addWidget(_lockedStock);
        auto* hint = new QLabel(QStringLiteral("Utilisez Entrée/Sortie Stock pour modifier la quantité"));
        hint->setStyleSheet(styles::textColor(hintText(false)));
        hint->setFont(kesoruFont(12));
        stock->addWidget(hint);
    }
    _addField(QStringLiteral("min_stock_alert"), QStringLiteral("Stock minimum (facultatif)"), QStringLiteral("5"),
              _form.minStock, stock);
    body->addWidget(_stockBlock);

    auto* barcodeRow = new QHBoxLayout;
    // Passing a null layout registers the field without placing it; it goes into the row below,
    // next to the scan button.
    _addField(QStringLiteral("barcode"), QStringLiteral("Code-barres"), QStringLiteral("Scanner ou laisser vide (auto)"),
              _form.barcode, nullptr);
    barcodeRow->addWidget(_fields[QStringLiteral("barcode")], 1);
    _scan = new QPushButton(QStringLiteral("📷"));
    _scan->setToolTip(QStringLiteral("Scanner le code-barres"));
    _scan->setFixedSize(44, 44);
    connect(_scan, &QPushButton::clicked, this, &ProductFormDialog::scanRequested);
    barcodeRow->addWidget(_scan);
    body->addLayout(barcodeRow);

    _addField(QStringLiteral("tva_rate"), QStringLiteral("TVA (%)"), QStringLiteral("0"), _form.tva, body);

    body->addWidget(caption(QStringLiteral("Date d'expiration")));
    _expiry = new QPushButton;
    const FieldColors field = fieldColors(false);
    _expiry->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: %1; border: 1px solid %2; border-radius: 8px;"
                                          " padding: 8px 10px; }")
                               .arg(styleColor(field.fill), styleColor(field.border)));
    connect(_expiry, &QPushButton::clicked, this, &ProductFormDialog::expiryRequested);
    body->addWidget(_expiry);
    _showExpiry();

    // Built by hand instead of through _addField() because it needs the multi-line kind. It must
    // still be entered in _fields, or form() would not read it and showErrors() would not reach
    // it.
    auto* description = new KesoruTextField(kesoruFieldDecoration(QStringLiteral("Notes internes (optionnel)"),
                                                                  {.fillColor = {}, .label = QStringLiteral("Description")}),
                                            nullptr, KesoruTextField::Kind::MultiLine);
    description->setText(_form.description);
    _fields[QStringLiteral("description")] = description;
    body->addWidget(description);
    body->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 0);
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _confirm = new QPushButton(edit ? QStringLiteral("⟳ Modifier") : QStringLiteral("💾 Ajouter"));
    _confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                                           "padding: 9px 16px; font-weight: bold; }")
                                .arg(styleColor(toneSolid(edit ? StatusTone::Warning : StatusTone::Success))));
    connect(_confirm, &QPushButton::clicked, this, &ProductFormDialog::confirmRequested);
    footer->addWidget(_cancel, 1);
    footer->addWidget(_confirm, 2);
    layout->addLayout(footer);
    // Applies the initial nature to the stock block, which the combo box could not do while it was
    // being filled.
    _natureChanged();
}

// Creates a text field, fills it and registers it under its column name. That name is the key
// form() and showErrors() use later, so it has to match theirs exactly. With a null layout the
// caller has to place the field, which has no parent until then.
KesoruTextField* ProductFormDialog::_addField(const QString& column, const QString& label, const QString& hint,
                                              const QString& text, QVBoxLayout* into) {
    auto* f = new KesoruTextField(kesoruFieldDecoration(hint, {.fillColor = {}, .label = label}));
    f->setText(text);
    _fields[column] = f;
    if (into) into->addWidget(f);
    return f;
}

// Null means that the form was built without this column, as for "stock" in an edit or
// "purchase_price" without admin rights.
KesoruTextField* ProductFormDialog::field(const QString& column) const {
    const auto it = _fields.find(column);
    return it == _fields.end() ? nullptr : it->second;
}

QString ProductFormDialog::title() const { return windowTitle(); }

// Hiding the block does not clear it: the quantity and the minimum typed before a switch to
// "service" are still returned by form().
void ProductFormDialog::_natureChanged() {
    _stockBlock->setVisible(_nature->currentData().toString() != QStringLiteral("service"));
}

void ProductFormDialog::_showExpiry() {
    _expiry->setText(_form.expiryDate ? QStringLiteral("📅 ") + shortDate(*_form.expiryDate)
                                      : QStringLiteral("📅 Non définie"));
}

// Starts from a copy of _form, so the identity, category, expiry date and photo address pass
// through, then overwrites what the widgets hold. A column without a field keeps the value from
// the copy.
ProductForm ProductFormDialog::form() const {
    ProductForm f = _form;
    auto text = [this](const char* column, const QString& fallback) {
        const KesoruTextField* field = this->field(QString::fromLatin1(column));
        return field ? field->text() : fallback;
    };
    f.name = text("name", f.name);
    f.barcode = text("barcode", f.barcode);
    f.purchasePrice = text("purchase_price", f.purchasePrice);
    f.sellingPrice = text("selling_price", f.sellingPrice);
    f.wholesalePrice = text("wholesale_price", f.wholesalePrice);
    f.emplacement = text("emplacement", f.emplacement);
    f.stock = text("stock", f.stock);
    f.minStock = text("min_stock_alert", f.minStock);
    f.tva = text("tva_rate", f.tva);
    f.description = text("description", f.description);
    f.nature = _nature->currentData().toString();
    f.currencyId = _currency->currentData().toLongLong();
    return f;
}

// Walks through the fields rather than the errors, so a field that has become valid loses its old
// message. An error whose column has no field is not shown.
void ProductFormDialog::showErrors(const FormErrors& errors) {
    for (auto& [column, field] : _fields) {
        const auto it = errors.find(column);
        field->setErrorText(it == errors.end() ? QString() : it->second);
    }
}

void ProductFormDialog::setBarcode(const QString& barcode) { _fields[QStringLiteral("barcode")]->setText(barcode); }

// The date lives only in _form; the button merely displays it, so both are updated together.
void ProductFormDialog::setExpiryDate(const DateTime& date) {
    _form.expiryDate = date;
    _showExpiry();
}

// An empty address counts as no photo. _form is updated even without a photo row, so that form()
// reports the same address as the last call here.
void ProductFormDialog::setPhoto(std::optional<QString> address) {
    if (address && address->isEmpty()) address.reset();
    _form.imageUrl = address;
    if (!_photo) return;
    _photo->setAddress(address);
    _upload->setText(address ? QStringLiteral("⬆ Changer la photo") : QStringLiteral("⬆ Ajouter une photo"));
    _removePhoto->setVisible(address.has_value());
}

// Locks both photo buttons for the duration of an operation, so a second upload or removal cannot
// be started from this form meanwhile.
void ProductFormDialog::setPhotoBusy(bool busy) {
    if (!_photo) return;
    _photo->setBusy(busy);
    _upload->setEnabled(!busy);
    _removePhoto->setEnabled(!busy);
}

// Searches the application's top-level widgets, so no list of open forms has to be kept. A dialog
// that is closed but not yet deleted is skipped by the visibility test.
ProductFormDialog* ProductFormDialog::openDialog() {
    ProductFormDialog* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ProductFormDialog*>(w); d && d->isVisible()) found = d;
    return found;
}

} // namespace kesoru

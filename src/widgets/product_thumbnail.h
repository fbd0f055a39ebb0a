#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace kesoru {

class KesoruSpinner;

// A product's photo in a rounded square: the picture loaded from its address (cropped to cover),
// a small progress circle while it loads, and a restaurant-menu mark without a picture or when
// it cannot be loaded. Holds no state of the product.
class ProductThumbnail : public QWidget {
    Q_OBJECT
public:
    enum class State { empty, loading, loaded, failed };

    ProductThumbnail(std::optional<QString> address, int size, QWidget* parent = nullptr, int radius = 8);

    void setAddress(std::optional<QString> address);
    std::optional<QString> address() const { return _address; }
    // An upload or removal under way: the progress circle, whatever the picture.
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    State state() const { return _state; }
    int iconSize() const { return _size / 2; }

    // The full address of a photo path: kept when it has a scheme, else under the server's address.
    static QUrl resolve(const QString& address);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _load();
    void _showSpinner();

    std::optional<QString> _address;
    int _size;
    int _radius;
    bool _busy = false;
    State _state = State::empty;
    QImage _image;
    KesoruSpinner* _spinner = nullptr;
    int _generation = 0;
};

} // namespace kesoru

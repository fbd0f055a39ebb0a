#pragma once

#include <QCheckBox>

namespace kesoru {

// An on/off setting drawn as a switch: its text, then the rounded track with its knob (the
// accent when on), in the palette of the screen it stands on. Still a check box to the code:
// `isChecked`, `toggled`, a click anywhere on it.
class KesoruSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit KesoruSwitch(const QString& text, QWidget* parent = nullptr);

    // The palette it is drawn in: its screen's.
    bool dark() const;
    // Where the track stands.
    QRect trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace kesoru

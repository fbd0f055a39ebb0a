/*
 * Turns a status tone, an accent hue or the dark flag into concrete colours, and those colours
 * into Qt palettes and style sheet text. Control runs one way: the colour functions read
 * KesoruDesktopPalette or literals, the functions in styles format the results through styleColor,
 * and applyDialogLook and makeSectionTitle put the finished text on widgets. Nothing is kept
 * between calls, and a returned string has its colours baked in. After a theme switch, the strings
 * must therefore be built again with the new flag and set on their widgets again.
 */
#include "theme/kesoru_tokens.h"

#include "theme/kesoru_mark.h"
#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_widget_tokens.h"

#include <QLabel>
#include <QWidget>

namespace kesoru {

namespace {
// Works on its own copy, so the caller's colour is untouched. The opacity, from 0 to 1, replaces
// the alpha the colour had and is not multiplied with it.
QColor alpha(QColor c, qreal opacity) {
    c.setAlphaF(opacity);
    return c;
}
} // namespace

QString styleColor(const QColor& color) { return color.name(QColor::HexArgb); }

// Fills the three colour groups in one loop, so an inactive window looks the same as the active
// one. Only the disabled group differs: its text is muted and its highlight falls back to the
// raised fill.
QPalette darkSurfacePalette() {
    const KesoruDesktopPalette pal(true);
    const QColor panel = pal.panel();
    // Same value as the dark fill in fieldColors. Change both together, or fields drawn from the
    // palette and fields drawn by styles::fieldEditor will no longer match.
    const QColor base(0x13, 0x22, 0x36);     // the fields' fill
    const QColor raised(0x1A, 0x2C, 0x42);   // buttons, header sections, alternate rows
    QPalette p;
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        const QColor text = off ? pal.mutedText() : pal.text();
        p.setColor(g, QPalette::Window, panel);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::AlternateBase, raised);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::PlaceholderText, pal.mutedText());
        p.setColor(g, QPalette::Button, raised);
        p.setColor(g, QPalette::ButtonText, text);
        p.setColor(g, QPalette::BrightText, Qt::white);
        p.setColor(g, QPalette::ToolTipBase, panel);
        // Uses the full text colour in the disabled group too, so tooltips stay as readable as
        // elsewhere.
        p.setColor(g, QPalette::ToolTipText, pal.text());
        p.setColor(g, QPalette::Highlight, off ? raised : toneColors(StatusTone::Info, true).solid);
        p.setColor(g, QPalette::HighlightedText, Qt::white);
        p.setColor(g, QPalette::Link, toneColors(StatusTone::Info, true).text);
        // The five bevel roles run from lightest to darkest. Styles that draw frames and grooves
        // from them rely on that order to show which edge is lit.
        p.setColor(g, QPalette::Light, QColor(0x2A, 0x3B, 0x52));
        p.setColor(g, QPalette::Midlight, QColor(0x22, 0x34, 0x4A));
        p.setColor(g, QPalette::Mid, QColor(0x1B, 0x2B, 0x40));
        p.setColor(g, QPalette::Dark, QColor(0x0A, 0x12, 0x20));
        p.setColor(g, QPalette::Shadow, Qt::black);
    }
    return p;
}

// A null surface is ignored. Calling it again with the other flag undoes the earlier call, because
// an empty QPalette sets no roles of its own.
void applySurfacePalette(QWidget* surface, bool dark) {
    if (!surface) return;
    if (dark) surface->setPalette(darkSurfacePalette());
    else surface->setPalette(QPalette()); // back to what it inherits
}

// Each case fills ToneColors by position, and the entries are all QColor, so a swapped pair or a
// reordered struct would still compile and show up only as wrong colours on screen.
ToneColors toneColors(StatusTone tone, bool dark) {
    // Light: solid fills and deep text on pale tints. Dark: the same hues lifted, their tints
    // translucent over the page so the cards keep the palette's depth.
    switch (tone) {
    case StatusTone::Success:
        return dark ? ToneColors{QColor(0x22, 0xA8, 0x5A), alpha(QColor(0x22, 0xC5, 0x5E), 0.18), QColor(0x86, 0xEF, 0xAC),
                                 QColor(0x4A, 0xDE, 0x80)}
                    : ToneColors{QColor(0x16, 0xA3, 0x4A), QColor(0xDC, 0xFC, 0xE7), QColor(0x16, 0x65, 0x34),
                                 QColor(0x15, 0x80, 0x3D)};
    case StatusTone::Warning:
        return dark ? ToneColors{QColor(0xD9, 0x82, 0x0B), alpha(QColor(0xF5, 0x9E, 0x0B), 0.18), QColor(0xFC, 0xD3, 0x4D),
                                 QColor(0xFB, 0xBF, 0x24)}
                    : ToneColors{QColor(0xEA, 0x8C, 0x10), QColor(0xFE, 0xF3, 0xC7), QColor(0x92, 0x40, 0x0E),
                                 QColor(0xB4, 0x53, 0x09)};
    case StatusTone::Danger:
        return dark ? ToneColors{QColor(0xDC, 0x3B, 0x3B), alpha(QColor(0xEF, 0x44, 0x44), 0.18), QColor(0xFC, 0xA5, 0xA5),
                                 QColor(0xF8, 0x71, 0x71)}
                    : ToneColors{QColor(0xDC, 0x26, 0x26), QColor(0xFE, 0xE2, 0xE2), QColor(0x99, 0x1B, 0x1B),
                                 QColor(0xDC, 0x26, 0x26)};
    case StatusTone::Info:
        return dark ? ToneColors{QColor(0x2E, 0x8F, 0xD6), alpha(QColor(0x3B, 0x9B, 0xE0), 0.20), QColor(0x93, 0xC5, 0xFD),
                                 QColor(0x60, 0xA5, 0xFA)}
                    : ToneColors{kesoruBrandBlue(), QColor(0xDB, 0xEA, 0xFE), QColor(0x1E, 0x40, 0xAF),
                                 QColor(0x25, 0x63, 0xEB)};
    // Neutral leaves the switch for the return below, which also answers a value outside the enum,
    // so each path returns a colour set.
    case StatusTone::Neutral: break;
    }
    return dark ? ToneColors{QColor(0x47, 0x55, 0x69), alpha(QColor(Qt::white), 0.08), QColor(0xCB, 0xD5, 0xE1),
                             QColor(0x94, 0xA3, 0xB8)}
                : ToneColors{QColor(0x64, 0x74, 0x8B), QColor(0xF1, 0xF5, 0xF9), QColor(0x33, 0x41, 0x55),
                             QColor(0x64, 0x74, 0x8B)};
}

QColor accentHue(AccentHue hue, bool dark) {
    switch (hue) {
    case AccentHue::Teal: return dark ? QColor(0x2D, 0xD4, 0xBF) : QColor(0x0D, 0x94, 0x88);
    case AccentHue::Purple: return dark ? QColor(0xA7, 0x8B, 0xFA) : QColor(0x8B, 0x5C, 0xF6);
    case AccentHue::Pink: return dark ? QColor(0xF4, 0x72, 0xB6) : QColor(0xEC, 0x48, 0x99);
    // Gold is the fallback: it and an unlisted value both reach the return after the switch.
    case AccentHue::Gold: break;
    }
    return dark ? QColor(0xFA, 0xCC, 0x15) : QColor(0xD4, 0xA0, 0x17);
}

// Only the dark side follows KesoruDesktopPalette; the light side is a literal here. A change to
// the palette's light text does not reach this function, but it does reach styles::sectionTitle,
// which reads the palette for both modes.
QColor pageText(bool dark) { return dark ? KesoruDesktopPalette(true).text() : QColor(0x0F, 0x17, 0x2A); }

QColor secondaryText(bool dark) { return dark ? KesoruDesktopPalette(true).mutedText() : QColor(0x47, 0x55, 0x69); }

QColor hintText(bool dark) { return dark ? QColor(0x64, 0x74, 0x8B) : QColor(0x94, 0xA3, 0xB8); }

QColor fieldLabel(bool dark) { return dark ? QColor(0xCB, 0xD5, 0xE1) : QColor(0x33, 0x41, 0x55); }

// Pairs fieldLabel's dark value with secondaryText's light one, so a change to either of those has
// to be repeated here if they are to stay equal.
QColor dialogText(bool dark) { return dark ? QColor(0xCB, 0xD5, 0xE1) : QColor(0x47, 0x55, 0x69); }

QColor divider(bool dark) { return dark ? KesoruDesktopPalette(true).border() : QColor(0xE2, 0xE8, 0xF0); }

// The light value equals the light field fill in fieldColors, so a field placed on this surface is
// told apart by its border alone.
QColor raisedSurface(bool dark) { return dark ? KesoruDesktopPalette(true).card() : QColor(0xF8, 0xFA, 0xFC); }

// A fixed pale value that does not follow the dark flag, as with selectedRow and spinnerTrack
// below. raisedSurface is the one that changes with the mode.
QColor sunkenSurface() { return QColor(0xF1, 0xF5, 0xF9); }

QColor selectedRow() { return QColor(0xE8, 0xF2, 0xFB); }

QColor sheetGrip(bool dark) { return dark ? KesoruDesktopPalette(true).border() : QColor(0xCB, 0xD5, 0xE1); }

QColor switchTrackOff(bool dark) { return dark ? QColor(0x47, 0x55, 0x69) : QColor(0xCB, 0xD5, 0xE1); }

QColor spinnerTrack() { return QColor(0xDC, 0xE3, 0xEC); }

QColor titleBarFarEnd() { return QColor(0x17, 0x5E, 0x6E); }

// Info and Danger have hand-picked hover shades. The other tones are derived: darker(112) divides
// the HSV value by 1.12, so a value of 224 drops to 200 while hue and saturation stay.
QColor toneHover(StatusTone tone) {
    switch (tone) {
    case StatusTone::Info: return QColor(0x26, 0x80, 0xC2);
    case StatusTone::Danger: return QColor(0xC2, 0x1F, 0x1F);
    default: return toneSolid(tone).darker(112);
    }
}

QColor noticeFill(StatusTone tone) {
    switch (tone) {
    case StatusTone::Warning: return QColor(0xEA, 0x7A, 0x0C); // deeper than the badge, under white text
    case StatusTone::Neutral: return QColor(0x33, 0x41, 0x55);
    default: return toneSolid(tone);
    }
}

// Filled by position, so the order must match the members of DocumentButtonColors.
DocumentButtonColors documentButtonColors() {
    return {QColor(0x1E, 0x3A, 0x5F), QColor(0xD5, 0xDE, 0xEA), QColor(0xEE, 0xF5, 0xFC),
            QColor(0xA0, 0xAE, 0xC0), kesoruBrandDarkTeal(),      QColor(0x7A, 0x9A, 0xA2)};
}

CategoryCardColors categoryCardColors() {
    return {QColor(0x1E, 0x29, 0x3B), QColor(0xF5, 0x9E, 0x0B), kesoruBrandBlue(), QColor(0xE3, 0xF2, 0xFD)};
}

// The dark border is translucent white, so it blends with what lies behind it, while both fills
// are opaque. styles::fieldEditor and styles::fieldButton read this one set, which keeps typed
// fields and button-like fields alike.
FieldColors fieldColors(bool dark) {
    return {dark ? QColor(0x13, 0x22, 0x36) : QColor(0xF8, 0xFA, 0xFC), dark ? alpha(QColor(Qt::white), 0.18) : QColor(0xCB, 0xD5, 0xE1),
            pageText(dark)};
}

// Takes no dark flag: paper stays white with dark ink in both modes.
PaperColors paperColors() {
    return {QColor(Qt::white), QColor(0xE0, 0xE0, 0xE0), QColor(0x21, 0x21, 0x21), QColor(0x75, 0x75, 0x75), QColor(0xBD, 0xBD, 0xBD),
            QColor(0xEE, 0xEE, 0xEE)};
}

// The dialog must not be null: applySurfacePalette tolerates it, but the next call uses the
// pointer directly.
void applyDialogLook(QWidget* dialog, bool dark) {
    applySurfacePalette(dialog, dark);
    // setStyleSheet replaces the whole earlier sheet, so both parts are joined and set in one
    // call. Two separate calls would leave only the second.
    dialog->setStyleSheet(styles::dialogSurface(dark) + styles::fieldEditor(dark));
}

namespace styles {

QString badge(StatusTone tone, bool dark) {
    return QStringLiteral("QLabel { color: white; background: %1; border-radius: 8px; padding: 2px 8px; font-weight: 600; }")
        .arg(styleColor(toneColors(tone, dark).solid));
}

// Returns bare declarations without a selector, as do fieldButton, toneText and textColor. Qt
// applies such text to the widget it is set on and its children, and it cannot be joined with text
// that holds selector blocks, such as badge or card.
QString toneBox(StatusTone tone, bool dark) {
    const ToneColors t = toneColors(tone, dark);
    return QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 8px 12px;")
        .arg(styleColor(t.tint), styleColor(t.onTint));
}

// A rounded end wider than half the button's height is dropped by the style: square corners. The
// least height (content, padding and border) keeps the radius within half of it.
QString chip(bool dark) {
    // The sums behind the note above: 16 content, 2 x 5 padding and 2 x 1 border give 28, exactly
    // twice the radius of 14. Lowering the height or padding means lowering the radius too.
    const KesoruDesktopPalette pal(dark);
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px;"
                          " padding: 5px 12px; min-height: 16px; font-weight: 600; }"
                          "QPushButton:checked { background: %4; color: %5; border-color: %5; }")
        .arg(styleColor(pal.card()), styleColor(pal.mutedText()), styleColor(pal.border()), styleColor(pal.accentTint(0.22)),
             styleColor(pal.accent()));
}

// Same height rule as chip, without a border: 14 content and 2 x 5 padding give 24, twice the
// radius of 12.
QString tag(bool dark) {
    const KesoruDesktopPalette pal(dark);
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; padding: 5px 12px;"
                          " min-height: 14px; font-weight: 600; }")
        .arg(styleColor(pal.accentTint(0.18)), styleColor(pal.accent()));
}

// The id selector keeps the border and fill on the named widget. Without it, child labels would
// each get a box as well. The widget's objectName must equal the name passed, or nothing matches.
QString card(const QString& objectName, bool dark) {
    const KesoruDesktopPalette pal(dark);
    return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
        .arg(objectName, styleColor(pal.card()), styleColor(pal.border()));
}

QString sectionTitle(bool dark) {
    return QStringLiteral("QLabel { color: %1; font-weight: 700; }").arg(styleColor(KesoruDesktopPalette(dark).text()));
}

} // namespace styles

// Under a style sheet a widget no longer inherits its screen's palette (it takes the
// application's), so a surface's own sheet gives its tables, lists, tab panes and scroll bars the
// dark look.
QString darkSurfaceViews(const QString& scope) {
    // Reads the fills from the same palette that unstyled widgets get, so views look alike whether
    // a sheet or the palette colours them.
    const QPalette p = darkSurfacePalette();
    const KesoruDesktopPalette pal(true);
    // The scope is repeated after each comma because a comma starts a new selector. It must itself
    // be a single selector: with "#a, #b", the part "#a" would stand alone and take each rule's
    // look itself. The scroll handle's radius of 4 stays within half of the 10 px bar.
    return QStringLiteral("%1 QAbstractItemView { background: %2; color: %3; alternate-background-color: %4;"
                          " gridline-color: %5; selection-background-color: %6; selection-color: %3; }"
                          " %1 QHeaderView { background: %4; }"
                          " %1 QHeaderView::section { background: %4; color: %7; border: none; border-right: 1px solid %5;"
                          " border-bottom: 1px solid %5; padding: 2px 4px; }"
                          " %1 QTableCornerButton::section { background: %4; border: none; }"
                          " %1 QTabWidget::pane { background: transparent; border: 1px solid %5; }"
                          " %1 QScrollBar:horizontal { background: %4; height: 10px; margin: 0; }"
                          " %1 QScrollBar:vertical { background: %4; width: 10px; margin: 0; }"
                          " %1 QScrollBar::handle { background: %8; border-radius: 4px; min-width: 24px; min-height: 24px; }"
                          " %1 QScrollBar::add-line, %1 QScrollBar::sub-line { width: 0; height: 0; }"
                          " %1 QScrollBar::add-page, %1 QScrollBar::sub-page { background: transparent; }")
        .arg(scope, styleColor(p.color(QPalette::Base)), styleColor(pal.text()), styleColor(p.color(QPalette::AlternateBase)),
             styleColor(pal.border()), styleColor(p.color(QPalette::Highlight)), styleColor(pal.mutedText()),
             styleColor(toneColors(StatusTone::Neutral, true).solid));
}

namespace styles {

// For the name "orders" the page rules start with #orders, and dark mode appends the view rules
// scoped to "#orders". Light mode adds none, so its tables and scroll bars keep their usual look.
QString modulePage(const QString& objectName, bool dark) {
    const QString page = QStringLiteral("#%1 { background: transparent; } #%1 QLabel { color: %2; }").arg(objectName, styleColor(pageText(dark)));
    return dark ? page + darkSurfaceViews(QLatin1Char('#') + objectName) : page;
}

QString tabBar(bool dark) {
    const KesoruDesktopPalette pal(dark);
    return QStringLiteral("QTabBar::tab { color: %1; padding: 10px 22px; background: transparent; border: none; }"
                          "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
        .arg(styleColor(pal.mutedText()), styleColor(pal.accent()));
}

QString outlinedButton(bool dark) {
    const KesoruDesktopPalette pal(dark);
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                          " padding: 9px 14px; font-weight: 600; }")
        .arg(styleColor(pal.card()), styleColor(pageText(dark)), styleColor(pal.border()));
}

QString actionButton(bool dark) {
    const KesoruDesktopPalette pal(dark);
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; padding: 6px 12px;"
                          " font-weight: 600; } QPushButton:disabled { background: transparent; color: %3; }")
        .arg(styleColor(pal.accentTint(0.18)), styleColor(pal.accent()), styleColor(pal.mutedText()));
}

// Takes no dark flag: the fill and the disabled grey come from the light set in both modes, under
// white text.
QString primaryButton(StatusTone tone) {
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; padding: 11px;"
                          " font-weight: 600; } QPushButton:disabled { background: %2; }")
        .arg(styleColor(toneColors(tone, false).solid), styleColor(hintText(false)));
}

QString floatingButton() {
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px;"
                          " padding: 12px 22px; font-weight: 600; }")
        .arg(styleColor(kesoruBrandBlue()));
}

// One sheet covers the field types by class, so setting it on a container styles the fields
// inside. Selected list rows keep the field's text colour, so their background changes with the
// mode: the solid Info blue under pale text, the pale Info tint under dark text.
QString fieldEditor(bool dark) {
    const FieldColors f = fieldColors(dark);
    return QStringLiteral("QLineEdit, QPlainTextEdit, QComboBox, QDateEdit, QTimeEdit, QSpinBox { background: %1;"
                          " border: 1.5px solid %2; border-radius: 10px; padding: 8px 10px; color: %3; }"
                          " QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QDateEdit:focus, QTimeEdit:focus,"
                          " QSpinBox:focus { border-color: %4; }"
                          // The arrow's button inside the rounded border, on the field's own fill: the
                          // style's square button was drawn over the border's corners.
                          " QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                          " width: 22px; border: none; background: transparent; }"
                          // Its arrow drawn by the borders alone, no picture: the sides in the field's
                          // fill cut the top one into a triangle.
                          " QComboBox::down-arrow { width: 0; height: 0; border-top: 6px solid %7;"
                          " border-left: 5px solid %1; border-right: 5px solid %1; }"
                          " QComboBox QAbstractItemView { background: %5; color: %3; border: 1px solid %2;"
                          " selection-background-color: %6; selection-color: %3; outline: none; }")
        .arg(styleColor(f.fill), styleColor(f.border), styleColor(f.text), styleColor(kesoruBrandBlue()),
             styleColor(dark ? KesoruDesktopPalette(true).panel() : QColor(Qt::white)),
             styleColor(dark ? toneColors(StatusTone::Info, true).solid : toneColors(StatusTone::Info, false).tint),
             styleColor(secondaryText(dark)));
}

// Scroll areas, their direct child widgets (the viewport among them) and stacked pages are made
// transparent, so the dialog's own fill shows through instead of a differently coloured block.
QString dialogSurface(bool dark) {
    const QColor surface = dark ? KesoruDesktopPalette(true).panel() : QColor(Qt::white);
    return QStringLiteral("QDialog { background: %1; } QDialog QAbstractScrollArea, QDialog QAbstractScrollArea > QWidget,"
                          " QDialog QStackedWidget { background: transparent; }")
        .arg(styleColor(surface));
}

QString textColor(const QColor& color) { return QStringLiteral("color: %1;").arg(styleColor(color)); }

QString mutedText(bool dark) { return textColor(KesoruDesktopPalette(dark).mutedText()); }

// Uses the light set's red in both modes, giving "color: #ffdc2626;".
QString fieldError() { return textColor(toneColors(StatusTone::Danger, false).solid); }

QString tonePanel(const QString& objectName, StatusTone tone, bool dark, int radius) {
    const ToneColors t = toneColors(tone, dark);
    // Each chained arg call fills the lowest-numbered marker still left: the first takes %1 to %3,
    // the radius %4, the last %5. Their order must follow the numbering. The labels and check
    // boxes inside reset background and border, so only the panel draws a box.
    return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }"
                          " #%1 QLabel, #%1 QCheckBox { color: %5; background: transparent; border: none; }")
        .arg(objectName, styleColor(t.tint), styleColor(alpha(t.solid, 0.35)))
        .arg(radius)
        .arg(styleColor(t.onTint));
}

QString textButton(StatusTone tone, bool dark) {
    return QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 4px 8px;"
                          " font-weight: 600; } QPushButton:hover { text-decoration: underline; }"
                          " QPushButton:disabled { color: %2; }")
        .arg(styleColor(toneColors(tone, dark).text), styleColor(KesoruDesktopPalette(dark).border()));
}

QString fieldButton(bool dark) {
    const FieldColors f = fieldColors(dark);
    return QStringLiteral("background: %1; border: 1.5px solid %2; border-radius: 10px; padding: 10px 12px; color: %3;"
                          " text-align: left;")
        .arg(styleColor(f.fill), styleColor(f.border), styleColor(f.text));
}

// When bold is false, the second marker is replaced by nothing and the weight is left to the
// widget's font.
QString toneText(StatusTone tone, bool dark, bool bold) {
    return QStringLiteral("color: %1;%2").arg(styleColor(toneColors(tone, dark).text), bold ? QStringLiteral(" font-weight: 600;") : QString());
}

} // namespace styles

// The parent owns the label; with a null parent the caller does. The colour is fixed at creation,
// so a later theme switch has to set styles::sectionTitle again. The labels share one object name,
// so use findChildren to reach them all, since findChild returns a single one.
QLabel* makeSectionTitle(const QString& text, QWidget* parent, bool dark) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("sectionTitle"));
    label->setFont(kesoruFont(16, QFont::Bold));
    label->setStyleSheet(styles::sectionTitle(dark));
    return label;
}

} // namespace kesoru

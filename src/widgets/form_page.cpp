/*
 * Nests a width-capped host inside a frameless scroll area and hands the caller the host's empty
 * column layout to fill.
 */
#include "widgets/form_page.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace kesoru {

QScrollArea* makeFormPage(QVBoxLayout*& column, int maxWidth) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formContent"));
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 16, 16, 24);
    auto* host = new QWidget(content);
    host->setMaximumWidth(maxWidth);
    column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // A host narrower than its slot is centred: a 1000-pixel page has 968 inside the margins, so a
    // 760 column gets 104 on both sides.
    centre->addWidget(host, 1);
    scroll->setWidget(content);
    return scroll;
}

} // namespace kesoru

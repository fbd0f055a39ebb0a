#pragma once

#include "core/json.h"
#include "utils/pdf_helpers.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace kesoru {

// One column of a report table: its heading, its share of the width and how its cells align.
struct ReportColumn {
    QString title;
    qreal weight = 1;
    Qt::Alignment align = Qt::AlignLeft;
};

// A table with a shaded heading row (repeated at the top of each page it runs onto) and thin
// grey rules around every cell. A row with fewer cells than columns leaves the rest empty.
struct ReportTable {
    std::vector<ReportColumn> columns;
    std::vector<QStringList> rows;
    qreal fontSize = 9;
    qreal padding = 5;
};

enum class ReportOrientation { Portrait, Landscape };

// An A4 report: a header block and a footer line drawn on every page, a body that flows over as
// many pages as it needs, and "page n/N" in the footer.
class ReportWriter {
public:
    explicit ReportWriter(PdfTheme theme, ReportOrientation orientation = ReportOrientation::Portrait,
                          qreal margin = 24);
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // --- Header, repeated on every page, centred.
    void headerText(const QString& text, qreal size, bool bold = false, QColor color = Qt::black);
    void headerSpace(qreal height);
    void headerRule(qreal thickness = 0.5, QColor color = Qt::black);
    // The house header: company name (or `fallbackName`), address and phone when known, a rule,
    // the report's title, its subtitle (period), an optional summary line, and a rule.
    void standardHeader(const Json& company, const QString& title, const QString& subtitle,
                        const QString& summary = {}, const QString& fallbackName = QStringLiteral("KESORU"));

    // --- Footer: `text` + " - page n/N", grey 8 pt, centred, on every page.
    void setFooter(const QString& text);
    // Off: the footer is `text` alone.
    void setPageNumbers(bool shown);

    // --- Body.
    void text(const QString& text, qreal size, bool bold = false, Qt::Alignment align = Qt::AlignLeft,
              QColor color = Qt::black);
    void space(qreal height);
    void table(const ReportTable& table);

    qreal pageWidth() const;
    qreal contentWidth() const;

    // The encoded document; the writer is spent afterwards.
    QByteArray render();

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

// "Généré le " + today as dd/MM/yyyy.
QString reportGeneratedText();
// A cell text the PDF fonts can draw.
QString reportCell(const QString& text);

} // namespace kesoru

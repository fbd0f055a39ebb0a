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

// How one body cell is drawn, when it differs from plain black text.
struct ReportCellStyle {
    bool bold = false;
    QColor color = Qt::black;
    QColor background = {}; // invalid: none
    // A second line under the text in its own small type (a flag under a time); empty: none.
    QString note = {};
    qreal noteSize = 7;
    bool noteBold = true;
    QColor noteColor = Qt::red;
};

// A table with a shaded heading row and thin grey rules around every cell. A row with fewer
// cells than columns leaves the rest empty.
struct ReportTable {
    enum class Rules {
        Grid,      // every cell boxed
        Horizontal // a dark rule above the table, a grey one below it, light ones between rows
    };
    std::vector<ReportColumn> columns;
    std::vector<QStringList> rows;
    // Parallel to `rows`; a missing row or cell is plain.
    std::vector<std::vector<ReportCellStyle>> styles = {};
    qreal fontSize = 9;
    qreal padding = 5;
    qreal horizontalPadding = -1; // below 0: `padding`
    Rules rules = Rules::Grid;
    bool headingOnEveryPage = true; // false: above the first rows only
    QColor gridColor = {};          // invalid: the house grey
    QColor headingColor = {};       // invalid: the house shade
};

// One line of a header block.
struct ReportLine {
    QString text;
    qreal size = 9;
    bool bold = false;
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

    // Two blocks side by side: `left` at the left edge, `right` right-aligned at the right edge.
    void headerColumns(const std::vector<ReportLine>& left, const std::vector<ReportLine>& right);

    // Texts go to the document as they are, for a theme whose fonts (and their fallbacks) draw
    // every character; otherwise they are cut down to what the PDF fonts surely have.
    void setKeepsAllCharacters(bool keep);

    // --- Footer: `text` + " - page n/N" (or `text` alone), grey 8 pt unless `color`, centred, on every page.
    void setFooter(const QString& text, bool pageNumbers = true, QColor color = {});
    // The word before "n/N" ("page" unless set).
    void setPageWord(const QString& word);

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

// The title in bold 16 pt, the subtitle (the period) in grey 10 pt and a rule on every page;
// "Généré le …" at the foot of every page.
void periodReportHeading(ReportWriter& report, const QString& title, const QString& subtitle);
// Columns of equal width with these titles, cells in 8 pt with a 5 pt margin.
ReportTable periodReportTable(const QStringList& titles);

} // namespace kesoru

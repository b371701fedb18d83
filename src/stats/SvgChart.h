#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

// Charts written as SVG inside an HTML figure, for any page that shows
// figures (the window's statistics page, the exported index). Each figure
// carries its own text alternative: the caption, a heading of the second
// level, names the chart (so a page's sections are its charts), the SVG is
// one image labelled by the caption and a one-line summary, every bar or
// cell has a tooltip, and a table of the same figures follows, hidden from
// the eye (STYLE_SHEET) but read by screen readers. The SVG scales with the
// width of its container (viewBox), its text with it. Colours and type are
// the window's. Every text that goes in is escaped.
class SvgChart final
{
public:
    SvgChart() = delete;

    struct Series
    {
        QString name;   // "Messages"; the table's column and the panel's label
        QString colour; // "#D97706"
        std::vector<qint64> values;
    };

    struct Bar
    {
        QString label;
        qint64 value = 0;
    };

    // The rules the figures need on the page: the hidden tables, the
    // caption and the chart's box.
    static const QString STYLE_SHEET;

    // Columns over one axis of `labels` (months, say), one panel per series,
    // each with its own scale, so a series of small counts stays readable
    // beside one of large counts. `id` makes the figure's element ids, unique
    // on the page.
    static QString column_panels(const QString& id, const QString& title, const QString& axis_name,
                                 const QStringList& labels, const std::vector<Series>& series);

    // One horizontal bar per entry, in the order given, its value beside it.
    static QString horizontal_bars(const QString& id, const QString& title,
                                   const QString& label_name, const QString& value_name,
                                   const QString& colour, const std::vector<Bar>& bars);

    // A grid of counts, darker for more: `cells[row][column]`.
    static QString heat_map(const QString& id, const QString& title, const QString& row_name,
                            const QString& value_name, const QStringList& rows,
                            const QStringList& columns,
                            const std::vector<std::vector<qint64>>& cells);

    // A count as the page writes it: 1,234,567.
    static QString number(qint64 value);
    // Text for HTML and SVG: &, <, >, " and ' escaped.
    static QString escaped(const QString& text);
};

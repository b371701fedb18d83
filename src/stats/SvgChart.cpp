/*
 * Builds each chart as one string of HTML in three steps: lay out the SVG shapes in a space 800
 * units wide, write the same figures as table rows, and pass both with a summary sentence to
 * figure(), which adds the caption and the ids that tie them together. The height is known only
 * after the shapes are placed, so the SVG's opening tag is written last. Small helpers write
 * single elements and expect text that is already escaped, while the public methods take plain
 * text. Nothing is kept between calls.
 */
#include "SvgChart.h"

#include <algorithm>
#include <cmath>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

// The chart's own coordinates; the SVG is drawn as wide as its container.
constexpr double WIDTH = 800;
// The names stand in single quotes because the list goes unescaped into an attribute in double
// quotes.
constexpr const char* FONT = "'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', sans-serif";
constexpr const char* TEXT_COLOUR = "#4A5568";
constexpr const char* AXIS_COLOUR = "#CBD5E0";
constexpr const char* GRID_COLOUR = "#E2E8F0";
// Lies outside the amber scale, so that a cell with nothing in it differs from one with a small
// count.
constexpr const char* EMPTY_CELL = "#F7FAFC";
// The heat map runs from the lightest to the darkest of the window's ambers.
constexpr unsigned FEWEST = 0xFDEBC8;
// Kept as a number, not as text like the other colours, because cell_colour takes it apart by
// shifting.
constexpr unsigned MOST = 0xB45309;
// At most this many labels under the columns, so that they never overlap.
constexpr qsizetype MOST_AXIS_LABELS = 12;
// Counted in characters, the ellipsis included.
constexpr qsizetype LONGEST_BAR_LABEL = 28;

// One decimal is enough at this scale and keeps the markup short: 60.333 becomes "60.3".
// QString::number writes a point whatever the user's locale, as SVG requires.
QString coordinate(double value)
{
    return QString::number(std::round(value * 10) / 10, 'f', 1);
}

// The two ids in aria-labelledby are those of the h2 and the desc that figure() writes; the three
// have to change together.
QString svg_open(const QString& id, double height)
{
    return u"<svg viewBox=\"0 0 %1 %2\" width=\"100%\" role=\"img\" "
           u"aria-labelledby=\"%3-title %3-summary\" font-family=\"%4\">"_s.arg(
               coordinate(WIDTH), coordinate(height), SvgChart::escaped(id),
               QLatin1StringView(FONT));
}

// The text and the colour go in as they are, so the caller escapes them. All values are passed to
// a single arg() call, which does not search inserted text again, so a label holding "%1" stays
// whole.
QString svg_text(double x, double y, const QString& text, const char* anchor, int size,
                 const QString& colour = QLatin1StringView(TEXT_COLOUR),
                 const char* weight = "normal")
{
    return u"<text x=\"%1\" y=\"%2\" text-anchor=\"%3\" font-size=\"%4\" fill=\"%5\" "
           u"font-weight=\"%6\">%7</text>"_s.arg(coordinate(x), coordinate(y),
                                                 QLatin1StringView(anchor), QString::number(size),
                                                 colour, QLatin1StringView(weight), text);
}

// The title child is what browsers show as a tooltip; like the colour, it must arrive escaped.
QString svg_rect(double x, double y, double width, double height, const QString& colour,
                 const QString& tooltip)
{
    return u"<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\">"
           u"<title>%6</title></rect>"_s.arg(coordinate(x), coordinate(y), coordinate(width),
                                             coordinate(height), colour, tooltip);
}

QString svg_line(double x1, double y1, double x2, double y2, const char* colour)
{
    return u"<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" stroke-width=\"1\"/>"_s
        .arg(coordinate(x1), coordinate(y1), coordinate(x2), coordinate(y2),
             QLatin1StringView(colour));
}

// The figure around a chart: its caption, the SVG with its summary, and the
// table behind it.
QString figure(const QString& id, const QString& title, const QString& summary,
               const QString& svg_body, double height, const QString& table)
{
    // Title and id are escaped here, but the summary, the SVG body and the table rows must arrive
    // ready for HTML.
    const QString safe_id = SvgChart::escaped(id);
    return u"<figure class=\"chart\" id=\"%1\">"
           u"<figcaption><h2 id=\"%1-title\">%2</h2></figcaption>"_s.arg(safe_id,
                                                                         SvgChart::escaped(title)) +
           svg_open(id, height) + u"<desc id=\"%1-summary\">%2</desc>"_s.arg(safe_id, summary) +
           svg_body + u"</svg>"_s +
           u"<div class=\"figures\"><table><caption>%1</caption>"_s.arg(SvgChart::escaped(title)) +
           table + u"</table></div></figure>\n"_s;
}

QString header_row(const QStringList& names)
{
    QString row = u"<thead><tr>"_s;
    for (const QString& name : names)
        row += u"<th scope=\"col\">"_s + SvgChart::escaped(name) + u"</th>"_s;
    return row + u"</tr></thead>"_s;
}

// An empty series gives 0, since max_element would return end(), which must not be dereferenced.
qint64 largest(const std::vector<qint64>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A label of 30 characters keeps its first 27 and gains the ellipsis, 28 in all. Shorten before
// escaping, or the cut could fall inside an entity such as &amp;.
QString shortened(const QString& label)
{
    return label.size() <= LONGEST_BAR_LABEL ? label : label.left(LONGEST_BAR_LABEL - 1) + u'…';
}

QString cell_colour(qint64 value, qint64 most)
{
    // Also keeps a zero maximum out of the division below.
    if (value <= 0 || most <= 0)
        return QLatin1StringView(EMPTY_CELL);
    // The square root spreads the few busy hours from the many quiet ones.
    const double share = std::sqrt(static_cast<double>(value) / static_cast<double>(most));
    // Mixes one colour channel at a time. For 25 of 100 the share is 0.5, so red goes from 253
    // towards 180 and rounds to 217, and the whole colour is #D99F69.
    const auto mix = [share](int shift) {
        const auto a = static_cast<int>((FEWEST >> shift) & 0xFF);
        const auto b = static_cast<int>((MOST >> shift) & 0xFF);
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QString::asprintf("#%02X%02X%02X", mix(16), mix(8), mix(0));
}

} // namespace

const QString SvgChart::STYLE_SHEET =
    u".chart { margin: 0 0 20px 0; } "
    u".chart svg { display: block; max-width: 960px; height: auto; } "
    // Out of sight but not out of the accessibility tree. A table is never
    // narrower than its contents, so the box around it is what shrinks.
    u".figures { position: absolute; width: 1px; height: 1px; padding: 0; margin: -1px; "
    u"overflow: hidden; clip: rect(0 0 0 0); clip-path: inset(50%); white-space: nowrap; "
    u"border: 0; }"_s;

QString SvgChart::number(qint64 value)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}

QString SvgChart::escaped(const QString& text)
{
    // toHtmlEscaped leaves the apostrophe alone, so it is replaced afterwards; done first, the &
    // of its entity would be escaped again. For the same reason text must pass through here only
    // once.
    QString out = text.toHtmlEscaped();
    out.replace(u'\'', u"&#39;"_s);
    return out;
}

// Values are matched to labels by index, so give each series one value per label. The panels are
// stacked by moving `top` down, and the labels and the total height follow from where it ends.
QString SvgChart::column_panels(const QString& id, const QString& title, const QString& axis_name,
                                const QStringList& labels, const std::vector<Series>& series)
{
    constexpr double LEFT = 64;
    constexpr double RIGHT = 12;
    constexpr double PANEL_LABEL = 22;
    constexpr double PANEL_HEIGHT = 110;
    constexpr double PANEL_GAP = 14;
    constexpr double AXIS_LABELS = 22;
    const double plot_width = WIDTH - LEFT - RIGHT;
    // At least 1, so that an empty list of labels does not divide by zero.
    const auto count = static_cast<double>(std::max<qsizetype>(labels.size(), 1));
    const double slot = plot_width / count;
    // Columns fill 78% of their slot: with 12 labels a slot is 60.3 wide and its column 47.1. The
    // lower bound keeps a column visible when there are many hundreds of labels.
    const double bar_width = std::max(slot * 0.78, 0.6);

    QString body;
    QStringList summary;
    double top = 6;
    for (const Series& one : series) {
        const qint64 most = largest(one.values);
        // The baseline of the panel. The first has top 6 and base 138, the second top 152 and base
        // 284.
        const double base = top + PANEL_LABEL + PANEL_HEIGHT;
        body +=
            svg_text(LEFT, top + 14, escaped(one.name), "start", 13, escaped(one.colour), "600");
        body += svg_line(LEFT, top + PANEL_LABEL, WIDTH - RIGHT, top + PANEL_LABEL, GRID_COLOUR);
        body += svg_text(LEFT - 8, top + PANEL_LABEL + 4, number(most), "end", 11);
        body += svg_text(LEFT - 8, base, u"0"_s, "end", 11);
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const qint64 value =
                static_cast<std::size_t>(i) < one.values.size() ? one.values[std::size_t(i)] : 0;
            // A zero gets no column and so no tooltip, but the table below still lists it. The
            // test also guards the division by `most`.
            if (value <= 0 || most <= 0)
                continue;
            const double height =
                PANEL_HEIGHT * static_cast<double>(value) / static_cast<double>(most);
            // SVG's y axis points down, so a column starts at base - height and grows to the
            // baseline. Half the unused width of the slot goes on each side to centre it.
            body +=
                svg_rect(LEFT + static_cast<double>(i) * slot + (slot - bar_width) / 2,
                         base - height, bar_width, height, escaped(one.colour),
                         escaped(labels[i] + u": "_s + number(value) + u' ' + one.name.toLower()));
        }
        body += svg_line(LEFT, base, WIDTH - RIGHT, base, AXIS_COLOUR);
        top = base + PANEL_GAP;

        qsizetype peak = 0;
        qint64 total = 0;
        for (std::size_t i = 0; i < one.values.size(); ++i) {
            total += one.values[i];
            // Strictly greater, so the earliest of several equal peaks is the one named.
            if (one.values[i] > one.values[std::size_t(peak)])
                peak = qsizetype(i);
        }
        QString sentence = one.name + u": "_s + number(total) + u" in all"_s;
        // Without a positive value there is no peak to name, and the second test keeps the index
        // inside the labels.
        if (most > 0 && peak < labels.size())
            sentence += u", most in "_s + labels[peak] + u" ("_s + number(most) + u')';
        summary << sentence + u'.';
    }
    // Labels under the last panel, evenly spaced.
    const qsizetype step =
        std::max<qsizetype>(1, (labels.size() + MOST_AXIS_LABELS - 1) / MOST_AXIS_LABELS);
    // The step is the label count divided by 12, rounded up: 30 labels give 41 / 12 = 3, so every
    // third is written, ten in all. Up to 12 labels are all shown.
    for (qsizetype i = 0; i < labels.size(); i += step) {
        body += svg_text(LEFT + (static_cast<double>(i) + 0.5) * slot, top + 8, escaped(labels[i]),
                         "middle", 11);
    }
    const double height = top + AXIS_LABELS;

    QStringList names{axis_name};
    for (const Series& one : series)
        names << one.name;
    QString table = header_row(names) + u"<tbody>"_s;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        table += u"<tr><th scope=\"row\">"_s + escaped(labels[i]) + u"</th>"_s;
        for (const Series& one : series) {
            const qint64 value =
                static_cast<std::size_t>(i) < one.values.size() ? one.values[std::size_t(i)] : 0;
            table += u"<td>"_s + number(value) + u"</td>"_s;
        }
        table += u"</tr>"_s;
    }
    table += u"</tbody>"_s;
    // The sentences hold raw names and labels until here, where they are escaped once as a whole.
    return figure(id, title, escaped(summary.join(u' ')), body, height, table);
}

// Bars share one scale, the largest filling the 500 units between the label and value columns; 40
// beside a largest of 160 is 125 long.
QString SvgChart::horizontal_bars(const QString& id, const QString& title,
                                  const QString& label_name, const QString& value_name,
                                  const QString& colour, const std::vector<Bar>& bars)
{
    constexpr double LABELS = 210;
    constexpr double VALUES = 90;
    constexpr double ROW = 28;
    constexpr double BAR = 18;
    qint64 most = 0;
    for (const Bar& bar : bars)
        most = std::max(most, bar.value);
    const double plot_width = WIDTH - LABELS - VALUES;

    QString body;
    double top = 4;
    for (const Bar& bar : bars) {
        const double length =
            most > 0 ? plot_width * static_cast<double>(bar.value) / static_cast<double>(most) : 0;
        // Only this visible label is shortened; the tooltip and the table carry the full one.
        body += svg_text(LABELS - 10, top + BAR / 2 + 4.5, escaped(shortened(bar.label)), "end", 13,
                         u"#1A202C"_s);
        // A value of zero still gets a sliver one unit wide, which leaves something to see and to
        // point at.
        body += svg_rect(
            LABELS, top, std::max(length, 1.0), BAR, escaped(colour),
            escaped(bar.label + u": "_s + number(bar.value) + u' ' + value_name.toLower()));
        body += svg_text(LABELS + length + 8, top + BAR / 2 + 4.5, number(bar.value), "start", 12);
        top += ROW;
    }
    // Takes off the gap after the last row, so the axis ends with the last bar: three bars leave
    // top at 88 and the line stops at 78. With no bars the result would be negative, hence the
    // minimum.
    body += svg_line(LABELS, 0, LABELS, std::max(top - (ROW - BAR), 4.0), AXIS_COLOUR);
    const double height = std::max(top, 8.0);

    QString table = header_row({label_name, value_name}) + u"<tbody>"_s;
    for (const Bar& bar : bars) {
        table += u"<tr><th scope=\"row\">"_s + escaped(bar.label) + u"</th><td>"_s +
                 number(bar.value) + u"</td></tr>"_s;
    }
    table += u"</tbody>"_s;
    QString summary = label_name + u": "_s + number(qint64(bars.size())) + u'.';
    if (!bars.empty()) {
        // Searches for the maximum because the bars may come in any order; of equal bars the first
        // is named.
        const auto top_bar = std::max_element(
            bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.value < b.value; });
        summary += u" Most: "_s + top_bar->label + u", "_s + number(top_bar->value) + u'.';
    }
    return figure(id, title, escaped(summary), body, height, table);
}

QString SvgChart::heat_map(const QString& id, const QString& title, const QString& row_name,
                           const QString& value_name, const QStringList& rows,
                           const QStringList& columns,
                           const std::vector<std::vector<qint64>>& cells)
{
    constexpr double LEFT = 84;
    constexpr double TOP = 20;
    constexpr double RIGHT = 6;
    constexpr double CELL_HEIGHT = 26;
    constexpr double GAP = 2;
    constexpr double LEGEND = 40;
    const auto column_count = static_cast<double>(std::max<qsizetype>(columns.size(), 1));
    const double cell_width = (WIDTH - LEFT - RIGHT) / column_count;
    // Missing rows and short rows read as zero, so the grid may be smaller than the headings. All
    // later reads go through here.
    const auto value_at = [&cells](qsizetype row, qsizetype column) -> qint64 {
        if (static_cast<std::size_t>(row) >= cells.size() ||
            static_cast<std::size_t>(column) >= cells[std::size_t(row)].size())
            return 0;
        return cells[std::size_t(row)][std::size_t(column)];
    };
    qint64 most = 0;
    qsizetype busiest_row = 0;
    qsizetype busiest_column = 0;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        for (qsizetype column = 0; column < columns.size(); ++column) {
            // Only cells that have both a row and a column heading count towards the maximum. On a
            // tie the first one, row by row, stays the busiest.
            if (value_at(row, column) > most) {
                most = value_at(row, column);
                busiest_row = row;
                busiest_column = column;
            }
        }
    }

    QString body;
    // Over 12 columns every third is labelled: 24 hours give eight labels, from the first to the
    // 22nd column.
    const qsizetype step = columns.size() > MOST_AXIS_LABELS ? 3 : 1;
    for (qsizetype column = 0; column < columns.size(); column += step) {
        body += svg_text(LEFT + (static_cast<double>(column) + 0.5) * cell_width, TOP - 7,
                         escaped(columns[column]), "middle", 11);
    }
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const double y = TOP + static_cast<double>(row) * CELL_HEIGHT;
        body += svg_text(LEFT - 8, y + CELL_HEIGHT / 2 + 4, escaped(rows[row]), "end", 12,
                         u"#1A202C"_s);
        for (qsizetype column = 0; column < columns.size(); ++column) {
            const qint64 value = value_at(row, column);
            // Each cell gives up half the gap on every side, leaving two units between neighbours.
            // Empty cells are drawn too and have their tooltip.
            body += svg_rect(LEFT + static_cast<double>(column) * cell_width + GAP / 2, y + GAP / 2,
                             cell_width - GAP, CELL_HEIGHT - GAP, cell_colour(value, most),
                             escaped(rows[row] + u' ' + columns[column] + u": "_s + number(value) +
                                     u' ' + value_name.toLower()));
        }
    }
    // The legend: five steps from none to the most.
    const double legend_top = TOP + static_cast<double>(rows.size()) * CELL_HEIGHT + 14;
    const double swatch = 18;
    const double legend_right = WIDTH - RIGHT;
    // Worked back from the right edge: five swatches of 21 units with their gaps, and 40 units
    // kept for the word "More".
    const double swatches_left = legend_right - 5 * (swatch + 3) - 40;
    body += svg_text(swatches_left - 8, legend_top + 13, u"Fewer"_s, "end", 11);
    for (int i = 0; i < 5; ++i) {
        // The squares undo the square root in cell_colour, so the swatches are evenly spaced in
        // shade: a maximum of 160 gives 10, 40, 90 and 160, with shares of 0.25, 0.5, 0.75 and 1.
        // The minimum of 1 keeps these swatches amber when the maximum is small, where 5 / 16
        // would be 0.
        const qint64 value = most <= 0 ? 0 : std::max<qint64>(1, most * i * i / 16);
        body += u"<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%3\" fill=\"%4\" "
                u"stroke=\"%5\" stroke-width=\"0.5\"/>"_s.arg(
                    coordinate(swatches_left + i * (swatch + 3)), coordinate(legend_top),
                    coordinate(swatch),
                    i == 0 ? QLatin1StringView(EMPTY_CELL) : cell_colour(value, most),
                    QLatin1StringView(GRID_COLOUR));
    }
    body += svg_text(swatches_left + 5 * (swatch + 3) + 4, legend_top + 13, u"More"_s, "start", 11);
    const double height = legend_top + LEGEND - 14;

    QString table = header_row(QStringList{row_name} + columns) + u"<tbody>"_s;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        table += u"<tr><th scope=\"row\">"_s + escaped(rows[row]) + u"</th>"_s;
        for (qsizetype column = 0; column < columns.size(); ++column)
            table += u"<td>"_s + number(value_at(row, column)) + u"</td>"_s;
        table += u"</tr>"_s;
    }
    table += u"</tbody>"_s;
    QString summary;
    // A positive maximum proves that the busiest row and column exist; with empty headings the
    // lookups would be out of range.
    if (most > 0) {
        summary = u"Busiest: "_s + rows[busiest_row] + u' ' + columns[busiest_column] + u", "_s +
                  number(most) + u' ' + value_name.toLower() + u'.';
    } else {
        summary = u"No "_s + value_name.toLower() + u'.';
    }
    return figure(id, title, escaped(summary), body, height, table);
}

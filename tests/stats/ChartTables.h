#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Reads back what the chart writer put into a page, for the tests.
namespace chart_tables {

// The text of an HTML fragment as a reader gets it: tags gone, references decoded.
inline QString plain(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    text.remove(tag);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// The part of `html` from the figure with `id` to its end.
inline QString figure(const QString& html, const QString& id)
{
    const qsizetype start =
        html.indexOf(QStringLiteral("<figure class=\"chart\" id=\"") + id + u'"');
    if (start < 0)
        return {};
    const qsizetype end = html.indexOf(QStringLiteral("</figure>"), start);
    return html.mid(start, end < 0 ? -1 : end - start);
}

// The cells of the table behind a figure, row by row, as text.
inline QList<QStringList> rows(const QString& figure_html)
{
    static const QRegularExpression row(QStringLiteral("<tr>(.*?)</tr>"));
    static const QRegularExpression cell(QStringLiteral("<t[hd][^>]*>(.*?)</t[hd]>"));
    QList<QStringList> rows;
    for (const QRegularExpressionMatch& match : row.globalMatch(figure_html)) {
        QStringList cells;
        const QString inside = match.captured(1);
        for (const QRegularExpressionMatch& one : cell.globalMatch(inside))
            cells << plain(one.captured(1));
        rows << cells;
    }
    return rows;
}

// The values of one attribute on every element of one kind, in order.
inline QStringList attributes(const QString& html, const QString& element, const QString& name)
{
    const QRegularExpression pattern(u'<' + element + QStringLiteral("\\b[^>]*\\b") + name +
                                     QStringLiteral("=\"([^\"]*)\""));
    QStringList values;
    for (const QRegularExpressionMatch& match : pattern.globalMatch(html))
        values << match.captured(1);
    return values;
}

} // namespace chart_tables

#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

class ExportFolder;

// The copy of MathJax inside an exported site, from which every page typesets
// its formulas without a network: one copy per site, taken from the program's
// own (LocalMathJax), holding what a page can ask for and nothing more.
//
// A browser cannot check the script of a page read from disk against an
// integrity value (what it reads from a file: address is opaque to it), so the
// pages carry none, and the copy is checked here instead: its
// es5/tex-mml-chtml.js must match the integrity value of the window's pages,
// before it is written and once more as written.
//
// A build without a copy of its own makes pages that load MathJax from the
// renderer's default location, the CDN, checked by the integrity value.
class SiteMathJax final
{
public:
    static constexpr QLatin1StringView FOLDER{"mathjax"};

    // `source_directory` holds the program's copy (es5/...); empty when there
    // is none.
    explicit SiteMathJax(QString source_directory);
    Q_DISABLE_COPY_MOVE(SiteMathJax)

    bool has_copy() const { return !m_source.isEmpty(); }

    // What the pages' loader names: the site's copy by a path relative to the
    // page and no integrity value, or the CDN and its integrity value.
    QString script_location() const;
    QString integrity() const;

    // The files of the copy, relative to its folder: the component the page
    // loads, the extensions its loader may add (the ui extensions that the
    // page configuration names, the TeX extensions it autoloads), the fonts
    // of its output and the licence.
    QStringList files() const;

    // Writes the copy into FOLDER of `folder`; does nothing without a copy.
    bool write(const ExportFolder& folder, QString* error) const;

private:
    const QString m_source;
};

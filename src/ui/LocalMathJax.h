#pragma once

#include <QLatin1StringView>
#include <QString>

// The copy of MathJax that the build takes from the npm registry and installs
// with the program; pages load it through the application's scheme, as
// vellumine://mathjax/es5/tex-mml-chtml.js, so that formulas typeset without a
// network. A build without npm has no copy, and pages load MathJax from the
// renderer's default location, the CDN.
class LocalMathJax final
{
public:
    LocalMathJax() = delete;

    static constexpr const char* HOST = "mathjax";
    // The component that the page loads, relative to the copy's folder.
    static constexpr QLatin1StringView SCRIPT_FILE{"es5/tex-mml-chtml.js"};

    // The folder of the copy (the one holding es5/) for the program in
    // `application_dir`: under its resource directory when it runs installed,
    // else the build tree's own copy; empty when there is none.
    static QString directory_for(const QString& application_dir);
    // directory_for() of the running program.
    static QString directory();

    // Where the page loads MathJax from: the copy through the scheme, or the
    // renderer's default location when there is no copy. The integrity value
    // is the same either way: both serve the same file.
    static QString script_location();
};

#pragma once

#include <QString>
#include <string>
#include <string_view>

// The MathJax block that opens a conversation page: the loader, which fetches
// MathJax's component from its location and runs it only when it matches the
// integrity value, and the configuration. The configuration is the same
// wherever MathJax comes from (the program's own copy, a CDN, a copy beside
// exported pages): every page that typesets formulas the way the window does
// takes both from here.
//
// The configuration typesets the formulas of the first screen as soon as the
// page has parsed that far, before the load event, and the others afterwards:
// as they come into view (MathJax's ui/lazy extension; a formula in a closed
// fold comes into view when the fold opens), and otherwise in idle time, a
// slice at a time in the page's order, those in closed folds last, until the
// page is typeset whole, exactly as MathJax's own start-up would have typeset
// it before the load event; then window.vellumine_typeset_whole becomes true
// (also when MathJax gave up). The ui/safe extension filters every formula.
class MathJaxSetup final
{
public:
    MathJaxSetup() = delete;

    // The content of the configuration's script element: JavaScript that
    // assigns the global MathJax.
    static std::string_view configuration();

    // Appends the loader and the configuration, two script elements, to `page`.
    static void append_scripts(std::string& page, const QString& script_location,
                               const QString& integrity);
};

/*
 * Builds the script text and head markup with which exported pages react to being framed and to a
 * query in their address. Both scripts start with the same prelude, which marks the root element
 * when framed and decodes the query; wrapped() joins it to the body of the page's kind. The
 * conversation pages refer to their script by file name, so the bytes of conversation_script()
 * must be stored under FILE_NAME beside them, while the statistics page has its script inline. The
 * query is read once, as the script runs, so a page shows a new one only after being loaded again.
 */
#include "SitePageScript.h"

#include <ConversationRenderer.h>

using namespace Qt::StringLiterals;

namespace {

// Run before the body is parsed, so that a page in the index's frame never
// shows its way back, not even for a moment.
const auto FRAMED = uR"js(
    var framed = window.top !== window.self;
    if (framed)
        document.documentElement.classList.add('in-index');
    function address_query() {
        if (location.hash.slice(0, 3) !== '#q=')
            return '';
        try {
            return decodeURIComponent(location.hash.slice(3));
        } catch (malformed) {
            return location.hash.slice(3);
        }
    }
)js"_s;

// Works only together with the class that the prelude sets on the root element and the class of
// the link in SiteIndex::WAY_BACK; renaming either one alone would leave the link visible in the
// frame. A page opened by itself never gets the root class and keeps its link.
const auto FRAMED_STYLE = u"<style>.in-index .site-index-link { display: none; }</style>\n"_s;

// The renderer's highlighting, done by the page on its own text: the same
// parts of the page (the message HTML, a reasoning fold's recap, a canvas
// document's title; never a header or a time), one text run at a time so
// that an occurrence that markup interrupts is not highlighted, code points
// compared by their simple case folding, occurrences never overlapping. A
// formula MathJax has typeset already holds no text to search.
const auto HIGHLIGHT = uR"js(
    var ROOTS = '.message-content, .thought, .canvas-content, .canvas-header, ' +
                'details.reasoning > summary, .reasoning-line';
    var SKIPPED = 'script, style, textarea, mjx-container, .timestamp, .canvas-label, ' +
                  '.canvas-version';
    // What a reasoning fold without a recap is headed by; the page's own text.
    var NO_RECAP = '%1';

    var folded = new Map();
    // The text when it is one code point, else null.
    function one(text) {
        return text.length === (text.codePointAt(0) > 0xFFFF ? 2 : 1) ? text : null;
    }
    // JavaScript has no case folding; going through the upper case brings
    // the letters that fold to another lower case (final sigma, long s, the
    // Greek symbols) to it. Dotless i is the one letter that this would fold
    // and simple folding leaves alone.
    function fold(c) {
        var known = folded.get(c);
        if (known === undefined) {
            known = c === '\u0131' ? c
                                   : one((one(c.toUpperCase()) || c).toLowerCase()) ||
                                         one(c.toLowerCase()) || c;
            folded.set(c, known);
        }
        return known;
    }

    function text_runs(root) {
        var runs = [];
        var walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
            acceptNode: function (node) {
                if (node.nodeType === Node.TEXT_NODE)
                    return NodeFilter.FILTER_ACCEPT;
                return node.matches(SKIPPED) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
            }
        });
        for (var node = walker.nextNode(); node; node = walker.nextNode())
            runs.push(node);
        return runs;
    }

    function highlight(query) {
        var pattern = Array.from(query, fold);
        // Knuth, Morris and Pratt: each run is searched in one pass.
        var failure = [0];
        for (var i = 1, k = 0; i < pattern.length; ++i) {
            while (k > 0 && pattern[i] !== pattern[k])
                k = failure[k - 1];
            if (pattern[i] === pattern[k])
                ++k;
            failure.push(k);
        }
        var marks = [];
        var roots = Array.prototype.filter.call(document.querySelectorAll(ROOTS), function (root) {
            return !(root.parentElement && root.parentElement.closest(ROOTS));
        });
        roots.forEach(function (root) {
            text_runs(root).forEach(function (run) {
                var text = run.data;
                if (text === NO_RECAP && run.parentElement.matches('summary, .reasoning-line'))
                    return;
                var found = [], starts = [], matched = 0;
                for (var at = 0; at < text.length;) {
                    var width = text.codePointAt(at) > 0xFFFF ? 2 : 1;
                    var c = fold(text.slice(at, at + width));
                    starts.push(at);
                    at += width;
                    while (matched > 0 && pattern[matched] !== c)
                        matched = failure[matched - 1];
                    if (pattern[matched] === c)
                        ++matched;
                    if (matched === pattern.length) {
                        found.push(starts[starts.length - matched], at);
                        matched = 0;
                    }
                }
                if (found.length === 0)
                    return;
                var pieces = document.createDocumentFragment();
                var copied = 0;
                for (var f = 0; f < found.length; f += 2) {
                    if (found[f] > copied)
                        pieces.appendChild(document.createTextNode(text.slice(copied, found[f])));
                    var mark = document.createElement('span');
                    mark.className = 'highlight';
                    mark.textContent = text.slice(found[f], found[f + 1]);
                    pieces.appendChild(mark);
                    marks.push(mark);
                    copied = found[f + 1];
                }
                if (copied < text.length)
                    pieces.appendChild(document.createTextNode(text.slice(copied)));
                run.parentNode.replaceChild(pieces, run);
            });
        });
        // As the renderer opens a fold that holds a highlight; one in its
        // heading alone leaves it closed.
        marks.forEach(function (mark) {
            for (var folds = mark.parentElement.closest('details'); folds;
                 folds = folds.parentElement && folds.parentElement.closest('details')) {
                var heading = folds.querySelector(':scope > summary');
                if (!heading || !heading.contains(mark))
                    folds.open = true;
            }
        });
    }

    var query = address_query();
    document.addEventListener('DOMContentLoaded', function () {
        if (framed) {
            Array.prototype.forEach.call(document.querySelectorAll('a[href]'), function (link) {
                if (link.getAttribute('href').charAt(0) !== '#' && !link.target)
                    link.target = '_blank';
            });
        }
        if (query !== '')
            highlight(query);
    });
)js"_s;

// The links to conversations are "index.html#c=<page file>".
const auto QUERY_IN_LINKS = uR"js(
    var query = address_query();
    if (query !== '') {
        document.addEventListener('DOMContentLoaded', function () {
            var links = document.querySelectorAll('a[href^="index.html#c="]');
            Array.prototype.forEach.call(links, function (link) {
                link.setAttribute('href', 'index.html#q=' + encodeURIComponent(query) + '&' +
                                              link.getAttribute('href').slice(11));
            });
        });
    }
)js"_s;

// Puts the prelude ahead of the body, because the bodies use its variable and its function. The
// enclosing function keeps names such as query and fold out of the page's global scope, which
// other scripts share.
QString wrapped(const QString& body)
{
    // The strict directive has to stay the first statement of the function; behind any other
    // statement it would be an ordinary string without effect.
    return u"(function () {\n    'use strict';"_s + FRAMED + body + u"})();\n"_s;
}

} // namespace

// The summary lands unescaped in a single-quoted script string, so it must hold no apostrophe,
// backslash or line break. The escape for dotless i stays an escape, since raw literals do not
// translate it. As an example of the search, the query "aba" has the failure table 0, 0, 1; in
// "ababa" it matches offsets 0 to 3, then matching restarts from zero, so the last "ba" stays
// plain. Matching counts code points, while the starts array maps them back to UTF-16 offsets for
// slicing.
QByteArray SitePageScript::conversation_script()
{
    // ASCII only, so that a browser reads it right whatever encoding it takes
    // a script without a declared one for.
    return wrapped(HIGHLIGHT.arg(QLatin1StringView(ConversationRenderer::NO_RECAP_SUMMARY.data(),
                                                   ConversationRenderer::NO_RECAP_SUMMARY.size())))
        .toLatin1();
}

// The script element must not become deferred or asynchronous, or the way back could be drawn
// before the root element is marked. Anything that needs the body waits for DOMContentLoaded
// inside the script. The source is a bare file name, so the page has to lie in the same folder as
// the script.
QString SitePageScript::conversation_head()
{
    // Loaded before the body is parsed, as the frame's test must be.
    return FRAMED_STYLE + u"<script src=\""_s + FILE_NAME + u"\"></script>\n"_s;
}

// With the query "tea", a link "index.html#c=a.html" becomes "index.html#q=tea&c=a.html":
// slice(11) drops "index.html#" and keeps the rest. The query is encoded again, so an "&" in it
// cannot be taken for the separator. The way back has no "#c=" and is left as it is.
QString SitePageScript::statistics_head()
{
    // Being inline, the script text must never contain a closing script tag, even within a string
    // or comment, because the HTML parser would end the script there.
    return FRAMED_STYLE + u"<script>\n"_s + wrapped(QUERY_IN_LINKS) + u"</script>\n"_s;
}

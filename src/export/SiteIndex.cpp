#include "SiteIndex.h"

using namespace Qt::StringLiterals;

namespace {

// Entries per chunk of the list: a chunk is the unit that the engine lays out
// or skips as a whole (content-visibility), so a keystroke that shows or
// hides thousands of entries costs the work of those near the screen.
constexpr qsizetype ENTRIES_PER_CHUNK = 64;

// The window's style sheet, in the browser's terms: the sidebar's frame and
// header, the search field and its button, the list and its current entry.
const auto STYLE = uR"css(
html { background-color: #F7FAFC; }
body { margin: 0; padding: 9px; font-family: 'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', 'sans-serif'; }
.sidebar { max-width: 760px; margin: 0 auto; padding: 6px; background-color: white; border: 1px solid #E2E8F0; display: flex; flex-direction: column; gap: 6px; }
.sidebar-header { margin: 0; padding: 5px; background-color: #EDE8D0; color: #000000; border: 1px solid #E2E8F0; text-align: center; font-size: 12pt; font-weight: 500; }
.search-row { display: flex; gap: 6px; }
#search { flex: 1; min-width: 0; border: 1px solid #E2E8F0; border-radius: 6px; padding: 6px; background-color: white; font-family: 'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', 'sans-serif'; font-size: 10pt; outline: none; }
#search:focus { border-color: #10A37F; }
#clear { background-color: #D97706; color: white; border: none; border-radius: 6px; padding: 8px 16px; font-family: inherit; font-weight: 500; font-size: 10pt; max-width: 60px; box-sizing: content-box; cursor: pointer; }
#clear:hover { background-color: #B45309; }
.conversation-list { border: 1px solid #E2E8F0; border-radius: 6px; background-color: white; font-size: 11pt; }
.chunk { list-style: none; margin: 0; padding: 0; content-visibility: auto; contain-intrinsic-size: auto 2100px; }
.chunk li { display: block; }
.chunk[hidden], .chunk li[hidden] { display: none; }
.conversation-list a { display: block; padding: 6px; border-bottom: 1px solid #F7FAFC; color: inherit; text-decoration: none; white-space: pre-wrap; overflow-wrap: anywhere; }
.conversation-list a:hover, .conversation-list a:focus, .conversation-list .current a { border-radius: 6px; background-color: #FAD691; color: #1A202C; outline: none; }
#no-match { margin: 6px; }
)css"_s;

// The search, as the window's: on every change of the field's text, at once.
const auto SCRIPT = uR"js(
(function () {
    'use strict';
    // Indexed by the kind of hit: 1 the title, 2 the content, 3 both. Each
    // label carries the space that parts it from the title.
    var LABELS = ['', '[Title] ', '[Content] ', '[Title + Content] '];
    // White space as the window trims it: Unicode's White_Space and the
    // separators U+001C to U+001F. String.prototype.trim differs: it takes
    // U+FEFF too and leaves U+0085 and the separators.
    var SPACES = '\t\n\v\f\r\x1C\x1D\x1E\x1F \x85\xA0\u1680\u2000\u2001\u2002\u2003\u2004' +
        '\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000';

    var field = document.getElementById('search');
    var clear = document.getElementById('clear');
    var noMatch = document.getElementById('no-match');
    var list = document.getElementById('conversations');
    var entries = Array.prototype.slice.call(list.querySelectorAll('li'));
    var labels = entries.map(function (entry) { return entry.querySelector('.label'); });
    var count = entries.length;
    // The entries come in chunks, each laid out only when it comes near the
    // screen; a chunk without an entry to show is hidden as a whole.
    var chunks = Array.prototype.slice.call(list.children);
    var chunk_ends = [];
    chunks.reduce(function (end, chunk) {
        chunk_ends.push(end + chunk.children.length);
        return end + chunk.children.length;
    }, 0);

    var titles = new Array(count);
    var contents = new Array(count);
    var received = 0;
    (window.vellumineSearchPieces || []).forEach(function (piece) {
        for (var i = 0; 2 * i + 1 < piece.texts.length; ++i) {
            var at = piece.first + i;
            if (at < count && titles[at] === undefined) {
                titles[at] = piece.texts[2 * i];
                contents[at] = piece.texts[2 * i + 1];
                ++received;
            }
        }
    });
    window.vellumineSearchPieces = undefined;

    // What each entry shows now, so that only the entries that change are touched.
    var shown = new Uint8Array(count);
    var current = null;

    function trimmed(text) {
        var begin = 0, end = text.length;
        while (begin < end && SPACES.indexOf(text.charAt(begin)) >= 0)
            ++begin;
        while (end > begin && SPACES.indexOf(text.charAt(end - 1)) >= 0)
            --end;
        return text.slice(begin, end);
    }

    function search(text) {
        var query = trimmed(text);
        // Full lower-casing, final sigma included, as the texts were lower-cased.
        var lowered = query.toLowerCase();
        var first = null;
        for (var c = 0, i = 0; c < chunks.length; ++c) {
            var any = false;
            for (; i < chunk_ends[c]; ++i) {
                var kind = 0;
                if (query !== '') {
                    kind = (titles[i].indexOf(lowered) >= 0 ? 1 : 0) |
                           (contents[i].indexOf(lowered) >= 0 ? 2 : 0);
                }
                var visible = query === '' || kind !== 0;
                if (shown[i] !== kind) {
                    labels[i].textContent = LABELS[kind];
                    shown[i] = kind;
                }
                if (entries[i].hidden === visible)
                    entries[i].hidden = !visible;
                if (visible && first === null)
                    first = entries[i];
                any = any || visible;
            }
            if (chunks[c].hidden === any)
                chunks[c].hidden = !any;
        }
        noMatch.hidden = query === '' || first !== null;
        // The first entry is the current one, as the window selects its first row.
        if (current !== first) {
            if (current)
                current.classList.remove('current');
            if (first)
                first.classList.add('current');
            current = first;
        }
    }

    function query_of_address() {
        if (location.hash.slice(0, 3) !== '#q=')
            return null;
        var written = location.hash.slice(3);
        try {
            return decodeURIComponent(written);
        } catch (malformed) {
            return written;
        }
    }

    function keep_in_address(text) {
        try {
            history.replaceState(null, '', text === '' ? location.href.split('#')[0]
                                                       : '#q=' + encodeURIComponent(text));
        } catch (refused) {
            // The address stays as it was; the search itself is done.
        }
    }

    if (received !== count)
        return; // Some of the search data did not load: the field stays disabled.

    field.addEventListener('input', function () {
        search(field.value);
        keep_in_address(field.value);
    });
    field.addEventListener('keydown', function (event) {
        if (event.key === 'Enter' && current)
            location.href = current.firstElementChild.href;
    });
    clear.addEventListener('click', function () {
        field.value = '';
        search('');
        keep_in_address('');
        field.focus();
    });
    window.addEventListener('hashchange', function () {
        var query = query_of_address();
        if (query === null)
            query = '';
        if (query !== field.value) {
            field.value = query;
            search(query);
        }
    });

    var asked = query_of_address();
    if (asked !== null)
        field.value = asked;
    field.disabled = false;
    clear.disabled = false;
    search(field.value);
})();
)js"_s;

} // namespace

SiteIndex::SiteIndex(QList<Entry> entries, QStringList search_scripts)
    : m_entries(std::move(entries)), m_search_scripts(std::move(search_scripts))
{}

void SiteIndex::add_top_section(const QString& html)
{
    m_top_sections.append(html);
}

QString SiteIndex::document() const
{
    QString document = u"<!DOCTYPE html>\n"
                       u"<html>\n"
                       u"<head>\n"
                       u"<meta charset=\"utf-8\">\n"
                       u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       u"<title>ChatGPT Conversations</title>\n"
                       u"<style>"_s +
                       STYLE +
                       u"</style>\n"
                       u"</head>\n"
                       u"<body>\n"
                       u"<div class=\"sidebar\">\n"
                       u"<h1 class=\"sidebar-header\">ChatGPT Conversations</h1>\n"_s;
    for (const QString& section : m_top_sections)
        document += section + u'\n';
    // Disabled until the script has the search data, as the window's field is
    // until its load has finished.
    document += u"<div class=\"search-row\"><input id=\"search\" type=\"text\" "
                u"placeholder=\"Search conversations...\" autocomplete=\"off\" "
                u"spellcheck=\"false\" disabled><button id=\"clear\" type=\"button\" "
                u"disabled>Clear</button></div>\n"
                u"<div id=\"conversations\" class=\"conversation-list\">\n"_s;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (i % ENTRIES_PER_CHUNK == 0)
            document += u"<ol class=\"chunk\">\n"_s;
        const Entry& entry = m_entries.at(i);
        document += u"<li><a href=\""_s + entry.page_file.toHtmlEscaped() +
                    u"\"><span class=\"label\"></span>"_s + entry.title.toHtmlEscaped() +
                    u"</a></li>\n"_s;
        if (i % ENTRIES_PER_CHUNK == ENTRIES_PER_CHUNK - 1 || i + 1 == m_entries.size())
            document += u"</ol>\n"_s;
    }
    document += u"</div>\n"
                u"<h3 id=\"no-match\" hidden>No conversations matched your search</h3>\n"
                u"</div>\n"_s;
    for (const QString& script : m_search_scripts)
        document += u"<script src=\""_s + script.toHtmlEscaped() + u"\"></script>\n"_s;
    document += u"<script>"_s + SCRIPT + u"</script>\n</body>\n</html>\n"_s;
    return document;
}

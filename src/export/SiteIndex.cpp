/*
 * Builds the index page as one HTML text: a fixed style sheet and script around a list written
 * from the entries. In the browser the script gathers the search texts that the search scripts
 * left in a global array, hides the entries that do not match the query, and shows the chosen page
 * in a frame beside the list. The query and the page are kept in the address's fragment, so that
 * back, forward and a reopened address restore them. Style sheet, script and markup are tied by
 * element ids and class names, which must be changed in all three together.
 */
#include "SiteIndex.h"

using namespace Qt::StringLiterals;

namespace {

// Entries per chunk of the list: a chunk is the unit that the engine lays out
// or skips as a whole (content-visibility), so a keystroke that shows or
// hides thousands of entries costs the work of those near the screen.
constexpr qsizetype ENTRIES_PER_CHUNK = 64;

// The window's style sheet, in the browser's terms: the two panes side by
// side (the sidebar and the chat area, 3 to 7 as the window's splitter
// shares its width, the sidebar never narrower than 280 pixels) filling the
// viewport, their headers, the search field and the buttons, the list and
// its current entry, its narrow scroll bar.
const auto STYLE = uR"css(
html, body { height: 100%; }
html { background-color: #F7FAFC; }
body { margin: 0; color: #1A202C; font-family: 'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', 'sans-serif'; }
.window { box-sizing: border-box; height: 100%; display: flex; gap: 6px; padding: 9px; }
.sidebar, .chat-area { box-sizing: border-box; min-height: 0; display: flex; flex-direction: column; gap: 6px; padding: 6px; background-color: white; border: 1px solid #E2E8F0; }
.sidebar { flex: 3 1 0; min-width: 280px; }
.chat-area { flex: 7 1 0; min-width: 0; }
.pane-header { margin: 0; padding: 5px; background-color: #EDE8D0; color: #000000; border: 1px solid #E2E8F0; font-size: 12pt; font-weight: 500; text-align: center; }
.chat-header { display: flex; align-items: baseline; gap: 6px; }
#chat-title { flex: 1 1 auto; min-width: 0; text-align: left; white-space: pre; overflow: hidden; text-overflow: ellipsis; }
.chat-header.empty #chat-title { text-align: center; }
#to-list { display: none; flex: none; padding: 0 4px; border: none; background: none; color: #B45309; font: inherit; cursor: pointer; }
.search-row { display: flex; gap: 6px; }
#search { flex: 1; min-width: 0; border: 1px solid #E2E8F0; border-radius: 6px; padding: 6px; background-color: white; font-family: 'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', 'sans-serif'; font-size: 10pt; outline: none; }
#search:focus { border-color: #10A37F; }
.button { display: block; background-color: #D97706; color: white; border: none; border-radius: 6px; padding: 8px 16px; font-family: inherit; font-weight: 500; font-size: 10pt; text-align: center; text-decoration: none; cursor: pointer; }
.button:hover { background-color: #B45309; }
#clear { max-width: 60px; padding: 8px 6px; box-sizing: border-box; }
.conversation-list { flex: 1 1 0; min-height: 0; overflow-y: auto; border: 1px solid #E2E8F0; border-radius: 6px; background-color: white; font-size: 11pt; }
.conversation-list::-webkit-scrollbar { width: 8px; background-color: #F7FAFC; border-radius: 4px; }
.conversation-list::-webkit-scrollbar-thumb { background-color: #CBD5E0; border-radius: 4px; min-height: 20px; }
@supports not selector(::-webkit-scrollbar) { .conversation-list { scrollbar-width: thin; scrollbar-color: #CBD5E0 #F7FAFC; } }
.chunk { list-style: none; margin: 0; padding: 0; content-visibility: auto; contain-intrinsic-size: auto 2100px; }
.chunk li { display: block; }
.chunk[hidden], .chunk li[hidden] { display: none; }
.conversation-list a { display: block; padding: 6px; border-bottom: 1px solid #F7FAFC; color: inherit; text-decoration: none; white-space: pre-wrap; overflow-wrap: anywhere; }
.conversation-list a:hover, .conversation-list a:focus, .conversation-list .current a { border-radius: 6px; background-color: #FAD691; color: #1A202C; outline: none; }
#no-match { margin: 6px; }
.chat { flex: 1 1 0; min-height: 0; display: flex; }
.chat iframe { flex: 1 1 auto; display: block; border: none; background-color: white; }
@media (max-width: 699.98px) {
.sidebar, .chat-area { flex: 1 1 0; min-width: 0; }
body.page-open .sidebar, body:not(.page-open) .chat-area { display: none; }
#to-list { display: block; }
}
)css"_s;

// The search, as the window's: on every change of the field's text, at once;
// the chat area, the keys and the address around it.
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
    // While the query is typed the list follows every keystroke; the page of
    // its first hit waits for a pause, so that a long page is not parsed for
    // each letter of a word.
    var TYPING_PAUSE_MS = 200;
    // As the style sheet's rule for narrow windows.
    var narrow = window.matchMedia('(max-width: 699.98px)');
    var NOTHING_SHOWN = 'Conversation Protocol';

    var field = document.getElementById('search');
    var clear = document.getElementById('clear');
    var statistics = document.getElementById('statistics');
    var noMatch = document.getElementById('no-match');
    var list = document.getElementById('conversations');
    var chat = document.getElementById('chat');
    var chatHeader = document.getElementById('chat-header');
    var chatTitle = document.getElementById('chat-title');
    var toList = document.getElementById('to-list');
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

    // The files the chat area may show: the address is outside input, and
    // nothing else is ever loaded into the frame.
    var STATISTICS = statistics.getAttribute('href');
    var pages = entries.map(function (entry) {
        return entry.firstElementChild.getAttribute('href');
    });
    var page_position = new Map();
    pages.forEach(function (page, position) { page_position.set(page, position); });
    var entry_position = new Map();
    entries.forEach(function (entry, position) { entry_position.set(entry, position); });
    function showable(page) {
        return page === STATISTICS || page_position.has(page);
    }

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
    // Without all of its data the search stays off, its field disabled; the
    // list and the chat area work all the same.
    var searchable = received === count;

    // What each entry shows now, so that only the entries that change are touched.
    var shown = new Uint8Array(count);
    var current = null;
    var first_hit = entries.length > 0 ? entries[0] : null;
    var query = '';

    function trimmed(text) {
        var begin = 0, end = text.length;
        while (begin < end && SPACES.indexOf(text.charAt(begin)) >= 0)
            ++begin;
        while (end > begin && SPACES.indexOf(text.charAt(end - 1)) >= 0)
            --end;
        return text.slice(begin, end);
    }

    function make_current(entry) {
        if (current === entry)
            return;
        if (current)
            current.classList.remove('current');
        if (entry)
            entry.classList.add('current');
        current = entry;
    }

    function search(text) {
        query = trimmed(text);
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
        first_hit = first;
        make_current(first);
    }

    // The address: "#q=<query>", "#c=<page>" or "#q=<query>&c=<page>". What
    // follows "#q=" is the query up to a last "&c=" that names a page, so
    // that an address written before pages were shown means what it meant.
    function decoded(text) {
        try {
            return decodeURIComponent(text);
        } catch (malformed) {
            return text;
        }
    }

    function address() {
        var hash = location.hash;
        var state = {text: '', page: null};
        if (hash.slice(0, 3) === '#c=') {
            var alone = decoded(hash.slice(3));
            if (showable(alone))
                state.page = alone;
        } else if (hash.slice(0, 3) === '#q=') {
            var written = hash.slice(3);
            var at = written.lastIndexOf('&c=');
            var page = at >= 0 ? decoded(written.slice(at + 3)) : null;
            if (showable(page)) {
                state.page = page;
                written = written.slice(0, at);
            }
            state.text = decoded(written);
        }
        return state;
    }

    function address_of(text, page) {
        var parts = [];
        if (text !== '')
            parts.push('q=' + encodeURIComponent(text));
        if (page !== null)
            parts.push('c=' + encodeURIComponent(page));
        return parts.length > 0 ? '#' + parts.join('&') : location.href.split('#')[0];
    }

    // A new entry of the history for each page shown on request; the search
    // only rewrites the current one. An entry that follows the list (no page
    // named) remembers it, so that the way back to the list can go back.
    function keep_in_address(page, new_entry) {
        try {
            var url = address_of(field.value, page);
            if (new_entry)
                history.pushState({after_list: address().page === null}, '', url);
            else
                history.replaceState(history.state, '', url);
        } catch (refused) {
            // The address stays as it was; what is shown is shown.
        }
        document.body.classList.toggle('page-open', page !== null);
    }

    var in_frame = {page: null, query: null};
    var waiting = 0;

    // The chat area shows `page` (null: nothing) with its header; a page of a
    // conversation is told the query to highlight, the statistics page the
    // query to keep in its links to the index.
    function show(page) {
        clearTimeout(waiting);
        var told = page === STATISTICS ? field.value : query;
        if (in_frame.page === page && in_frame.query === told)
            return;
        in_frame = {page: page, query: told};
        var title = NOTHING_SHOWN;
        if (page === STATISTICS)
            title = 'Statistics';
        else if (page !== null)
            title = entries[page_position.get(page)].textContent;
        chatTitle.textContent = title;
        chatHeader.classList.toggle('empty', page === null);
        // A new frame each time: a frame that navigated would add entries of
        // its own to the history, between the conversations.
        var frame = null;
        if (page !== null) {
            frame = document.createElement('iframe');
            frame.id = 'page';
            frame.title = title;
            frame.src = page + (told !== '' ? '#q=' + encodeURIComponent(told) : '');
        }
        while (chat.firstChild)
            chat.removeChild(chat.firstChild);
        if (frame)
            chat.appendChild(frame);
    }

    // The page the address names, or else the first hit, as the window
    // shows its first row. `arrived` when the address has just changed (back,
    // forward, a new address): the entry shown becomes the current one then,
    // brought into the list's view; only where the list takes turns with the
    // page is the list, when it comes back, left as it was.
    function show_address_page(arrived) {
        var page = address().page;
        if (page === null) {
            if (arrived && !narrow.matches)
                make_current(first_hit);
            show(first_hit ? pages[entry_position.get(first_hit)] : null);
            return;
        }
        if (page !== STATISTICS) {
            var entry = entries[page_position.get(page)];
            if (!entry.hidden) {
                make_current(entry);
                if (arrived)
                    entry.scrollIntoView({block: 'nearest'});
            }
        }
        show(page);
    }

    function open_page(page) {
        if (address().page !== page)
            keep_in_address(page, true);
        document.body.classList.add('page-open');
        show_address_page(false);
    }

    function open_entry(entry) {
        make_current(entry);
        open_page(pages[entry_position.get(entry)]);
    }

    function step(from, by) {
        var at = from ? entry_position.get(from) + by : (by > 0 ? 0 : count - 1);
        for (; at >= 0 && at < count; at += by) {
            if (!entries[at].hidden)
                return entries[at];
        }
        return null;
    }

    function on_key(event) {
        if (event.altKey || event.ctrlKey || event.metaKey)
            return;
        if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            var next = step(current, event.key === 'ArrowDown' ? 1 : -1);
            if (!next)
                return;
            make_current(next);
            next.scrollIntoView({block: 'nearest'});
            if (event.target !== field)
                next.firstElementChild.focus({preventScroll: true});
        } else if (event.key === 'Enter' && event.target === field && current) {
            event.preventDefault();
            open_entry(current);
        }
    }

    function on_address_change() {
        var state = address();
        if (searchable && state.text !== field.value) {
            field.value = state.text;
            search(field.value);
        }
        document.body.classList.toggle('page-open', state.page !== null);
        show_address_page(true);
    }

    // A plain click shows the page beside the list; one that asks for a new
    // tab or window is the browser's.
    function plain_click(event) {
        return event.button === 0 && !event.altKey && !event.ctrlKey && !event.metaKey &&
               !event.shiftKey;
    }

    list.addEventListener('click', function (event) {
        var link = event.target.closest('a');
        if (!link || !plain_click(event))
            return;
        event.preventDefault();
        open_entry(link.parentElement);
    });
    list.addEventListener('keydown', on_key);
    statistics.addEventListener('click', function (event) {
        if (!plain_click(event))
            return;
        event.preventDefault();
        open_page(STATISTICS);
    });
    toList.addEventListener('click', function () {
        if (history.state && history.state.after_list) {
            history.back();
            return;
        }
        keep_in_address(null, true);
        show_address_page(false);
    });
    // Back and forward, and an address typed or followed; either event may
    // come alone, and showing the same state twice does nothing.
    window.addEventListener('popstate', on_address_change);
    window.addEventListener('hashchange', on_address_change);

    var asked = address();
    if (searchable) {
        field.addEventListener('input', function () {
            search(field.value);
            keep_in_address(null, false);
            clearTimeout(waiting);
            waiting = setTimeout(function () { show_address_page(false); }, TYPING_PAUSE_MS);
        });
        field.addEventListener('keydown', on_key);
        clear.addEventListener('click', function () {
            field.value = '';
            search('');
            keep_in_address(null, false);
            show_address_page(false);
            field.focus();
        });
        field.value = asked.text;
        field.disabled = false;
        clear.disabled = false;
        search(field.value);
    } else {
        make_current(first_hit);
    }
    document.body.classList.toggle('page-open', asked.page !== null);
    show_address_page(true);
})();
)js"_s;

} // namespace

// The order of the entries is part of the contract with the search scripts: the text at index i of
// a piece belongs to the entry at the piece's first position plus i, so a piece that starts at 100
// gives its third pair of texts to entry 102. Both must therefore come from the same list in the
// same order. A position beyond the list is ignored, and one that gets no text turns the search
// off. Page files must differ from each other, since the script finds an entry by its page file
// and a repeated one would lead to the last entry that has it.
SiteIndex::SiteIndex(QList<Entry> entries, QStringList search_scripts, QString statistics_file)
    : m_entries(std::move(entries)), m_search_scripts(std::move(search_scripts)),
      m_statistics_file(std::move(statistics_file))
{}

// Puts the page together from top to bottom, and the order matters: the script runs as soon as the
// browser reaches it and looks up its elements at once, so all of them must stand before it. The
// search field and its Clear button are enabled only by that script, once each entry has its
// texts. From then on a keystroke filters the list immediately and rewrites the address without a
// page, while the frame follows 200 ms after the last keystroke with the first hit.
QString SiteIndex::document() const
{
    // The style sheet goes in as it is, because the content of a style element is not unescaped by
    // the browser; it must not contain a closing style tag. The declared charset has to stay the
    // encoding in which the text is saved, which is UTF-8. Without the viewport line a phone would
    // lay the page out on a wide virtual screen, and the rule for widths up to 699.98px, which
    // shows the list and the page in turns, would not apply. The script tests the same width, so
    // the two values must change together.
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
                       u"<div class=\"window\">\n"
                       u"<nav class=\"sidebar\" aria-label=\"Conversations\">\n"
                       u"<h1 class=\"pane-header\">ChatGPT Conversations</h1>\n"_s;
    // Disabled until the script has the search data, as the window's field is
    // until its load has finished.
    document += u"<div class=\"search-row\"><input id=\"search\" type=\"text\" "
                u"placeholder=\"Search conversations...\" autocomplete=\"off\" "
                u"spellcheck=\"false\" aria-controls=\"conversations\" disabled>"
                u"<button id=\"clear\" class=\"button\" type=\"button\" disabled>Clear</button>"
                u"</div>\n"
                u"<a id=\"statistics\" class=\"button\" href=\""_s +
                m_statistics_file.toHtmlEscaped() +
                u"\">Statistics</a>\n"
                u"<h3 id=\"no-match\" hidden>No conversations matched your search</h3>\n"
                u"<div id=\"conversations\" class=\"conversation-list\">\n"_s;
    // The list order decides what is shown first: when the address names no page, the script opens
    // the first entry that is not hidden. For each entry the script adds 1 if the lower-cased
    // query is in the title and 2 if it is in the content, so a hit in both gives 3 and the label
    // "[Title + Content] ", and 0 hides the entry. An empty query shows all entries without
    // labels. With no entries the loop writes nothing, and the chat area keeps its heading and
    // stays without a frame.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // Opens a list at positions 0, 64, 128 and so on, so 130 entries make lists of 64, 64 and
        // 2. The script does not know the number 64: it counts the children of each list and gets
        // the ends 64, 128 and 130, by which it walks the entries and hides a list with no hit as
        // a whole. The style sheet does depend on it: 2100px is the height assumed for a list not
        // yet laid out, about 33 pixels for each of 64 entries, and it keeps the scroll bar steady
        // only while it fits the real size.
        if (i % ENTRIES_PER_CHUNK == 0)
            document += u"<ol class=\"chunk\">\n"_s;
        // The title is plain text and the page file a name relative to the index, so the folder
        // can be moved as a whole. The link is a real one: a click with Ctrl or Shift held is left
        // to the browser, which opens the page on its own, while a plain click is caught by the
        // script and shows it in the frame.
        const Entry& entry = m_entries.at(i);
        // Escaping keeps a title such as "a<b" from opening a tag, and joining the parts rather
        // than filling in place markers leaves a "%1" in a title alone. The shape of the item
        // matters to the script: the link must be its first element, the empty span receives the
        // label of a hit, and the item's whole text becomes the chat area's heading, label
        // included. No line break may stand inside the link, because the style sheet keeps white
        // space there and would show it.
        document += u"<li><a href=\""_s + entry.page_file.toHtmlEscaped() +
                    u"\"><span class=\"label\"></span>"_s + entry.title.toHtmlEscaped() +
                    u"</a></li>\n"_s;
        // Closes a list after its 64th entry or after the last entry of all, whichever comes
        // first. With 65 entries that is at positions 63 and 64; with 128 both conditions hold at
        // position 127, yet the tag is written once. Without the second condition a short last
        // list would still be open when the surrounding element ends.
        if (i % ENTRIES_PER_CHUNK == ENTRIES_PER_CHUNK - 1 || i + 1 == m_entries.size())
            document += u"</ol>\n"_s;
    }
    // The heading starts in the state that the script gives it when no page is shown, with the
    // same words as its NOTHING_SHOWN, so nothing jumps on loading. The empty element below it is
    // where the script puts a new frame for each page, with the query in the frame's address: "c++
    // x" is passed on as "#q=c%2B%2B%20x". If page and query are the ones already shown, the frame
    // is left alone and keeps its scroll position. The button back to the list is displayed only
    // by the style sheet's rule for narrow windows.
    document += u"</div>\n"
                u"</nav>\n"
                u"<main class=\"chat-area\">\n"
                u"<h2 id=\"chat-header\" class=\"pane-header chat-header empty\">"
                u"<button id=\"to-list\" type=\"button\">&larr; Conversations</button>"
                u"<span id=\"chat-title\">Conversation Protocol</span></h2>\n"
                u"<div id=\"chat\" class=\"chat\"></div>\n"
                u"</main>\n"
                u"</div>\n"_s;
    // These must come before the page's own script: plain script elements run in document order,
    // and that script reads the collected texts once and then drops the array. An "async" or
    // "defer" here would let it run too early, find texts missing and leave the search disabled.
    // The same happens when one of the files does not load: fewer entries are filled than the list
    // has, so the field stays disabled while list, pages and statistics go on working.
    for (const QString& script : m_search_scripts)
        document += u"<script src=\""_s + script.toHtmlEscaped() + u"\"></script>\n"_s;
    // The script is joined unescaped, so its text must never contain a closing script tag, not
    // even in a string or comment. On loading it reads the address first:
    // "#q=cat&c=conversation-0002.html" gives the query "cat" and that page, provided the list has
    // it. If not, everything after "#q=" is the query. It then filters the list, if the search is
    // on, and shows the named page, or else the first hit. A named page whose entry the query
    // hides is still shown, but its entry is not made the current one.
    document += u"<script>"_s + SCRIPT + u"</script>\n</body>\n</html>\n"_s;
    return document;
}

#include "MathJaxSetup.h"

#include "HtmlEscaper.h"

#include <QByteArray>

namespace {

// How the configuration below goes about it, and why.
//
// MathJax's own "safe" extension (ui/safe) is loaded from beside the script:
// without it a formula in a message such as \href{javascript:...}{x} becomes a
// link that runs script in the page, and \class, \cssId or \style set
// attributes of its choosing.
//
// MathJax's own start-up finds every formula of the page, measures the
// surroundings of each (which makes the engine lay out the whole page, every
// block it would otherwise skip far below the screen), and typesets them all
// before the load event: for a thousand formulas the reader sees raw TeX and
// the view waits for seconds. Instead, `ready` (run once MathJax and its two
// extensions have loaded, in place of the default, which would wait for the
// whole page to be parsed):
//
// 1. Waits until the page has been parsed past the last block on the first
//    screen (the first block, in the page's order, that lies below the
//    viewport, or the end of the page), then typesets the leading blocks that
//    lie inside the viewport in full (ui/lazy's lazyAlwaysTypeset), and
//    resolves MathJax.startup.promise. The run of blocks stops at a block
//    with a closed fold (its hidden formulas come last, see 3.) and at any
//    block above the viewport, so that these formulas always come first in
//    the page's order: TeX definitions (\newcommand, \def) and labels carry
//    from one formula to the next in that order.
// 2. After the load event, in idle time, finds the formulas of the other
//    blocks, 250 blocks at a time. ui/lazy puts an empty mjx-container
//    in place of each and typesets it when it comes near the viewport,
//    compiling the TeX of every formula before it first, in order
//    (compileEarlierItems). ui/lazy's own looks only before the earliest
//    formula of the set it typesets and stops at the first formula already
//    compiled, which, once the first screen is typeset, is the first of the
//    page: a formula far down (coming into view while the idle slices below
//    work near the top) would be compiled before a \newcommand above it. Each
//    such formula keeps MathJax's per-formula work for the moment it is
//    typeset (hold_back): measuring its surroundings (which would lay out its
//    block now), its hidden MathML copy and its menu. A formula measured
//    later starts again from the measuring (resetStates).
// 3. Then typesets, in idle time, slice after slice, the formulas still
//    waiting, in the page's order, each slice sized to take about 100 ms and
//    to hold at least 4 formulas: each slice pays once for a layout of the
//    page (its measuring), which on a long page, while the view still lays
//    out the blocks it skipped during the load, alone takes tens of
//    milliseconds. Formulas inside a closed fold come last, after every
//    formula the reader can see: ui/lazy typesets them as soon as their fold
//    opens (they then come into view), and otherwise they are typeset where
//    they are, hidden, as MathJax's start-up typesets them. In the end every
//    container holds what MathJax's start-up would have put there.
//
// Every typesetting call goes through one queue, the promise that ui/lazy
// chains its own calls on (lazyPromise), as MathJax's calls must not overlap:
// one waiting for a TeX extension to load would otherwise let the next start.
// A failed call does not stop the ones after it. Without ui/lazy or an
// IntersectionObserver the default start-up runs.
//
// 4. Once no formula waits any more (or the typesetting failed), sets
//    window.vellumine_typeset_whole: nothing else tells from outside that a
//    formula far down is still TeX, and a copy of the page that the reader
//    does not scroll (a PDF of it) must wait for that.
constexpr std::string_view CONFIGURATION = R"js(window.MathJax = {
  loader: {load: ['ui/safe', 'ui/lazy']},
  tex: {inlineMath: [['$', '$']], displayMath: [['$$', '$$']]},
  startup: {ready: function () {
    var startup = MathJax.startup;
    function typeset_whole() {
      window.vellumine_typeset_whole = true;
    }
    if (!(MathJax._.ui && MathJax._.ui.lazy) || typeof IntersectionObserver === 'undefined') {
      startup.defaultReady();
      startup.promise.then(typeset_whole, typeset_whole);
      return;
    }
    var STATE = MathJax._.core.MathItem.STATE;
    var idle = window.requestIdleCallback || function (task) { return setTimeout(task, 1); };
    function hold_back(doc, name) {
      if (!(name in STATE))
        return;
      for (var math of doc.math) {
        if (math.lazyTypeset && math.state() < STATE[name])
          math.state(STATE[name]);
      }
    }
    startup.extendHandler(function (handler) {
      handler.documentClass = class extends handler.documentClass {
        getMetrics() {
          for (var math of this.math) {
            if (math.lazyTypeset && math.state() < STATE.METRICS)
              math.vellumineUnmeasured = true;
          }
          hold_back(this, 'METRICS');
          return super.getMetrics();
        }
        assistiveMml() {
          hold_back(this, 'ASSISTIVEMML');
          return super.assistiveMml();
        }
        addMenu() {
          hold_back(this, 'CONTEXT_MENU');
          return super.addMenu();
        }
        compileEarlierItems(set) {
          var latest = -1;
          for (var id of set) {
            var item = this.lazyList.get(id);
            if (item && item.lazyCompile && item.lazyTex)
              latest = Math.max(latest, parseInt(id));
          }
          if (latest < 0)
            return false;
          var last = this.lazyList.get(String(latest)), compiled = false;
          for (var math of this.math) {
            if (math === last)
              break;
            if (math.lazyCompile && math.lazyTex &&
                !set.has(math.lazyMarker.getAttribute('data-mjx-lazy'))) {
              math.lazyCompile = false;
              this.lazyObserver.unobserve(math.lazyMarker);
              math.state(STATE.COMPILED - 1);
              compiled = true;
            }
          }
          return compiled;
        }
        resetStates(set, state) {
          var result = super.resetStates(set, state);
          for (var id of set) {
            var math = this.lazyList.get(id);
            if (math && math.vellumineUnmeasured) {
              math.vellumineUnmeasured = false;
              if (math.state() >= STATE.METRICS)
                math.state(STATE.METRICS - 1);
            }
          }
          return result;
        }
      };
      return handler;
    }, 100);
    startup.getComponents();
    startup.makeMethods();
    var doc = startup.document;
    function queue(work) {
      doc.lazyPromise = doc.lazyPromise.catch(function () {}).then(work);
      return doc.lazyPromise;
    }
    function blocks() {
      var list = [];
      for (var block = document.body && document.body.firstElementChild; block;
           block = block.nextElementSibling) {
        if (block.localName !== 'script' && block.localName !== 'style')
          list.push(block);
      }
      return list;
    }
    function leading_blocks_in_view() {
      var list = blocks(), run = [];
      for (var i = 0; i < list.length; ++i) {
        var rect = list[i].getBoundingClientRect();
        if (rect.top > innerHeight || rect.bottom < 0 ||
            list[i].querySelector('details:not([open])'))
          return run;
        run.push(list[i]);
      }
      return document.readyState === 'loading' ? null : run;
    }
    function first_screen_parsed() {
      return new Promise(function (resolve) {
        var check = function () {
          var run = leading_blocks_in_view();
          if (!run) {
            requestAnimationFrame(check);
            return;
          }
          document.removeEventListener('readystatechange', check);
          resolve(run);
        };
        document.addEventListener('readystatechange', check);
        check();
      });
    }
    function loaded() {
      return new Promise(function (resolve) {
        if (document.readyState === 'complete')
          resolve();
        else
          window.addEventListener('load', function () { resolve(); });
      });
    }
    function folded(node) {
      for (var fold = node.parentElement.closest('details:not([open])'); fold;
           fold = fold.parentElement && fold.parentElement.closest('details:not([open])')) {
        var summary = fold.querySelector(':scope > summary');
        if (!summary || !summary.contains(node))
          return true;
      }
      return false;
    }
    function find_the_rest(first) {
      var rest = blocks().slice(first.length);
      return new Promise(function (resolve) {
        var next = function () {
          var part = rest.splice(0, 250);
          if (!part.length) {
            resolve();
            return;
          }
          queue(function () { return MathJax.typesetPromise(part); }).then(function () { idle(next); });
        };
        idle(next);
      });
    }
    function typeset_the_rest() {
      var size = 8, done;
      var whole = new Promise(function (resolve) { done = resolve; });
      function next_slice() {
        var ids = [], folded_ids = [];
        for (var math of doc.math) {
          if (!math.lazyTypeset || !math.lazyMarker || !math.lazyMarker.isConnected)
            continue;
          var id = math.lazyMarker.getAttribute('data-mjx-lazy');
          if (!folded(math.lazyMarker)) {
            ids.push(id);
            if (ids.length >= size)
              break;
          } else if (folded_ids.length < size) {
            folded_ids.push(id);
          }
        }
        if (!ids.length)
          ids = folded_ids;
        if (!ids.length) {
          done();
          return;
        }
        var started = performance.now();
        for (var id of ids)
          doc.lazySet.add(id);
        doc.lazyPromise = doc.lazyPromise.catch(function () {});
        doc.lazyHandleSet();
        doc.lazyPromise.catch(function () {}).then(function () {
          var took = Math.max(performance.now() - started, 1);
          size = Math.max(4, Math.min(64, Math.round(size * 100 / took)));
          idle(next_slice);
        });
      }
      next_slice();
      return whole;
    }
    first_screen_parsed().then(function (first) {
      if (!first.length)
        return first;
      doc.options.lazyAlwaysTypeset = first;
      return queue(function () { return MathJax.typesetPromise(first); }).then(function () {
        doc.options.lazyAlwaysTypeset = null;
        return first;
      });
    }).then(function (first) {
      startup.promiseResolve();
      return loaded().then(function () { return find_the_rest(first); });
    }).then(typeset_the_rest).catch(function (error) { startup.promiseReject(error); })
      .then(typeset_whole);
  }}
};)js";

void append_attribute_value(std::string& out, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    HtmlEscaper::append_escaped(
        out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace

std::string_view MathJaxSetup::configuration()
{
    return CONFIGURATION;
}

void MathJaxSetup::append_scripts(std::string& page, const QString& script_location,
                                  const QString& integrity)
{
    page.append("<script type=\"text/javascript\" async src=\"");
    append_attribute_value(page, script_location);
    page += '"';
    // A page opened from disk cannot have its script checked: a browser sees
    // what it reads from a file: address as an opaque answer, and with these
    // attributes would refuse the script outright. Whoever writes such a page
    // checks the file instead.
    if (!integrity.isEmpty()) {
        page.append(" integrity=\"");
        append_attribute_value(page, integrity);
        page.append("\" crossorigin=\"anonymous\"");
    }
    page.append("></script><script>");
    page.append(CONFIGURATION);
    page.append("</script>");
}

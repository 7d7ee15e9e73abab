// scsview serve: the search across every file served, through the archive's
// index (serve --db INDEX, or the one serve keeps in the background;
// /api/search). A tab of the sidebar of its own: a box to type the query
// in, the hits as they come (file, page, the line that holds it), and a
// click opens the page with the hit marked, through the one function
// viewer.js offers for it (window.scsviewShowHit). The answer is read as
// it streams in (lines of JSON): the best hits show before the rest are
// found. While the background index grows, the page says how far it is
// and asks the query again as more files are indexed.
'use strict';

(() => {
  const PAGE = 50;          // hits asked for at a time
  const TYPING_MS = 250;    // the pause in typing after which the query is asked
  const INDEXING_MS = 2000; // how often the progress of the background index is asked

  const $ = (id) => document.getElementById(id);

  async function answerOf(url, signal) {
    const res = await fetch(url, { signal, headers: { Accept: 'application/json' } });
    let body = null;
    try { body = await res.json(); } catch (e) { body = null; }
    return { status: res.status, body };
  }

  const count = (n) => n.toLocaleString('en-US');

  // "indexing: 1,234 of 5,678 files", or why there is no index; '' once built.
  function indexingText(indexing) {
    if (!indexing) return '';
    if (indexing.error) return indexing.error;
    if (indexing.complete) return '';
    return `indexing: ${count(indexing.done)} of ${count(indexing.total)} files`;
  }

  // The lines of JSON of a streamed answer, each given to `line` as it comes.
  async function readLines(res, line) {
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let rest = '';
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      rest += decoder.decode(value, { stream: true });
      let end;
      while ((end = rest.indexOf('\n')) >= 0) {
        const text = rest.slice(0, end);
        rest = rest.slice(end + 1);
        if (text) line(JSON.parse(text));
      }
    }
    rest += decoder.decode();
    if (rest.trim()) line(JSON.parse(rest));
  }

  function build(startIndexing) {
    const tabs = $('sidebar-tabs'), sidebar = $('sidebar');
    const others = [$('tab-pages'), $('tab-files')];
    const panels = [$('thumbs'), $('files-panel')];

    const tab = document.createElement('button');
    tab.id = 'tab-archive';
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', 'false');
    tab.setAttribute('aria-controls', 'archive');
    tab.title = 'Search every file of the index';
    tab.textContent = 'Search';
    tabs.append(tab);

    const panel = document.createElement('div');
    panel.id = 'archive';
    panel.setAttribute('role', 'tabpanel');
    panel.setAttribute('aria-labelledby', 'tab-archive');
    panel.hidden = true;
    const box = document.createElement('input');
    box.id = 'archive-query';
    box.type = 'search';
    box.placeholder = 'Search all files';
    box.autocomplete = 'off';
    box.spellcheck = false;
    box.setAttribute('aria-label', 'Search all files');
    box.title = 'Words, "a phrase", prefix*, a OR b, -word; codes such as INV-2024-0042 as typed';
    const status = document.createElement('p');
    status.id = 'archive-status';
    status.setAttribute('role', 'status');
    status.setAttribute('aria-live', 'polite');
    const list = document.createElement('ol');
    list.id = 'archive-hits';
    const more = document.createElement('button');
    more.id = 'archive-more';
    more.textContent = 'More';
    more.hidden = true;
    panel.append(box, status, list, more);
    sidebar.append(panel);

    function show(mine) {
      tab.setAttribute('aria-selected', String(mine));
      panel.hidden = !mine;
      if (mine) {
        for (const t of others) t.setAttribute('aria-selected', 'false');
        for (const p of panels) p.hidden = true;
        box.focus();
      }
    }
    tab.addEventListener('click', () => show(true));
    for (const t of others) t.addEventListener('click', () => show(false));

    let abort = null, timer = 0, shown = 0, asked = '';
    let indexing = startIndexing || null, found = '', foundMissing = false;

    function says(text, missing) {
      found = text;
      foundMissing = !!missing;
      const progress = indexingText(indexing);
      status.textContent = [text, progress].filter(Boolean).join(' · ');
      status.classList.toggle('missing', !!missing || !!(indexing && indexing.error && !text));
    }

    function item(hit) {
      const li = document.createElement('li');
      li.className = 'archive-hit';
      li.tabIndex = 0;
      li.dataset.file = String(hit.file);
      li.dataset.page = String(hit.page);
      li.dataset.mark = hit.mark;
      const where = document.createElement('span');
      where.className = 'where';
      where.textContent = `${hit.name}, page ${hit.page.toLocaleString('en-US')}` + (hit.key ? ` (${hit.key})` : '');
      const line = document.createElement('span');
      line.className = 'line';
      // The term in the line set apart, as the page will mark it.
      const at = hit.mark ? hit.line.toLowerCase().indexOf(hit.mark.toLowerCase()) : -1;
      if (at >= 0) {
        const mark = document.createElement('mark');
        mark.textContent = hit.line.substr(at, hit.mark.length);
        line.append(hit.line.slice(0, at), mark, hit.line.slice(at + hit.mark.length));
      } else {
        line.textContent = hit.line;
      }
      li.append(where, line);
      return li;
    }

    function pagesText(hasMore) {
      return shown === 0 ? 'Not found' : `${count(shown)}${hasMore ? '+' : ''} ${shown === 1 ? 'page' : 'pages'}`;
    }

    // The hits of q from offset on, streamed; those of a query asked anew
    // (offset 0) replace the list when its first hits come, so that the
    // list never stands empty in between.
    async function ask(q, offset) {
      if (abort) abort.abort();
      abort = new AbortController();
      const signal = abort.signal;
      let fresh = offset === 0;
      more.hidden = true;
      says('Searching…');
      const take = (hits) => {
        if (fresh) {
          list.replaceChildren();
          shown = 0;
          fresh = false;
        }
        for (const hit of hits) list.append(item(hit));
        shown += hits.length;
      };
      let ended = false, failed = '';
      try {
        const res = await fetch('/api/search?' + new URLSearchParams({ q, limit: PAGE, offset, stream: 1 }),
          { signal, headers: { Accept: 'application/x-ndjson' } });
        if (res.status !== 200) {
          let body = null;
          try { body = await res.json(); } catch (e) { body = null; }
          if (signal.aborted) return;
          if (fresh) { list.replaceChildren(); shown = 0; }
          says((body && body.error) || `The search failed (${res.status})`, true);
          return;
        }
        await readLines(res, (line) => {
          if (signal.aborted) return;
          if (line.error) { failed = line.error; return; }
          if (line.hits) {
            take(line.hits);
            says(shown === 0 ? 'Searching…' : pagesText(true) + ' so far…');
          }
          if (line.end) {
            ended = true;
            if (line.indexing) indexing = line.indexing;
            take([]);
            more.hidden = !line.more;
            says(pagesText(line.more), shown === 0);
          }
        });
      } catch (e) {
        if (e.name !== 'AbortError' && !signal.aborted) says(e.message, true);
        return;
      }
      if (signal.aborted) return;
      if (failed || !ended) says(failed || 'The search ended before its answer did', true);
    }

    // While the background index is there: its progress in the status, and
    // the query shown asked again whenever more files are indexed (the
    // server collects its folders again when asked), unless a hit of it is
    // open. Asked while the search is seen, a request every few seconds.
    const same = (a, b) => !!a && !!b && a.done === b.done && a.total === b.total &&
      a.complete === b.complete && a.error === b.error;
    function watchIndexing() {
      if (!indexing) return;
      setTimeout(async () => {
        if (panel.hidden || document.visibilityState === 'hidden') return watchIndexing();
        let answer = null;
        try { answer = await answerOf('/api/search'); } catch (e) { answer = null; }
        if (answer && answer.body && answer.body.indexing && !same(answer.body.indexing, indexing)) {
          indexing = answer.body.indexing;
          const q = box.value.trim();
          if (asked && q === asked && !list.querySelector('[aria-current]')) ask(asked, 0);
          else says(found, foundMissing);
        }
        watchIndexing();
      }, INDEXING_MS);
    }
    says('');
    watchIndexing();

    box.addEventListener('input', () => {
      clearTimeout(timer);
      const q = box.value.trim();
      if (!q) {
        if (abort) abort.abort();
        list.replaceChildren();
        shown = 0;
        more.hidden = true;
        says('');
        asked = '';
        return;
      }
      timer = setTimeout(() => { asked = q; ask(q, 0); }, TYPING_MS);
    });
    box.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      clearTimeout(timer);
      const q = box.value.trim();
      if (q) { asked = q; ask(q, 0); }
    });
    more.addEventListener('click', () => { if (asked) ask(asked, shown); });

    function open(li) {
      for (const other of list.querySelectorAll('[aria-current]')) other.removeAttribute('aria-current');
      li.setAttribute('aria-current', 'true');
      if (window.scsviewShowHit)
        window.scsviewShowHit(parseInt(li.dataset.file, 10), parseInt(li.dataset.page, 10), li.dataset.mark);
    }
    list.addEventListener('click', (e) => {
      const li = e.target.closest('.archive-hit');
      if (li) open(li);
    });
    list.addEventListener('keydown', (e) => {
      const li = e.target.closest('.archive-hit');
      if (li && e.key === 'Enter') { e.preventDefault(); open(li); }
    });
  }

  // Only a server with an index offers the search.
  async function start() {
    let answer;
    try {
      answer = await answerOf('/api/search');
    } catch (e) {
      return;
    }
    if (answer.status === 200 && answer.body && answer.body.index === true) build(answer.body.indexing);
  }

  start();
})();

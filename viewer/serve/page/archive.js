// scsview serve: the search across every file served, through the archive's
// index (serve --db INDEX, /api/search). A tab of the sidebar of its own: a
// box to type the query in, the hits as they come (file, page, the line
// that holds it), and a click opens the page with the hit marked, through
// the one function viewer.js offers for it (window.scsviewShowHit).
'use strict';

(() => {
  const PAGE = 50;          // hits asked for at a time
  const TYPING_MS = 250;    // the pause in typing after which the query is asked

  const $ = (id) => document.getElementById(id);

  async function answerOf(url, signal) {
    const res = await fetch(url, { signal, headers: { Accept: 'application/json' } });
    let body = null;
    try { body = await res.json(); } catch (e) { body = null; }
    return { status: res.status, body };
  }

  function build() {
    const tabs = $('sidebar-tabs'), sidebar = $('sidebar');
    const others = [$('tab-pages'), $('tab-files')];
    const panels = [$('thumbs'), $('file-list')];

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

    function says(text, missing) {
      status.textContent = text;
      status.classList.toggle('missing', !!missing);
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

    async function ask(q, offset) {
      if (abort) abort.abort();
      abort = new AbortController();
      const signal = abort.signal;
      if (offset === 0) {
        list.replaceChildren();
        shown = 0;
      }
      more.hidden = true;
      says('Searching…');
      let answer;
      try {
        answer = await answerOf('/api/search?' + new URLSearchParams({ q, limit: PAGE, offset }), signal);
      } catch (e) {
        if (e.name !== 'AbortError') says(e.message, true);
        return;
      }
      if (signal.aborted) return;
      if (answer.status !== 200 || !answer.body) {
        says((answer.body && answer.body.error) || `The search failed (${answer.status})`, true);
        return;
      }
      for (const hit of answer.body.hits) list.append(item(hit));
      shown += answer.body.hits.length;
      more.hidden = !answer.body.more;
      says(shown === 0 ? 'Not found' : `${shown.toLocaleString('en-US')}${answer.body.more ? '+' : ''} ${shown === 1 ? 'page' : 'pages'}`,
        shown === 0);
    }

    box.addEventListener('input', () => {
      clearTimeout(timer);
      const q = box.value.trim();
      if (!q) {
        if (abort) abort.abort();
        list.replaceChildren();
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
    if (answer.status === 200 && answer.body && answer.body.index === true) build();
  }

  start();
})();

// scsview serve: the viewer page. No framework: a little state, the API of
// this server (see the README), and the DOM.
//
// The page shown is the SVG the server makes of it, put into the document
// itself, so that its text is real text: the browser's own find and copy
// work on it. Its <style> (the @font-face rules of the fonts it links, and
// how its text is laid out) goes into a stylesheet made by script, which the
// page's Content-Security-Policy allows where an inline <style> it does not.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const el = {
    body: document.body,
    fileName: $('file-name'),
    first: $('first'), prev: $('prev'), next: $('next'), last: $('last'),
    pageNumber: $('page-number'), pageCount: $('page-count'),
    zoomIn: $('zoom-in'), zoomOut: $('zoom-out'), zoomLevel: $('zoom-level'),
    zoomWidth: $('zoom-width'), zoomPage: $('zoom-page'), zoomActual: $('zoom-actual'),
    search: $('search'), matchCase: $('match-case'),
    searchPrev: $('search-prev'), searchNext: $('search-next'), searchStatus: $('search-status'),
    downloadButton: $('download-button'), download: $('download'), downloadForm: $('download-form'),
    downloadCurrent: $('download-current'), downloadRange: $('download-range'),
    downloadError: $('download-error'),
    toggleSidebar: $('toggle-sidebar'), tabPages: $('tab-pages'), tabFiles: $('tab-files'),
    thumbs: $('thumbs'), thumbsInner: $('thumbs-inner'), fileList: $('file-list'),
    viewport: $('viewport'), page: $('page'), message: $('message'),
    loading: $('loading'), loadingText: $('loading-text'),
    docName: $('doc-name'), docSize: $('doc-size'), docPageSize: $('doc-pagesize'),
    reading: $('reading'), codepage: $('codepage'), codepageWhy: $('codepage-why'),
    codepages: $('codepages'), readingError: $('reading-error'),
    country: $('country'), textorder: $('textorder'),
    scan: $('scan'), scanFill: $('scan-fill'), scanText: $('scan-text'),
  };

  const TWIPS_PER_PX = 15;       // 1440 twips an inch, 96 CSS pixels an inch
  const PAGE_MARGIN = 16;        // around the page in the viewport, CSS pixels
  const THUMB_WIDTH = 124;       // CSS pixels
  const THUMB_GAP = 26;          // the label below and the space between
  const POLL_MS = 300;           // while a scan runs
  const SLOW_MS = 250;           // a page taking longer says so
  const KEPT_PAGES = 8;          // SVG texts kept for going back and forth
  const RETRY_MIN_S = 0.25;      // the least wait before asking again, seconds
  // The tallest the thumbnail strip is made: browsers cap an element's
  // height (some 33 million pixels); past this the strip's scroll is scaled.
  const STRIP_MAX_PX = 8000000;

  const state = {
    files: [],
    codePages: null,     // Map number -> /api/codepages entry, once known
    file: -1,
    version: '',         // of the file shown, from /api/files
    info: null,          // /api/info of the file shown
    reading: {},         // {codepage, country, textOrder} asked for this file, when not the default
    page: 1,
    zoom: 'width',       // 'width', 'page' or a factor (1 = actual size)
    scale: 1,            // the factor in use
    view: null,          // {width, height} of the page shown, twips
    highlight: null,     // {text, matchCase}: the search whose hits pages show
    lastHit: null,       // {text, matchCase, page}
    notice: '',          // said with the next page shown, then no more
    seq: 0,              // of page loads: an answer to an older one is dropped
    pageAbort: null,
    findAbort: null,
    pollTimer: 0,
    pollToken: 0,
    kept: new Map(),     // URL -> SVG text, most recent last
    pagesByFile: new Map(),
    readingsByFile: new Map(),
  };

  // ---------------------------------------------------------------- the API

  class ApiError extends Error {
    constructor(status, message) {
      super(message);
      this.status = status;
    }
  }

  // Waits, or ends at once with an AbortError when the signal aborts.
  function pause(ms, signal) {
    return new Promise((resolve, reject) => {
      const aborted = () => {
        clearTimeout(timer);
        reject(new DOMException('aborted', 'AbortError'));
      };
      const timer = setTimeout(() => {
        if (signal) signal.removeEventListener('abort', aborted);
        resolve();
      }, ms);
      if (signal) {
        if (signal.aborted) return aborted();
        signal.addEventListener('abort', aborted, { once: true });
      }
    });
  }

  // The server answers 202 while the scan has yet to reach a page, and 503
  // with Retry-After while it reads as many files as it can at once: both
  // are asked again after the time it says. onWait(status, answer) hears
  // of each, to say so meanwhile, and may give the URL to ask instead.
  async function request(url, signal, onWait) {
    let response;
    for (;;) {
      try {
        response = await fetch(url, { signal });
      } catch (e) {
        if (e.name === 'AbortError') throw e;
        throw new ApiError(0, 'The server does not answer. Is scsview serve still running?');
      }
      const retry = response.headers.get('Retry-After');
      if (response.status !== 202 && !(response.status === 503 && retry)) break;
      let answer = {};
      try {
        answer = await response.json();
      } catch (e) { /* the status says enough */ }
      const instead = onWait ? onWait(response.status, answer) : undefined;
      if (instead) url = instead;
      const seconds = Math.min(30, Math.max(RETRY_MIN_S, parseFloat(retry) || 1));
      await pause(seconds * 1000, signal);
    }
    if (!response.ok) {
      let message = response.statusText;
      try {
        message = (await response.json()).error || message;
      } catch (e) { /* not JSON: the status says it */ }
      throw new ApiError(response.status, message);
    }
    return response;
  }

  const getJson = async (url, signal, onWait) => (await request(url, signal, onWait)).json();
  const getText = async (url, signal, onWait) => (await request(url, signal, onWait)).text();

  function query(params) {
    const q = new URLSearchParams();
    for (const [key, value] of Object.entries(params))
      if (value !== undefined && value !== null && value !== '') q.set(key, String(value));
    return q.toString();
  }

  // The parameters every request about the file shown carries.
  function fileParams(extra) {
    return { file: state.file, v: state.version, codepage: state.reading.codepage, country: state.reading.country,
      textOrder: state.reading.textOrder, ...extra };
  }

  function pageUrl(n, format, extra) {
    const params = fileParams({ n, format, ...extra });
    if (format === 'svg' && state.highlight) {
      params.find = state.highlight.text;
      params.case = state.highlight.matchCase ? 1 : 0;
    }
    return '/api/page?' + query(params);
  }

  // ---------------------------------------------------------- small helpers

  const number = (n) => n.toLocaleString('en-US');

  function sizeText(bytes) {
    if (bytes < 1024) return bytes + ' bytes';
    const units = ['KB', 'MB', 'GB'];
    let v = bytes / 1024, u = 0;
    while (v >= 1024 && u < units.length - 1) { v /= 1024; ++u; }
    return (v < 10 ? v.toFixed(1) : Math.round(v)) + ' ' + units[u];
  }

  function inches(twips) {
    const v = twips / 1440;
    return (Math.round(v * 100) / 100).toString();
  }

  function showMessage(text) {
    el.message.textContent = text;
    el.message.hidden = !text;
  }

  // The pages known now, and whether that is all.
  const knownPages = () => (state.info ? state.info.pages : 0);
  const complete = () => !!(state.info && state.info.complete);

  // ---------------------------------------------------------- the page shown

  // The page's own style, rule by rule, once each: the @font-face rules of
  // the fonts pages link (the same names on every page) and its text rules.
  const pageSheet = new CSSStyleSheet();
  const adoptedRules = new Set();
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, pageSheet];

  function adoptStyle(text) {
    const parsed = new CSSStyleSheet();
    parsed.replaceSync(text);
    for (const rule of parsed.cssRules) {
      if (adoptedRules.has(rule.cssText)) continue;
      adoptedRules.add(rule.cssText);
      pageSheet.insertRule(rule.cssText, pageSheet.cssRules.length);
    }
  }

  const XML_ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };
  const unescapeXml = (s) => s.replace(/&(lt|gt|amp|quot|apos);/g, (m, name) => XML_ENTITIES[name]);

  // The page's <style> is taken out before the SVG is parsed: a parser of
  // this document refuses an inline style (and says so on the console).
  function parseSvg(text) {
    const open = text.indexOf('<style>'), close = text.indexOf('</style>');
    if (open >= 0 && close > open) {
      adoptStyle(unescapeXml(text.slice(open + 7, close)));
      text = text.slice(0, open) + text.slice(close + 8);
    }
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    const svg = doc.documentElement;
    if (svg.nodeName !== 'svg' || doc.getElementsByTagName('parsererror').length) return null;
    return document.importNode(svg, true);
  }

  function keep(url, text) {
    state.kept.delete(url);
    state.kept.set(url, text);
    while (state.kept.size > KEPT_PAGES) state.kept.delete(state.kept.keys().next().value);
  }

  async function svgText(url, signal, onWait) {
    if (state.kept.has(url)) {
      const text = state.kept.get(url);
      keep(url, text);
      return text;
    }
    const text = await getText(url, signal, onWait);
    keep(url, text);
    return text;
  }

  // The zoom factor in use for a page of that size.
  function scaleFor(view) {
    if (typeof state.zoom === 'number') return state.zoom;
    const width = view.width / TWIPS_PER_PX, height = view.height / TWIPS_PER_PX;
    const room = el.viewport.clientWidth - 2 * PAGE_MARGIN;
    const byWidth = room / width;
    if (state.zoom === 'width') return Math.max(0.1, byWidth);
    const byHeight = (el.viewport.clientHeight - 2 * PAGE_MARGIN) / height;
    return Math.max(0.1, Math.min(byWidth, byHeight));
  }

  function applyZoom() {
    const svg = el.page.firstElementChild;
    if (svg && state.view) {
      state.scale = scaleFor(state.view);
      svg.setAttribute('width', (state.view.width / TWIPS_PER_PX * state.scale).toFixed(1));
      svg.setAttribute('height', (state.view.height / TWIPS_PER_PX * state.scale).toFixed(1));
    }
    el.zoomLevel.textContent = Math.round(state.scale * 100) + ' %';
    el.zoomWidth.setAttribute('aria-pressed', String(state.zoom === 'width'));
    el.zoomPage.setAttribute('aria-pressed', String(state.zoom === 'page'));
    el.zoomActual.setAttribute('aria-pressed', String(state.zoom === 1));
  }

  function setZoom(zoom) {
    // Keep the middle of what is seen in the middle.
    const v = el.viewport;
    const midX = (v.scrollLeft + v.clientWidth / 2) / Math.max(1, v.scrollWidth);
    const midY = (v.scrollTop + v.clientHeight / 2) / Math.max(1, v.scrollHeight);
    state.zoom = zoom;
    applyZoom();
    v.scrollLeft = midX * v.scrollWidth - v.clientWidth / 2;
    v.scrollTop = midY * v.scrollHeight - v.clientHeight / 2;
  }

  const zoomBy = (factor) => setZoom(Math.min(8, Math.max(0.1, state.scale * factor)));

  let slowTimer = 0;
  // What the page is waiting for, said once it takes a while; now: at once.
  function loadingSays(text, now) {
    clearTimeout(slowTimer);
    if (!text) {
      el.loading.hidden = true;
      el.page.classList.remove('stale');
      return;
    }
    el.page.classList.add('stale');
    const say = () => {
      el.loadingText.textContent = text;
      el.loading.hidden = false;
    };
    if (now) say();
    else slowTimer = setTimeout(say, SLOW_MS);
  }

  // What a request told to come back says while it waits.
  function waitingText(status, answer) {
    if (status === 503) return 'The server is reading as many files as it can at once; trying again…';
    if (typeof answer.pages === 'number' && typeof answer.page === 'number')
      return `Scanning… page ${number(answer.pages)} so far; page ${number(answer.page)} follows`;
    if (typeof answer.searched === 'number')
      return `Searching… no hit up to page ${number(answer.searched)}, the scan goes on`;
    return 'Scanning…';
  }

  // Shows page n. opts.hit: scroll to the first hit; opts.atEnd: show the
  // page's bottom (going back with PageUp); opts.jump: a jump of the user's,
  // which Back undoes (paging page by page is not).
  async function showPage(n, opts = {}) {
    if (state.file < 0) return;
    n = Math.max(1, Math.floor(n));
    if (complete() && knownPages() > 0) n = Math.min(n, knownPages());
    state.page = n;
    state.pagesByFile.set(state.file, n);
    updateNav();
    updateHash(opts.jump);
    markThumb();

    const seq = ++state.seq;
    if (state.pageAbort) state.pageAbort.abort();
    const abort = new AbortController();
    state.pageAbort = abort;
    loadingSays(n > knownPages() && !complete()
      ? `Waiting for the scan to reach page ${number(n)}` : `Loading page ${number(n)}`);
    let text;
    try {
      text = await svgText(pageUrl(n, 'svg'), abort.signal, (status, answer) => {
        if (seq === state.seq) loadingSays(waitingText(status, answer), true);
      });
    } catch (e) {
      if (e.name === 'AbortError' || seq !== state.seq) return;
      loadingSays('');
      return failed(e);
    }
    if (seq !== state.seq) return;
    loadingSays('');
    const svg = parseSvg(text);
    if (!svg) return showMessage(`Page ${n} could not be shown.`);
    // What the address asked for and did not get stays said above the page it got.
    showMessage(state.notice);
    state.notice = '';
    const box = (svg.getAttribute('viewBox') || '0 0 12240 15840').split(/\s+/).map(Number);
    state.view = { width: box[2] || 12240, height: box[3] || 15840 };
    // The size of the page as drawn: a turned page is wider than its sheet.
    el.docPageSize.textContent = `${inches(state.view.width)} × ${inches(state.view.height)} in`;
    el.page.replaceChildren(svg);
    applyZoom();
    const hit = opts.hit && el.page.querySelector('.hit');
    if (hit) {
      hit.scrollIntoView({ block: 'center', inline: 'center' });
    } else {
      el.viewport.scrollTop = opts.atEnd ? el.viewport.scrollHeight : 0;
    }
    prefetch(n + 1);
  }

  // The next page is likely next: asked for now, so that it is there then.
  function prefetch(n) {
    if (n > knownPages()) return;
    const url = pageUrl(n, 'svg');
    if (state.kept.has(url)) return;
    const file = state.file;
    getText(url).then((text) => { if (file === state.file) keep(url, text); }, () => {});
  }

  function failed(e) {
    if (e.status === 404 && complete() && knownPages() > 0 && state.page > knownPages()) {
      // A link past the end: its last page.
      showPage(knownPages());
      return;
    }
    if (e.status === 409 || e.status === 410) {
      el.page.replaceChildren();
      showMessage(e.message);
      stopPolling();
      return;
    }
    if (e.status === 404 && state.info) {
      // Past the end: the scan found fewer pages than asked for.
      showMessage(e.message);
      return;
    }
    showMessage(e.message);
  }

  function go(n, opts = {}) {
    if (n === state.page && el.page.firstElementChild && !opts.hit && !opts.atEnd) return;
    showPage(n, opts);
  }

  const JUMP = { jump: true };
  const goNext = () => {
    if (complete() && state.page >= knownPages()) return;
    go(state.page + 1);
  };
  const goPrev = (atEnd) => { if (state.page > 1) go(state.page - 1, atEnd ? { atEnd: true } : {}); };
  const goFirst = () => go(1, JUMP);
  const goLast = () => { if (knownPages() > 0) go(knownPages(), JUMP); };

  function updateNav() {
    const pages = knownPages();
    // Room for the page count's digits: 228399 is not cut to 22839.
    el.pageNumber.style.width = `calc(${Math.max(3, String(Math.max(pages, state.page)).length + 1)}ch + 1.5em)`;
    if (document.activeElement !== el.pageNumber) el.pageNumber.value = String(state.page);
    el.pageCount.textContent = !state.info ? 'of …'
      : complete() ? `of ${number(pages)}`
      : pages > 0 ? `of at least ${number(pages)}` : 'of …';
    el.first.disabled = el.prev.disabled = state.page <= 1;
    el.next.disabled = complete() && state.page >= pages;
    el.last.disabled = pages === 0 || (complete() && state.page >= pages);
    el.downloadCurrent.textContent = number(state.page);
  }

  function updateHash(push) {
    const hash = '#' + query({ file: state.file, page: state.page, ...state.reading });
    if (location.hash === hash) return;
    if (push && location.hash) history.pushState(null, '', hash);
    else history.replaceState(null, '', hash);
  }

  // What the address asks for, read strictly: numbers are digits only, and a
  // file that is not served is refused (null) rather than guessed at.
  function askedByHash() {
    const asked = new URLSearchParams(location.hash.slice(1));
    const digits = (key) => (/^\d{1,9}$/.test(asked.get(key) || '') ? parseInt(asked.get(key), 10) : NaN);
    const reading = {};
    if (asked.has('codepage')) reading.codepage = digits('codepage');
    if (asked.has('country')) reading.country = digits('country');
    if (/^(visual|logical)$/.test(asked.get('textOrder') || '')) reading.textOrder = asked.get('textOrder');
    const file = asked.has('file') ? digits('file') : state.files.length ? state.files[0].file : NaN;
    const page = asked.has('page') ? digits('page') : 1;
    const served = state.files.some((f) => f.file === file);
    const bad = [];
    if (!served) bad.push(`no file ${asked.get('file')}`);
    if (!(page >= 1)) bad.push(`no page ${asked.get('page')}`);
    if (state.codePages && reading.codepage >= 0 && !state.codePages.has(reading.codepage))
      reading.codepage = NaN;
    for (const key of ['codepage', 'country'])
      if (Number.isNaN(reading[key])) { bad.push(`no ${key} ${asked.get(key)}`); delete reading[key]; }
    return { file: served ? file : null, page: page >= 1 ? page : 1, reading, bad };
  }

  // The address edited in an open tab, or Back and Forward.
  function followHash() {
    const asked = askedByHash();
    if (asked.file === null) {
      showMessage(`The address names ${asked.bad.join(', ')}; the files served are numbered 0 to ${state.files.length - 1}.`);
      updateHash();
      return;
    }
    if (asked.bad.length) state.notice = `The address names ${asked.bad.join(', ')}.`;
    const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
    if (asked.file !== state.file || !same(asked.reading, state.reading)) {
      openFile(asked.file, asked.page, asked.reading);
    } else {
      go(asked.page);
    }
  }

  function jumpToTyped() {
    const text = el.pageNumber.value.trim().replace(/[,\s]/g, '');
    const n = /^\d+$/.test(text) ? parseInt(text, 10) : NaN;
    if (!(n >= 1)) {
      el.pageNumber.value = String(state.page);
      return;
    }
    if (complete() && n > knownPages()) {
      showMessage(`There is no page ${number(n)}: the file has ${number(knownPages())}.`);
      el.pageNumber.value = String(state.page);
      return;
    }
    el.pageNumber.blur();
    go(n, JUMP);
  }

  // ---------------------------------------------------------------- search

  function searchSays(text, missing) {
    el.searchStatus.textContent = text;
    el.searchStatus.classList.toggle('missing', !!missing);
  }

  async function find(forward) {
    const text = el.search.value;
    const matchCase = el.matchCase.checked;
    if (!text) {
      searchSays('Type what to find');
      el.search.focus();
      return;
    }
    const last = state.lastHit;
    const same = last && last.text === text && last.matchCase === matchCase && last.page === state.page;
    // From the page shown; once its hit is shown, from the page past it.
    const from = same ? state.page + (forward ? 1 : -1) : state.page;
    // Whether the search covers the whole file: then "not found" is all there is to say.
    const whole = forward ? from === 1 : complete() && from === knownPages();
    if (from < 1 || (complete() && from > knownPages())) {
      searchSays(forward ? 'No more hits after this page' : 'No more hits before this page', true);
      return;
    }
    if (state.findAbort) state.findAbort.abort();
    const abort = new AbortController();
    state.findAbort = abort;
    searchSays('Searching…');
    let answer;
    try {
      const findUrl = (start) => '/api/find?' + query(fileParams({
        text, from: start, dir: forward ? 'next' : 'prev', case: matchCase ? 1 : 0,
      }));
      // Told that there is no hit up to where the scan is, it goes on from there.
      answer = await getJson(findUrl(from), abort.signal, (status, said) => {
        if (state.findAbort !== abort) return undefined;  // another search has begun
        searchSays(waitingText(status, said));
        if (typeof said.searched === 'number') return findUrl(said.searched + 1);
        return undefined;
      });
    } catch (e) {
      if (e.name === 'AbortError') return;
      searchSays(e.message, true);
      return;
    }
    if (!answer.found) {
      searchSays(whole ? 'Not found'
        : forward ? `No hits from page ${number(from)} on` : `No hits up to page ${number(from)}`, true);
      // The marks shown are another search's (or this one's, and it has no hit at all).
      const h = state.highlight;
      if (h && (whole || h.text !== text || h.matchCase !== matchCase)) {
        state.highlight = null;
        state.lastHit = null;
        showPage(state.page);
      } else if (whole) {
        state.lastHit = null;
      }
      return;
    }
    searchSays(`Found on page ${number(answer.page)}`);
    state.highlight = { text, matchCase };
    state.lastHit = { text, matchCase, page: answer.page };
    showPage(answer.page, { hit: true, jump: answer.page !== state.page });
  }

  // The hits stay marked while the search box holds their text.
  function searchEdited() {
    searchSays('');
    if (state.highlight && el.search.value !== state.highlight.text) {
      state.highlight = null;
      state.lastHit = null;
      showPage(state.page);
    }
  }

  // ------------------------------------------------------------ thumbnails

  // Only the thumbnails near what is seen are in the document (a file may
  // have a million pages); each loads its image when it comes into view.
  let thumbObserver = null;
  const thumbNodes = new Map();  // page -> element

  function thumbSize() {
    const w = (state.info && state.info.width) || 12240, d = (state.info && state.info.depth) || 15840;
    const height = Math.round(THUMB_WIDTH * d / w);
    return { width: THUMB_WIDTH, height, slot: height + THUMB_GAP, dpi: thumbDpi(w) };
  }

  function thumbDpi(widthTwips) {
    const dpi = THUMB_WIDTH * (window.devicePixelRatio || 1) * 1440 / widthTwips;
    return Math.min(600, Math.max(4, Math.round(dpi)));
  }

  function resetThumbs() {
    if (thumbObserver) thumbObserver.disconnect();
    thumbObserver = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const img = entry.target;
        if (!img.hasAttribute('src')) img.src = img.dataset.src;
        thumbObserver.unobserve(img);
      }
    }, { root: el.thumbs, rootMargin: '150px 0px' });
    thumbNodes.clear();
    el.thumbsInner.replaceChildren();
    el.thumbs.scrollTop = 0;
    markThumb();  // the page shown may be far down the strip
  }

  // The strip as laid out (every page in its slot) is taller than an element
  // may be for a big file: the strip made is shorter, and its scroll position
  // stands for a position in the whole, so that its top and bottom meet the
  // first and the last page.
  function stripGeometry(size) {
    const whole = knownPages() * size.slot + 8;
    const made = Math.min(whole, STRIP_MAX_PX);
    const view = el.thumbs.clientHeight;
    const ratio = made > view && whole > made ? (whole - view) / (made - view) : 1;
    return { whole, made, ratio };
  }

  function drawThumbs() {
    if (el.thumbs.hidden || el.body.classList.contains('no-sidebar')) return;
    const pages = knownPages();
    const size = thumbSize();
    const strip = stripGeometry(size);
    el.thumbsInner.style.height = strip.made + 'px';
    const scrolled = el.thumbs.scrollTop, height = el.thumbs.clientHeight;
    // Where in the whole the view's top is, and how a slot there is placed.
    const top = scrolled * strip.ratio;
    const place = (n) => scrolled + ((n - 1) * size.slot + 8 - top);
    const first = Math.max(1, Math.floor((top - 300) / size.slot) + 1);
    const last = Math.min(pages, Math.ceil((top + height + 300) / size.slot));
    for (const [n, node] of thumbNodes) {
      if (n < first || n > last) {
        thumbObserver.unobserve(node.querySelector('img'));
        node.remove();
        thumbNodes.delete(n);
      } else if (strip.ratio !== 1) {
        node.style.top = place(n) + 'px';
      }
    }
    for (let n = first; n <= last; ++n) {
      if (thumbNodes.has(n)) continue;
      const node = document.createElement('div');
      node.className = 'thumb';
      node.style.top = place(n) + 'px';
      node.dataset.page = String(n);
      node.title = `Page ${number(n)}`;
      const sheet = document.createElement('div');
      sheet.className = 'sheet';
      sheet.style.width = (size.width + 4) + 'px';
      sheet.style.height = (size.height + 4) + 'px';
      const img = document.createElement('img');
      img.alt = `Page ${n}`;
      img.decoding = 'async';
      img.dataset.src = pageUrl(n, 'png', { dpi: size.dpi });
      sheet.append(img);
      const label = document.createElement('span');
      label.textContent = number(n);
      node.append(sheet, label);
      node.classList.toggle('current', n === state.page);
      el.thumbsInner.append(node);
      thumbNodes.set(n, node);
      thumbObserver.observe(img);
    }
  }

  function markThumb() {
    for (const [n, node] of thumbNodes) node.classList.toggle('current', n === state.page);
    if (el.thumbs.hidden || el.body.classList.contains('no-sidebar')) return;
    const size = thumbSize();
    const strip = stripGeometry(size);
    const t = el.thumbs;
    el.thumbsInner.style.height = strip.made + 'px';  // room to scroll to before it is drawn
    const top = (state.page - 1) * size.slot, bottom = top + size.slot + 8;
    const seen = t.scrollTop * strip.ratio;
    if (top < seen || bottom > seen + t.clientHeight)
      t.scrollTop = Math.max(0, top - (t.clientHeight - size.slot) / 2) / strip.ratio;
    drawThumbs();
  }

  // ------------------------------------------------------------ the sidebar

  function showTab(files) {
    el.tabPages.setAttribute('aria-selected', String(!files));
    el.tabFiles.setAttribute('aria-selected', String(files));
    el.thumbs.hidden = files;
    el.fileList.hidden = !files;
    if (!files) markThumb();
  }

  function toggleSidebar() {
    const hidden = el.body.classList.toggle('no-sidebar');
    el.toggleSidebar.setAttribute('aria-pressed', String(!hidden));
    if (typeof state.zoom !== 'number') applyZoom();
    if (!hidden) markThumb();
  }

  function drawFileList() {
    el.fileList.replaceChildren();
    for (const f of state.files) {
      const li = document.createElement('li');
      li.dataset.file = String(f.file);
      li.title = f.name;
      const size = document.createElement('span');
      size.className = 'size';
      size.textContent = sizeText(f.size);
      li.append(document.createTextNode(f.name), size);
      if (f.file === state.file) li.setAttribute('aria-current', 'true');
      el.fileList.append(li);
    }
  }

  // ------------------------------------------------------- files and scans

  function stopPolling() {
    clearTimeout(state.pollTimer);
    ++state.pollToken;
  }

  async function refreshInfo(token) {
    let info;
    try {
      info = await getJson('/api/info?' + query(fileParams({})));
    } catch (e) {
      if (token !== state.pollToken) return;
      failed(e);
      return;
    }
    if (token !== state.pollToken) return;
    const grew = !state.info || info.pages !== state.info.pages || info.complete !== state.info.complete;
    const sized = !state.info || info.width !== state.info.width || info.depth !== state.info.depth;
    const before = state.info ? state.info.pages : 0;
    state.info = info;
    showInfo();
    if (sized) resetThumbs();
    else if (before < state.page && info.pages >= state.page) markThumb();  // the scan reached it
    else if (grew) drawThumbs();
    updateNav();
    if (info.complete && info.pages === 0) showMessage(`${info.name} holds no page.`);
    else if (info.complete && state.page > info.pages) showPage(info.pages);
    if (!info.complete) state.pollTimer = setTimeout(() => refreshInfo(token), POLL_MS);
  }

  function showInfo() {
    const info = state.info;
    el.docName.textContent = info.name;
    el.docSize.textContent = sizeText(info.size);
    if (!state.view && info.width) el.docPageSize.textContent = `${inches(info.width)} × ${inches(info.depth)} in`;
    if (document.activeElement !== el.codepage) el.codepage.value = String(info.codePage);
    if (document.activeElement !== el.country) el.country.value = String(info.country);
    if (document.activeElement !== el.textorder) el.textorder.value = info.textOrder || 'visual';
    // "930 (detected)": the code page the file named or its text read in.
    const detected = info.codePageReason === 'stream' || info.codePageReason === 'statistics';
    el.codepageWhy.textContent = detected ? '(detected)' : '';
    el.codepageWhy.title = info.codePageWhy || '';
    el.scan.hidden = info.complete;
    el.scanFill.style.width = Math.round(info.scanned * 100) + '%';
    el.scanText.textContent = `Scanning: ${number(info.pages)} pages so far`;
  }

  function openFile(k, page, reading, jump) {
    const f = state.files.find((x) => x.file === k);
    if (!f) return;
    stopPolling();
    if (state.pageAbort) state.pageAbort.abort();
    state.file = k;
    state.version = f.version;
    state.info = null;
    state.view = null;
    state.reading = reading || state.readingsByFile.get(k) || {};
    state.readingsByFile.set(k, state.reading);
    state.highlight = null;
    state.lastHit = null;
    state.kept.clear();
    searchSays('');
    showMessage('');
    el.page.replaceChildren();
    el.fileName.textContent = f.name;
    document.title = f.name + ' - scsview';
    drawFileList();
    updateNav();
    resetThumbs();
    refreshInfo(state.pollToken);
    showPage(page || state.pagesByFile.get(k) || 1, { jump });
  }

  function readingApplied(event) {
    event.preventDefault();
    const submitted = event.type === 'submit';
    const cp = el.codepage.value.trim(), country = el.country.value.trim();
    el.readingError.textContent = '';
    if (!/^\d{1,5}$/.test(cp) || (country !== '' && !/^\d{1,5}$/.test(country))) {
      el.readingError.textContent = 'A code page and a country are numbers, such as 37 and 1, or 930 and 81.';
      return;
    }
    if (state.codePages && !state.codePages.has(parseInt(cp, 10))) {
      // Said here; the page stays as it is read now.
      el.readingError.textContent = `No code page ${cp} here: choose one of the list.`;
      return;
    }
    const reading = { codepage: parseInt(cp, 10) };
    // A code page changed alone brings the country it implies.
    if (state.info && String(state.info.country) !== country) reading.country = parseInt(country, 10);
    // The text order stays as chosen until it is chosen again.
    if (el.textorder.value === 'logical' || (state.info && state.info.textOrder !== el.textorder.value))
      reading.textOrder = el.textorder.value;
    if (submitted) {
      el.codepage.blur();
      el.country.blur();
      el.textorder.blur();
    }
    // Enter both changes the field and submits it: read once.
    if (JSON.stringify(reading) === JSON.stringify(state.reading)) return;
    state.readingsByFile.set(state.file, reading);
    openFile(state.file, state.page, reading);
  }

  // ---------------------------------------------------------- downloads

  function openDownload() {
    el.downloadError.textContent = '';
    el.downloadCurrent.textContent = number(state.page);
    el.download.showModal();
  }

  function downloadChosen(event) {
    const submitter = event.submitter;
    if (!submitter || submitter.value !== 'go') return;
    const form = new FormData(el.downloadForm);
    let pages = '';
    if (form.get('pages') === 'current') pages = String(state.page);
    if (form.get('pages') === 'range') {
      pages = el.downloadRange.value.replace(/\s+/g, '');
      const item = '(\\d+(-\\d*)?|-\\d+)';
      if (!new RegExp(`^${item}(,${item})*$`).test(pages)) {
        event.preventDefault();
        el.downloadError.textContent = 'Pages as 2,5-7 or 10- (from page 10 to the end).';
        el.downloadRange.focus();
        return;
      }
      const firsts = pages.split(',').map((p) => parseInt(p.split('-')[0] || '1', 10));
      if (complete() && firsts.some((p) => p < 1 || p > knownPages())) {
        event.preventDefault();
        el.downloadError.textContent = `The file has ${number(knownPages())} pages.`;
        return;
      }
    }
    const link = document.createElement('a');
    link.href = '/api/export?' + query(fileParams({ format: form.get('format'), pages }));
    link.download = '';
    document.body.append(link);
    link.click();
    link.remove();
  }

  // ------------------------------------------------------------ keyboard

  // What the viewport can still scroll in a direction.
  function canScroll(dx, dy) {
    const v = el.viewport;
    if (dy > 0) return v.scrollTop + v.clientHeight < v.scrollHeight - 1;
    if (dy < 0) return v.scrollTop > 0;
    if (dx > 0) return v.scrollLeft + v.clientWidth < v.scrollWidth - 1;
    if (dx < 0) return v.scrollLeft > 0;
    return false;
  }

  // Scrolls the page area itself: with the focus in the side bar or on the
  // body the browser would scroll the side bar, or nothing.
  // A page key moves by the view less a line; an arrow by a line.
  function scrollView(dx, dy, line) {
    const v = el.viewport;
    const by = (room) => (line ? 40 : Math.max(40, room - 40));
    v.scrollBy({ left: dx * by(v.clientWidth), top: dy * by(v.clientHeight) });
  }

  function onKey(e) {
    const target = e.target;
    // Typing in a box: only its own keys.
    if (target === el.search) {
      if (e.key === 'Enter') {
        e.preventDefault();
        find(!e.shiftKey);
      } else if (e.key === 'Escape') {
        // A search box's own Escape empties it: the text stays for n and N.
        e.preventDefault();
        el.search.blur();
        el.viewport.focus();
      }
      return;  // Ctrl+F again here: the browser's own find
    }
    if (target === el.pageNumber) {
      if (e.key === 'Enter') {
        e.preventDefault();
        jumpToTyped();
      } else if (e.key === 'Escape') {
        el.pageNumber.value = String(state.page);
        el.pageNumber.blur();
      }
      return;
    }
    if (target.closest && target.closest('input, textarea, select, dialog')) return;
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'f') {
      e.preventDefault();
      el.search.focus();
      el.search.select();
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const inView = el.viewport.contains(target);
    switch (e.key) {
      case 'PageDown':
        if (canScroll(0, 1)) scrollView(0, 1);
        else goNext();
        break;
      case 'PageUp':
        if (canScroll(0, -1)) scrollView(0, -1);
        else goPrev(true);
        break;
      case 'ArrowRight':
        if (canScroll(1, 0)) {
          if (inView) return;  // the browser's own step
          scrollView(1, 0, true);
        } else goNext();
        break;
      case 'ArrowLeft':
        if (canScroll(-1, 0)) {
          if (inView) return;
          scrollView(-1, 0, true);
        } else goPrev(false);
        break;
      case 'Home': goFirst(); break;
      case 'End': goLast(); break;
      case '/':
        el.search.focus();
        el.search.select();
        break;
      case 'n': find(true); break;
      case 'N': find(false); break;
      case '+': case '=': zoomBy(1.2); break;
      case '-': zoomBy(1 / 1.2); break;
      case '0': setZoom(1); break;
      case 'w': setZoom('width'); break;
      case 'f': setZoom('page'); break;
      case 't': toggleSidebar(); break;
      default: return;
    }
    e.preventDefault();
  }

  // ------------------------------------------------------------ start

  function wire() {
    el.first.addEventListener('click', goFirst);
    el.prev.addEventListener('click', () => goPrev(false));
    el.next.addEventListener('click', goNext);
    el.last.addEventListener('click', goLast);
    el.pageNumber.addEventListener('focus', () => el.pageNumber.select());
    el.pageNumber.addEventListener('change', jumpToTyped);
    el.zoomIn.addEventListener('click', () => zoomBy(1.2));
    el.zoomOut.addEventListener('click', () => zoomBy(1 / 1.2));
    el.zoomWidth.addEventListener('click', () => setZoom('width'));
    el.zoomPage.addEventListener('click', () => setZoom('page'));
    el.zoomActual.addEventListener('click', () => setZoom(1));
    el.searchNext.addEventListener('click', () => find(true));
    el.searchPrev.addEventListener('click', () => find(false));
    el.search.addEventListener('input', searchEdited);
    el.matchCase.addEventListener('change', () => {
      state.lastHit = null;
      if (state.highlight) find(true);
    });
    el.toggleSidebar.addEventListener('click', toggleSidebar);
    el.tabPages.addEventListener('click', () => showTab(false));
    el.tabFiles.addEventListener('click', () => showTab(true));
    el.thumbs.addEventListener('scroll', () => requestAnimationFrame(drawThumbs), { passive: true });
    el.thumbsInner.addEventListener('click', (e) => {
      const node = e.target.closest('.thumb');
      if (node) go(parseInt(node.dataset.page, 10), JUMP);
    });
    el.fileList.addEventListener('click', (e) => {
      const li = e.target.closest('li');
      if (li) openFile(parseInt(li.dataset.file, 10), undefined, undefined, true);
    });
    el.reading.addEventListener('submit', readingApplied);
    el.textorder.addEventListener('change', readingApplied);
    // Typed and left (Tab, a click elsewhere): applied as on Enter.
    el.codepage.addEventListener('change', readingApplied);
    el.country.addEventListener('change', readingApplied);
    el.downloadButton.addEventListener('click', openDownload);
    el.downloadForm.addEventListener('submit', downloadChosen);
    el.downloadRange.addEventListener('focus', () => {
      el.downloadForm.querySelector('input[name="pages"][value="range"]').checked = true;
    });
    document.addEventListener('keydown', onKey);
    new ResizeObserver(() => {
      if (typeof state.zoom !== 'number') applyZoom();
      drawThumbs();
    }).observe(el.viewport);
  }

  // The code pages offered as the field's choices; the double-byte halves
  // of mixed code pages are not read on their own.
  function showCodePages(list) {
    state.codePages = new Map(list.map((cp) => [cp.number, cp]));
    el.codepages.replaceChildren(...list.filter((cp) => !cp.doubleByte).map((cp) => {
      const option = document.createElement('option');
      option.value = String(cp.number);
      option.label = cp.script + (cp.mixed ? ', double-byte' : '');
      return option;
    }));
  }

  // The search across all files (archive.js) opens a hit here: the page
  // with the text marked, as a search in the file marks it.
  window.scsviewShowHit = (file, page, text) => {
    if (file !== state.file) openFile(file, page, undefined, true);
    el.search.value = text;
    state.highlight = { text, matchCase: false };
    state.lastHit = { text, matchCase: false, page };
    showPage(page, { hit: true, jump: true });
  };

  async function start() {
    wire();
    applyZoom();
    const codePages = getJson('/api/codepages').then((answer) => showCodePages(answer.codePages), () => {});
    try {
      state.files = (await getJson('/api/files')).files;
    } catch (e) {
      showMessage(e.message);
      return;
    }
    await codePages;
    if (state.files.length === 0) {
      showMessage('No file is served.');
      return;
    }
    el.tabFiles.hidden = state.files.length < 2;
    if (state.files.length < 2) showTab(false);
    const asked = askedByHash();
    if (asked.bad.length) state.notice = `The address names ${asked.bad.join(', ')}; shown instead: ${
      asked.file === null ? 'the first file' : 'the rest of what it names'}.`;
    if (asked.file === null) openFile(state.files[0].file, 1);
    else openFile(asked.file, asked.page, asked.reading);
    window.addEventListener('hashchange', followHash);
    el.viewport.focus();
  }

  start();
})();

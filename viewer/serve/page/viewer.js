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
    print: $('print'), printForm: $('print-form'), printCurrent: $('print-current'),
    printRange: $('print-range'), printError: $('print-error'), printPages: $('print-pages'),
    toggleSidebar: $('toggle-sidebar'), sidebar: $('sidebar'), tabPages: $('tab-pages'), tabFiles: $('tab-files'),
    thumbs: $('thumbs'), thumbsInner: $('thumbs-inner'), fileList: $('file-list'),
    filesPanel: $('files-panel'), fileFilter: $('file-filter'), fileCount: $('file-count'),
    help: $('help'), helpButton: $('help-button'), menuButton: $('menu-button'), tools: $('tools'),
    viewport: $('viewport'), pages: $('pages'), message: $('message'), hint: $('hint'),
    layoutButton: $('layout-button'), rotateButton: $('rotate-button'),
    loading: $('loading'), loadingText: $('loading-text'),
    docName: $('doc-name'), docSize: $('doc-size'), docPageSize: $('doc-pagesize'),
    reading: $('reading'), codepage: $('codepage'), codepageWhy: $('codepage-why'),
    codepages: $('codepages'), readingError: $('reading-error'),
    country: $('country'), textorder: $('textorder'),
    scan: $('scan'), scanFill: $('scan-fill'), scanText: $('scan-text'),
  };

  const TWIPS_PER_PX = 15;       // 1440 twips an inch, 96 CSS pixels an inch
  const PAGE_MARGIN = 16;        // around the pages in the viewport, CSS pixels
  const PAGE_GAP = 12;           // between two pages one under the other
  // The tallest #pages is made; a longer layout is a window of it that moves.
  const LAYOUT_MAX_PX = 4000000;
  const THUMB_WIDTH = 124;       // CSS pixels
  const THUMB_GAP = 26;          // the label below and the space between
  const POLL_MS = 300;           // while a scan runs
  const FILES_POLL_MS = 3000;    // the list of files asked again, while the tab is seen
  const SLOW_MS = 250;           // a page taking longer says so
  const KEPT_PAGES = 16;         // SVG texts kept for going back and forth
  const PRINT_MAX_PAGES = 300;  // printed from here; more are for the PDF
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
    search: null,        // the search stepped through, its hits counted
    hit: null,           // {page, index, scroll, wrapped}: the hit stepped to
    layout: 'continuous',  // or 'single': one page at a time
    rotation: 0,         // of the view, degrees clockwise
    base: 0,             // where #pages starts in the whole layout, CSS pixels
    placed: -1,          // the scroll position a jump put the view at
    firstIn: false,      // whether the file's first page shown is in
    notice: '',          // said with the next page shown, then no more
    findAbort: null,
    download: null,      // {href, needed}: a download waiting for the scan to reach page `needed`
    pollTimer: 0,
    pollToken: 0,
    kept: new Map(),     // URL -> SVG text, most recent last
    pagesByFile: new Map(),
    readingsByFile: new Map(),
    hintsClosed: new Set(),  // files whose double-byte hint was closed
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

  // ------------------------------------------------------------ the pages

  // In continuous mode the pages stand one under the other in #pages, each
  // in a slot of its own; only the slots near what is seen are in the
  // document (a file may have a quarter of a million pages), each loading
  // its SVG when it comes near the view. Every slot has the size of the
  // file's first page; a page of another size is fitted into it. Single-page
  // mode is the same with one slot. A layout taller than a browser lets an
  // element be is made of a window of it (LAYOUT_MAX_PX) that moves as the
  // view nears its edges: `base` is where the window starts in the whole.

  function turned() { return state.rotation % 180 !== 0; }

  // The page size the slots are laid out for, twips, as seen (rotated).
  function layoutView() {
    const v = state.view || { width: (state.info && state.info.width) || 12240,
      height: (state.info && state.info.depth) || 15840 };
    return turned() ? { width: v.height, height: v.width } : v;
  }

  // The zoom factor in use for a page of that size (as seen).
  function scaleFor(view) {
    if (typeof state.zoom === 'number') return state.zoom;
    const width = view.width / TWIPS_PER_PX, height = view.height / TWIPS_PER_PX;
    const room = el.viewport.clientWidth - 2 * PAGE_MARGIN;
    const byWidth = room / width;
    if (state.zoom === 'width') return Math.max(0.1, byWidth);
    const byHeight = (el.viewport.clientHeight - 2 * PAGE_MARGIN) / height;
    return Math.max(0.1, Math.min(byWidth, byHeight));
  }

  const single = () => state.layout === 'single';

  // A slot's size in CSS pixels, and what one takes with the gap after it.
  function slotBox() {
    const v = layoutView();
    const width = v.width / TWIPS_PER_PX * state.scale, height = v.height / TWIPS_PER_PX * state.scale;
    return { width, height, step: height + PAGE_GAP };
  }

  const laidPages = () => (single() ? 1 : Math.max(knownPages(), state.page, 1));
  const slotTop = (n, box) => PAGE_MARGIN + (single() ? 0 : n - 1) * box.step;
  const wholeHeight = (box) => 2 * PAGE_MARGIN + laidPages() * box.step - PAGE_GAP;

  // The top of the view in the whole layout, and a move of it there.
  const viewTop = () => el.viewport.scrollTop + state.base;
  function scrollToWhole(y, box) {
    const v = el.viewport;
    const whole = wholeHeight(box);
    y = Math.max(0, Math.min(y, whole - v.clientHeight));
    const made = Math.min(whole, LAYOUT_MAX_PX);
    if (y < state.base || y + v.clientHeight > state.base + made || state.base > whole - made) {
      state.base = Math.max(0, Math.min(whole - made, y - made / 2));
      placeSlots(box);
    }
    v.scrollTop = y - state.base;
  }

  // Moves the window when the view nears its edge; the view stays put.
  function rebase(box) {
    const v = el.viewport;
    const whole = wholeHeight(box);
    if (whole <= LAYOUT_MAX_PX) {
      if (state.base !== 0) {
        const y = viewTop();
        state.base = 0;
        placeSlots(box);
        v.scrollTop = y;
      }
      return;
    }
    const quarter = LAYOUT_MAX_PX / 4;
    const nearTop = v.scrollTop < quarter && state.base > 0;
    const nearEnd = v.scrollTop + v.clientHeight > LAYOUT_MAX_PX - quarter && state.base + LAYOUT_MAX_PX < whole;
    if (!nearTop && !nearEnd) return;
    const y = viewTop();
    state.base = Math.max(0, Math.min(whole - LAYOUT_MAX_PX, y - LAYOUT_MAX_PX / 2));
    placeSlots(box);
    v.scrollTop = y - state.base;
  }

  // Sizes #pages and puts every slot made where it goes.
  function placeSlots(box) {
    const whole = wholeHeight(box);
    el.pages.style.height = Math.min(whole, LAYOUT_MAX_PX) + 'px';
    el.pages.style.width = (box.width + 2 * PAGE_MARGIN) + 'px';
    for (const [n, slot] of slots) {
      slot.node.style.top = (slotTop(n, box) - state.base) + 'px';
      slot.node.style.width = box.width + 'px';
      slot.node.style.height = box.height + 'px';
      if (slot.svg) sizeSvg(slot, box);
    }
  }

  // A page's SVG in its slot: at the zoom, fitted when its size is not the
  // slot's, turned about its middle.
  function sizeSvg(slot, box) {
    const own = turned() ? { width: slot.view.height, height: slot.view.width } : slot.view;
    const scale = Math.min(box.width / (own.width / TWIPS_PER_PX), box.height / (own.height / TWIPS_PER_PX));
    const w = slot.view.width / TWIPS_PER_PX * scale, h = slot.view.height / TWIPS_PER_PX * scale;
    slot.svg.setAttribute('width', w.toFixed(1));
    slot.svg.setAttribute('height', h.toFixed(1));
    slot.svg.style.left = ((box.width - w) / 2).toFixed(1) + 'px';
    slot.svg.style.top = ((box.height - h) / 2).toFixed(1) + 'px';
    slot.svg.style.transform = state.rotation ? `rotate(${state.rotation}deg)` : '';
  }

  const slots = new Map();  // page -> {node, svg, view, abort, url}

  function dropSlot(n) {
    const slot = slots.get(n);
    if (!slot) return;
    if (slot.abort) slot.abort.abort();
    slot.node.remove();
    slots.delete(n);
  }

  function dropSlots() {
    for (const n of [...slots.keys()]) dropSlot(n);
  }

  // The pages in or near the view, from the layout alone.
  function pagesNear(box) {
    if (single()) return [state.page, state.page];
    const y = viewTop(), h = el.viewport.clientHeight;
    const margin = h;  // a view's height ahead either way is made beforehand
    const first = Math.max(1, Math.floor((y - margin - PAGE_MARGIN) / box.step) + 1);
    const last = Math.min(laidPages(), Math.floor((y + h + margin - PAGE_MARGIN) / box.step) + 1);
    return [first, Math.max(first, last)];
  }

  // The page that shows most in the view; the first of equals.
  function pageInView(box) {
    if (single()) return state.page;
    const y0 = viewTop(), y1 = y0 + el.viewport.clientHeight;
    let best = 0, most = -1;
    const first = Math.max(1, Math.floor((y0 - PAGE_MARGIN) / box.step) + 1);
    for (let n = first; n <= laidPages(); ++n) {
      const top = slotTop(n, box);
      if (top >= y1) break;
      const seen = Math.min(y1, top + box.height) - Math.max(y0, top);
      if (seen > most + 1) { best = n; most = seen; }
    }
    return best || first;
  }

  // Makes the slots near the view, drops those far from it, and loads what
  // is missing; the page shown most becomes the current one.
  function drawPages(track) {
    if (state.file < 0) return;
    const box = slotBox();
    rebase(box);
    const [first, last] = pagesNear(box);
    for (const n of [...slots.keys()]) if (n < first || n > last) dropSlot(n);
    for (let n = first; n <= last; ++n) {
      if (slots.has(n)) continue;
      const node = document.createElement('div');
      node.className = 'page';
      node.dataset.page = String(n);
      const slot = { node, svg: null, view: null, abort: null, url: '', shown: '', waiting: false };
      slots.set(n, slot);
      el.pages.append(node);
    }
    placeSlots(box);
    // The page shown first; the others, and the thumbnails, once it is in.
    for (let n = first; n <= last; ++n) if (state.firstIn || n === state.page) loadSlot(n);
    if (track && !single()) becomeCurrent(pageInView(box));
    for (const [n, slot] of slots) slot.node.classList.toggle('current', n === state.page);
    currentLoading();
  }

  function becomeCurrent(n) {
    if (n === state.page) return;
    state.page = n;
    state.pagesByFile.set(state.file, n);
    updateNav();
    updateHash(false);
    markThumb();
    showPageSize();
  }

  function showPageSize() {
    const slot = slots.get(state.page);
    const v = slot && slot.view ? slot.view : state.view;
    // The size of the page as drawn: a turned page is wider than its sheet.
    if (v) el.docPageSize.textContent = `${inches(v.width)} × ${inches(v.height)} in`;
  }

  // The current page not there yet: said, once it takes a while.
  function currentLoading() {
    const slot = slots.get(state.page);
    if (!slot || slot.svg) return loadingSays('');
    if (!el.loading.hidden && slot.waiting) return;
    loadingSays(state.page > knownPages() && !complete()
      ? `Waiting for the scan to reach page ${number(state.page)}` : `Loading page ${number(state.page)}`);
  }

  // The fonts a page's style names, loaded before the page goes in, so that
  // its text is never seen in a face it does not have.
  const fontsLoading = new Map();  // family -> promise
  function fontsOf(text) {
    const asked = [];
    const re = /font-family:\s*"?([^";}]+)"?/g;
    const open = text.indexOf('<style>'), close = text.indexOf('</style>');
    if (open < 0 || close < open) return Promise.resolve();
    const style = unescapeXml(text.slice(open, close));
    for (let m; (m = re.exec(style));) {
      const family = m[1].trim();
      if (!fontsLoading.has(family))
        fontsLoading.set(family, document.fonts.load(`16px "${family}"`).catch(() => {}));
      asked.push(fontsLoading.get(family));
    }
    return Promise.all(asked);
  }

  async function loadSlot(n) {
    const slot = slots.get(n);
    const url = pageUrl(n, 'svg');
    if (!slot || slot.shown === url || (slot.url === url && slot.abort)) return;
    if (n > knownPages() && complete()) return;
    if (slot.abort) slot.abort.abort();
    const abort = new AbortController();
    slot.abort = abort;
    slot.url = url;
    let text;
    try {
      text = await svgText(url, abort.signal, (status, answer) => {
        slot.waiting = true;
        if (n === state.page && slots.get(n) === slot) loadingSays(waitingText(status, answer), true);
      });
      const svg = parseSvg(text);
      await fontsOf(text);
      if (abort.signal.aborted || slots.get(n) !== slot || slot.url !== url) return;
      slot.abort = null;
      slot.waiting = false;
      if (!svg) {
        slot.node.textContent = `Page ${n} could not be shown.`;
        return;
      }
      const box = (svg.getAttribute('viewBox') || '0 0 12240 15840').split(/\s+/).map(Number);
      slot.view = { width: box[2] || 12240, height: box[3] || 15840 };
      slot.svg = svg;
      slot.shown = url;
      slot.node.replaceChildren(svg);
      if (!state.view) {
        // The first page shown sets the size of every slot.
        state.view = slot.view;
        relayout();
      } else {
        sizeSvg(slot, slotBox());
      }
      if (n === state.page) {
        loadingSays('');
        showMessage(state.notice);
        state.notice = '';
        showPageSize();
        firstPageIn();
      }
      if (state.highlight) markHits(n);
      if (single()) prefetch(n + 1);
    } catch (e) {
      if (slot.abort === abort) slot.abort = null;
      if (e.name === 'AbortError' || slots.get(n) !== slot) return;
      if (n === state.page) {
        loadingSays('');
        firstPageIn();
        failed(e);
      }
    }
  }

  // The file's first page is in (or could not be): what waited for it comes.
  function firstPageIn() {
    if (state.firstIn) return;
    state.firstIn = true;
    for (const node of thumbNodes.values()) thumbObserver.observe(node.querySelector('img'));
    requestAnimationFrame(() => drawPages());
  }

  // Lays the slots out anew (zoom, size, mode or rotation changed), the
  // point `anchor` of the view (CSS pixels from its top left) kept where
  // it is; the view's middle when none is given.
  function relayout(anchor) {
    const v = el.viewport;
    const before = slotBox();
    const at = anchor || { x: v.clientWidth / 2, y: v.clientHeight / 2 };
    // Where the point lies: in which page, at which fraction of it.
    const y = viewTop() + at.y - PAGE_MARGIN;
    const k = Math.max(0, Math.floor(y / before.step));
    const down = (y - k * before.step) / Math.max(1, before.height);
    const left = Math.max(0, (v.clientWidth - (before.width + 2 * PAGE_MARGIN)) / 2);
    const across = (v.scrollLeft + at.x - left - PAGE_MARGIN) / Math.max(1, before.width);
    state.scale = scaleFor(layoutView());
    const box = slotBox();
    placeSlots(box);
    showZoom();
    if (single()) {
      v.scrollTop = Math.max(0, PAGE_MARGIN + down * box.height - at.y);
    } else {
      scrollToWhole(PAGE_MARGIN + k * box.step + down * box.height - at.y, box);
    }
    const leftAfter = Math.max(0, (v.clientWidth - (box.width + 2 * PAGE_MARGIN)) / 2);
    v.scrollLeft = leftAfter + PAGE_MARGIN + across * box.width - at.x;
    state.placed = v.scrollTop;
    drawPages();
  }

  function showZoom() {
    el.zoomLevel.textContent = Math.round(state.scale * 100) + ' %';
    el.zoomWidth.setAttribute('aria-pressed', String(state.zoom === 'width'));
    el.zoomPage.setAttribute('aria-pressed', String(state.zoom === 'page'));
    el.zoomActual.setAttribute('aria-pressed', String(state.zoom === 1));
  }

  // The fitted zooms follow the view's size.
  function applyZoom() {
    if (typeof state.zoom !== 'number') relayout({ x: 0, y: 0 });
    else showZoom();
  }

  function setZoom(zoom, anchor) {
    state.zoom = zoom;
    relayout(anchor);
  }

  const zoomBy = (factor, anchor) => setZoom(Math.min(8, Math.max(0.1, state.scale * factor)), anchor);

  function setLayout(layout) {
    if (layout === state.layout) return;
    state.layout = layout;
    try { localStorage.setItem('scsview-layout', layout); } catch (e) { /* private mode */ }
    el.layoutButton.setAttribute('aria-pressed', String(layout === 'continuous'));
    el.layoutButton.title = layout === 'continuous'
      ? 'Pages one under the other; click for one page at a time (c)'
      : 'One page at a time; click for pages one under the other (c)';
    const n = state.page;
    dropSlots();
    state.base = 0;
    showPage(n);
  }

  function rotate(by) {
    state.rotation = (state.rotation + by + 360) % 360;
    el.rotateButton.title = `Turn the view a quarter clockwise (r); turned ${state.rotation}°`;
    const n = state.page;
    state.scale = scaleFor(layoutView());
    placeSlots(slotBox());
    showPage(n);
  }

  let slowTimer = 0;
  // What the page is waiting for, said once it takes a while; now: at once.
  function loadingSays(text, now) {
    clearTimeout(slowTimer);
    if (!text) {
      el.loading.hidden = true;
      return;
    }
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
    if (typeof answer.next === 'number') return `Searching… page ${number(answer.next)}`;
    if (typeof answer.pages === 'number' && typeof answer.page === 'number')
      return `Scanning… page ${number(answer.pages)} so far; page ${number(answer.page)} follows`;
    if (typeof answer.searched === 'number')
      return `Searching… no hit up to page ${number(answer.searched)}, the scan goes on`;
    return 'Scanning…';
  }

  // Shows page n: its top at the view's top. opts.atEnd: its bottom (going
  // back with PageUp); opts.jump: a jump of the user's, which Back undoes
  // (paging page by page is not).
  function showPage(n, opts = {}) {
    if (state.file < 0) return;
    n = Math.max(1, Math.floor(n));
    if (complete() && knownPages() > 0) n = Math.min(n, knownPages());
    const changed = n !== state.page;
    state.page = n;
    state.pagesByFile.set(state.file, n);
    updateNav();
    updateHash(opts.jump);
    markThumb();
    if (single() && (changed || !slots.has(n))) dropSlots();
    state.scale = scaleFor(layoutView());
    const box = slotBox();
    placeSlots(box);
    showZoom();
    const top = slotTop(n, box) - PAGE_MARGIN;
    const y = opts.atEnd ? top + box.height + 2 * PAGE_MARGIN - el.viewport.clientHeight : top;
    if (single()) el.viewport.scrollTop = Math.max(0, y);
    else scrollToWhole(Math.max(top - box.step + 1, y), box);
    state.placed = el.viewport.scrollTop;
    drawPages();
    for (const [k, slot] of slots) slot.node.classList.toggle('current', k === state.page);
    currentLoading();
    showPageSize();
  }

  // Every slot loads anew (the marks of a search came or went).
  function reloadPages() {
    for (const n of slots.keys()) loadSlot(n);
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
      stopPolling();
      followChange(e);
      return;
    }
    showMessage(e.message);
  }

  function go(n, opts = {}) {
    if (n === state.page && slots.has(n) && !opts.atEnd && !opts.force) return;
    showPage(n, opts);
  }

  const JUMP = { jump: true };
  const goNext = () => {
    if (complete() && state.page >= knownPages()) return;
    go(state.page + 1);
  };
  const goPrev = (atEnd) => { if (state.page > 1) go(state.page - 1, atEnd ? { atEnd: true } : {}); };
  const goFirst = () => go(1, { ...JUMP, force: true });
  const goLast = () => { if (knownPages() > 0) go(knownPages(), { ...JUMP, force: true }); };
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

  // A search steps from hit to hit: the marks the server draws on a page
  // (rect.hit, in the order they are written) are its hits there, and the
  // server finds the next page with one. Meanwhile the server counts the
  // marks of every page from the file's start on, so that the hit shown has
  // its place among all ("3 of 41") and the count grows as it goes.

  function searchSays(text, missing) {
    el.searchStatus.textContent = text;
    el.searchStatus.classList.toggle('missing', !!missing);
  }

  const findUrl = (search, start, forward) => '/api/find?' + query(fileParams({
    text: search.text, from: start, dir: forward ? 'next' : 'prev', case: search.matchCase ? 1 : 0,
  }));

  // The next page from `from` with a hit (0: none), each answer that the
  // scan is behind followed on from where it stopped, and each that
  // searched its share of a large file without a hit from where it says.
  // `until`: the page where it stops (searched already), if it gets there.
  async function pageWithHit(search, from, forward, signal, onWait, until) {
    for (let start = from; ;) {
      const answer = await getJson(findUrl(search, start, forward), signal, (status, said) => {
        if (onWait) onWait(status, said);
        if (typeof said.searched === 'number') return findUrl(search, said.searched + 1, forward);
        return undefined;
      });
      if (answer.found) return answer.page;
      const next = answer.next;
      // Each part moves on, so this ends.
      if (typeof next !== 'number' || (forward ? next <= start : next >= start)) return 0;
      if (until !== undefined && (forward ? next >= until : next <= until)) return 0;
      if (onWait) onWait(200, answer);
      start = next;
    }
  }

  function stopCount() {
    if (state.search && state.search.countAbort) state.search.countAbort.abort();
  }

  // The count: /api/hits tells the marks of each page with a hit, a
  // stretch of the file at a time, and where it got to.
  async function countHits(search) {
    const abort = new AbortController();
    search.countAbort = abort;
    try {
      while (!search.counted) {
        const answer = await getJson('/api/hits?' + query(fileParams({
          text: search.text, case: search.matchCase ? 1 : 0, from: search.frontier,
        })), abort.signal);
        if (state.search !== search) return;
        for (const [page, marks] of answer.hits) search.counts.set(page, marks);
        const progressed = answer.through >= search.frontier;
        search.frontier = answer.through + 1;
        search.counted = answer.end;
        search.total = 0;
        for (const [p, c] of search.counts) if (p < search.frontier) search.total += c;
        sayHit();
        // At the scan's edge: asked again once it has gone on.
        if (!progressed && !search.counted) await pause(1000, abort.signal);
      }
    } catch (e) {
      if (e.name === 'AbortError') return;
      search.countFailed = true;
    }
    sayHit();
  }

  // "3 of 41", and while the count goes on "3 of at least 41".
  function sayHit() {
    const search = state.search, hit = state.hit;
    if (!search || !hit || hit.index < 0) return;
    const wrapped = hit.wrapped ? (hit.wrapped === 'top' ? ' · from the top again' : ' · from the end again') : '';
    if (search.frontier > hit.page && !search.countFailed) {
      let before = 0;
      for (const [p, c] of search.counts) if (p < hit.page) before += c;
      const of = search.counted ? number(search.total) : `at least ${number(search.total)}`;
      searchSays(`${number(before + hit.index + 1)} of ${of}${wrapped}`);
    } else {
      searchSays(`Hit on page ${number(hit.page)}; counting… ${number(search.total)} so far${wrapped}`);
    }
    el.searchStatus.title = `On page ${number(hit.page)}`;
  }

  // The marks of page n's hits: the current one stands out, and is brought
  // into view when it has just been stepped to.
  function markHits(n) {
    const slot = slots.get(n);
    if (!slot || !slot.svg || !state.search || slot.shown !== pageUrl(n, 'svg')) return;
    const rects = slot.svg.querySelectorAll('rect.hit');
    state.search.counts.set(n, rects.length);
    const hit = state.hit;
    if (!hit || hit.page !== n) return;
    if (rects.length === 0) return;
    if (hit.index < 0 || hit.index >= rects.length) hit.index = rects.length - 1;
    for (const r of el.pages.querySelectorAll('rect.current-hit')) r.classList.remove('current-hit');
    const rect = rects[hit.index];
    rect.classList.add('current-hit');
    if (hit.scroll) {
      hit.scroll = false;
      rect.scrollIntoView({ block: 'center', inline: 'center' });
      state.placed = el.viewport.scrollTop;
    }
    sayHit();
  }

  async function find(forward) {
    const text = el.search.value;
    const matchCase = el.matchCase.checked;
    if (!text) {
      searchSays('Type what to find');
      el.search.focus();
      return;
    }
    let search = state.search;
    if (!search || search.text !== text || search.matchCase !== matchCase) {
      stopCount();
      search = { text, matchCase, counts: new Map(), frontier: 1, total: 0, counted: false,
        countAbort: null, countFailed: false };
      state.search = search;
      state.hit = null;
    }
    // On from the hit shown, when it is on the page shown; else from that page.
    const hit = state.hit;
    let from, index = forward ? 0 : -1;
    if (hit && hit.page === state.page && hit.index >= 0) {
      const count = search.counts.get(hit.page) || 0;
      if (forward && hit.index + 1 < count) return stepTo(search, hit.page, hit.index + 1);
      if (!forward && hit.index > 0) return stepTo(search, hit.page, hit.index - 1);
      from = hit.page + (forward ? 1 : -1);
    } else {
      from = state.page;
    }
    if (state.findAbort) state.findAbort.abort();
    const abort = new AbortController();
    state.findAbort = abort;
    searchSays('Searching…');
    const onWait = (status, said) => { if (state.findAbort === abort) searchSays(waitingText(status, said)); };
    let page = 0, wrapped = '';
    try {
      const last = complete() ? knownPages() : Infinity;
      if (from >= 1 && from <= last) page = await pageWithHit(search, from, forward, abort.signal, onWait);
      // At the end: on from the other end, as far as where this one began.
      const began = forward ? from > 1 : from < knownPages() || !complete();
      if (!page && began && state.search === search) {
        const again = forward ? 1 : knownPages();
        if (again >= 1) page = await pageWithHit(search, again, forward, abort.signal, onWait, from);
        if (page) wrapped = forward ? 'top' : 'end';
      }
    } catch (e) {
      if (e.name === 'AbortError') return;
      searchSays(e.message, true);
      return;
    }
    if (state.search !== search) return;
    if (!page) {
      searchSays('No hits in this file', true);
      // The marks shown are another search's, or this one's and it has none.
      stopCount();
      const marked = !!state.highlight;
      state.search = null;
      state.hit = null;
      state.highlight = null;
      if (marked) reloadPages();
      return;
    }
    const fresh = !state.highlight || state.highlight.text !== text || state.highlight.matchCase !== matchCase;
    state.highlight = { text, matchCase };
    if (fresh) reloadPages();
    if (!search.countAbort) countHits(search);
    stepTo(search, page, index, wrapped);
  }

  function stepTo(search, page, index, wrapped) {
    state.hit = { page, index, scroll: true, wrapped: wrapped || '' };
    if (page !== state.page || !slots.has(page)) showPage(page, { jump: page !== state.page });
    const slot = slots.get(page);
    if (slot && slot.shown === pageUrl(page, 'svg')) markHits(page);
    else searchSays(`Hit on page ${number(page)}`);
  }

  // The hits stay marked while the search box holds their text.
  function searchEdited() {
    searchSays('');
    el.searchStatus.title = '';
    if (state.search && el.search.value !== state.search.text) {
      stopCount();
      state.search = null;
      state.hit = null;
    }
    if (state.highlight && el.search.value !== state.highlight.text) {
      state.highlight = null;
      reloadPages();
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
      if (state.firstIn) thumbObserver.observe(img);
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
    el.filesPanel.hidden = !files;
    if (!files) markThumb();
  }

  // Narrow (a phone): the side bar lies over the page, the tools in a menu.
  const narrow = window.matchMedia('(max-width: 640px)');

  function toggleMenu(open) {
    const shown = el.body.classList.toggle('menu-open', open);
    el.menuButton.setAttribute('aria-expanded', String(shown));
  }

  function toggleSidebar() {
    const hidden = el.body.classList.toggle('no-sidebar');
    el.toggleSidebar.setAttribute('aria-pressed', String(!hidden));
    if (typeof state.zoom !== 'number') applyZoom();
    if (!hidden) markThumb();
  }

  // The files whose names hold every word of the filter, in any case.
  function filtered() {
    const words = el.fileFilter.value.toLowerCase().split(/\s+/).filter(Boolean);
    if (!words.length) return state.files;
    return state.files.filter((f) => words.every((w) => f.name.toLowerCase().includes(w)));
  }

  function drawFileList() {
    el.fileList.replaceChildren();
    const shown = filtered();
    el.fileCount.textContent = shown.length === state.files.length ? ''
      : `${number(shown.length)} of ${number(state.files.length)} files`;
    for (const f of shown) {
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

  // The list asked again: files added to a folder served appear, and one
  // that changed comes under a number of its own.
  let filesTimer = 0;
  async function refreshFiles() {
    clearTimeout(filesTimer);
    try {
      const files = (await getJson('/api/files')).files;
      const key = (list) => list.map((f) => f.file + '/' + f.version).join(',');
      if (key(files) !== key(state.files)) {
        const shown = state.files.find((f) => f.file === state.file);
        state.files = files;
        el.tabFiles.hidden = files.length < 2;
        drawFileList();
        // The file shown changed: it is listed anew under a number of its own.
        const anew = shown && !files.some((f) => f.file === shown.file) && files.find((f) => f.name === shown.name);
        if (anew) {
          state.notice = `${shown.name} changed; shown as it is now.`;
          openFile(anew.file, state.page, state.reading);
        }
      }
    } catch (e) { /* said when a page is asked for */ }
    filesTimer = setTimeout(whenSeen(refreshFiles), FILES_POLL_MS);
  }

  // Runs f now when the tab is seen, else once it is.
  function whenSeen(f) {
    return () => {
      if (document.visibilityState !== 'hidden') return f();
      document.addEventListener('visibilitychange', f, { once: true });
    };
  }

  // The file shown changed or went: the list says whether it is there anew.
  async function followChange(e) {
    const file = state.file;
    await refreshFiles();  // opens the file anew where it is listed so
    if (state.file !== file) return;
    dropSlots();
    showMessage(e.message);
  }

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
    if (state.download && (info.complete || info.pages >= state.download.needed)) {
      const href = state.download.href;
      state.download = null;
      startDownload(href);
    }
    showInfo();
    if (sized) resetThumbs();
    else if (before < state.page && info.pages >= state.page) markThumb();  // the scan reached it
    else if (grew) drawThumbs();
    updateNav();
    if (sized && !state.view) relayout({ x: 0, y: 0 });
    else if (grew) drawPages();
    if (info.complete && info.pages === 0) showMessage(`${info.name} holds no page.`);
    else if (info.complete && state.page > info.pages) showPage(info.pages);
    if (!info.complete || info.doubleByteCounting) state.pollTimer = setTimeout(() => refreshInfo(token), POLL_MS);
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
    el.scanText.textContent = `Scanning: ${number(info.pages)} pages so far` +
      (state.download ? '; the download begins once the scan has read its pages' : '');
    showHint(info);
  }

  // Double-byte text the country leaves out: the code pages that show it,
  // each a click away.
  function showHint(info) {
    const runs = info.doubleByteLeftOut || 0;
    if (!runs || state.hintsClosed.has(state.file)) {
      el.hint.hidden = true;
      return;
    }
    if (!el.hint.hidden && el.hint.dataset.runs === String(runs)) return;
    el.hint.dataset.runs = String(runs);
    const said = document.createElement('span');
    said.textContent = `${number(runs)} double-byte ${runs === 1 ? 'run needs' : 'runs need'} another code page: try`;
    const choices = (info.doubleByteCodePages || []).map((cp) => {
      const button = document.createElement('button');
      button.className = 'codepage';
      button.textContent = String(cp);
      const known = state.codePages && state.codePages.get(cp);
      button.title = `Read the file in code page ${cp}${known ? ' (' + known.script + ')' : ''}`;
      button.addEventListener('click', () => {
        const reading = { codepage: cp };
        if (state.reading.textOrder) reading.textOrder = state.reading.textOrder;
        state.readingsByFile.set(state.file, reading);
        el.hint.hidden = true;
        openFile(state.file, state.page, reading);
      });
      return button;
    });
    const close = document.createElement('button');
    close.className = 'icon close';
    close.title = 'Close';
    close.setAttribute('aria-label', 'Close');
    close.textContent = '×';
    close.addEventListener('click', () => {
      state.hintsClosed.add(state.file);
      el.hint.hidden = true;
    });
    el.hint.replaceChildren(said, ...choices, close);
    el.hint.hidden = false;
  }

  function openFile(k, page, reading, jump) {
    const f = state.files.find((x) => x.file === k);
    if (!f) return;
    stopPolling();
    stopCount();
    dropSlots();
    state.file = k;
    state.version = f.version;
    state.info = null;
    state.view = null;
    state.download = null;
    state.reading = reading || state.readingsByFile.get(k) || {};
    state.readingsByFile.set(k, state.reading);
    state.highlight = null;
    state.search = null;
    state.hit = null;
    state.base = 0;
    state.rotation = 0;
    state.firstIn = false;
    state.kept.clear();
    searchSays('');
    showMessage('');
    el.hint.hidden = true;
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
    // The server makes a download once its scan has read the pages (the
    // whole file for an open range), and answers 202 until then: the link
    // is followed when the scan is there, as the info polled says.
    let needed = Infinity;
    if (pages) {
      needed = 0;
      for (const item of pages.split(',')) {
        const ends = item.split('-');  // "7", "5-7", "-7", "5-"
        const end = ends[ends.length - 1];
        needed = Math.max(needed, end === '' ? Infinity : parseInt(end, 10));
      }
    }
    const href = '/api/export?' + query(fileParams({ format: form.get('format'), pages }));
    if (complete() || needed <= knownPages()) {
      state.download = null;
      startDownload(href);
    } else {
      state.download = { href, needed };
      if (state.info) showInfo();
    }
  }

  function startDownload(href) {
    const link = document.createElement('a');
    link.href = href;
    link.download = '';
    document.body.append(link);
    link.click();
    link.remove();
  }

  function openHelp() {
    for (const d of [el.download, el.print]) if (d.open) d.close();
    if (!el.help.open) el.help.showModal();
  }

  // ------------------------------------------------------------ printing

  // Ctrl+P prints the pages, not the application: the pages chosen go into
  // #print-pages (SVG, so that the text prints as text), the print
  // stylesheet shows nothing else, and each sheet has the page's size.
  const printSheet = new CSSStyleSheet();
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, printSheet];
  let printToken = 0;

  function openPrint() {
    if (state.file < 0 || el.print.open) return;
    if (el.download.open) el.download.close();
    el.printError.textContent = '';
    el.printCurrent.textContent = number(state.page);
    el.print.showModal();
  }

  // The pages a list such as 2,5-7 or 10- names, at most `most`; null when
  // it is no such list, a string saying what is wrong when it names too many.
  function pagesOfList(list, most) {
    const item = '(\\d+(-\\d*)?|-\\d+)';
    if (!new RegExp(`^${item}(,${item})*$`).test(list)) return null;
    const pages = [];
    const end = knownPages();
    for (const part of list.split(',')) {
      const [a, b] = part.split('-');
      const first = a === '' ? 1 : parseInt(a, 10);
      const last = b === undefined ? first : b === '' ? end : parseInt(b, 10);
      for (let p = first; p <= Math.min(last, end); ++p) {
        if (pages.length >= most) return `More than ${number(most)} pages: download them as PDF and print that.`;
        if (p >= 1) pages.push(p);
      }
    }
    return pages;
  }

  async function printChosen(event) {
    const submitter = event.submitter;
    if (!submitter || submitter.value !== 'go') return;
    const form = new FormData(el.printForm);
    let pages = [state.page];
    if (form.get('pages') !== 'current') {
      const list = form.get('pages') === 'all' ? '1-' : el.printRange.value.replace(/\s+/g, '');
      const chosen = pagesOfList(list, PRINT_MAX_PAGES);
      const said = chosen === null ? 'Pages as 2,5-7 or 10- (from page 10 to the end).'
        : typeof chosen === 'string' ? chosen
        : chosen.length === 0 ? `The file has ${number(knownPages())} pages.` : '';
      if (said) {
        event.preventDefault();
        el.printError.textContent = said;
        return;
      }
      pages = chosen;
    }
    const token = ++printToken;
    el.printPages.replaceChildren();
    delete el.printPages.dataset.ready;
    loadingSays(`Preparing ${number(pages.length)} ${pages.length === 1 ? 'page' : 'pages'} to print`, true);
    const made = [];
    try {
      for (const n of pages) {
        const text = await getText(pageUrl(n, 'svg'));
        if (token !== printToken) return;
        await fontsOf(text);
        const svg = parseSvg(text);
        if (!svg) throw new Error(`Page ${n} could not be made for printing.`);
        const box = (svg.getAttribute('viewBox') || '0 0 12240 15840').split(/\s+/).map(Number);
        const sheet = document.createElement('div');
        sheet.className = 'print-page';
        sheet.style.width = (box[2] / 1440) + 'in';
        sheet.style.height = (box[3] / 1440) + 'in';
        sheet.append(svg);
        made.push(sheet);
        if (made.length === 1) printSheet.replaceSync(`@page { size: ${box[2] / 1440}in ${box[3] / 1440}in; margin: 0 }`);
      }
    } catch (e) {
      if (token !== printToken) return;
      loadingSays('');
      showMessage(e.message);
      return;
    }
    loadingSays('');
    el.printPages.replaceChildren(...made);
    el.printPages.dataset.ready = String(made.length);
    window.print();
  }

  // Printed from the browser's menu: the page shown.
  function beforePrint() {
    if (el.printPages.dataset.ready) return;
    const slot = slots.get(state.page);
    if (!slot || !slot.svg) return;
    const sheet = document.createElement('div');
    sheet.className = 'print-page';
    sheet.style.width = (slot.view.width / 1440) + 'in';
    sheet.style.height = (slot.view.height / 1440) + 'in';
    const svg = slot.svg.cloneNode(true);
    svg.removeAttribute('style');
    sheet.append(svg);
    el.printPages.replaceChildren(sheet);
    el.printPages.dataset.auto = '1';
    printSheet.replaceSync(`@page { size: ${slot.view.width / 1440}in ${slot.view.height / 1440}in; margin: 0 }`);
  }

  function afterPrint() {
    if (!el.printPages.dataset.auto) return;
    delete el.printPages.dataset.auto;
    el.printPages.replaceChildren();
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

  // A page's worth down: pages one under the other that fit the view go
  // one at a time; others scroll by the view less a line, and in single-page
  // mode the page turns at its end.
  function pageDown() {
    const box = slotBox();
    if (!single() && box.step <= el.viewport.clientHeight) goNext();
    else if (canScroll(0, 1)) scrollView(0, 1);
    else if (single()) goNext();
  }

  function pageUp() {
    const box = slotBox();
    if (!single() && box.step <= el.viewport.clientHeight) {
      if (viewTop() > slotTop(state.page, box) - PAGE_MARGIN + 1) go(state.page, { force: true });
      else goPrev(false);
    } else if (canScroll(0, -1)) scrollView(0, -1);
    else if (single()) goPrev(true);
  }

  // The search box, in the menu where the screen is narrow.
  function focusSearch() {
    if (narrow.matches) toggleMenu(true);
    el.search.focus();
    el.search.select();
  }

  function onKey(e) {
    const target = e.target;
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'p') {
      e.preventDefault();
      openPrint();
      return;
    }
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
      focusSearch();
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const inView = el.viewport.contains(target);
    switch (e.key) {
      case 'PageDown':
        pageDown();
        break;
      case 'PageUp':
        pageUp();
        break;
      case ' ':
        if (e.shiftKey) pageUp();
        else pageDown();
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
      case '/': focusSearch(); break;
      case 'n': find(true); break;
      case 'N': find(false); break;
      case '+': case '=': zoomBy(1.2); break;
      case '-': zoomBy(1 / 1.2); break;
      case '0': setZoom(1); break;
      case 'w': setZoom('width'); break;
      case 'f': setZoom('page'); break;
      case 't': toggleSidebar(); break;
      case '?': openHelp(); break;
      case 'c': setLayout(single() ? 'continuous' : 'single'); break;
      case 'r': rotate(90); break;
      case 'R': rotate(-90); break;
      default: return;
    }
    e.preventDefault();
  }

  // ------------------------------------------------------------ touch

  // Two fingers pinch the zoom about their middle; one swiped sideways on a
  // page that fits the width turns it.
  function wireTouch() {
    let pinch = null, swipe = null;
    const mid = (t) => {
      const box = el.viewport.getBoundingClientRect();
      return { x: (t[0].clientX + t[1].clientX) / 2 - box.left, y: (t[0].clientY + t[1].clientY) / 2 - box.top };
    };
    const apart = (t) => Math.hypot(t[0].clientX - t[1].clientX, t[0].clientY - t[1].clientY);
    el.viewport.addEventListener('touchstart', (e) => {
      if (e.touches.length === 2) {
        pinch = { distance: apart(e.touches) };
        swipe = null;
      } else if (e.touches.length === 1) {
        swipe = { x: e.touches[0].clientX, y: e.touches[0].clientY, left: el.viewport.scrollLeft };
      }
    }, { passive: true });
    const fits = () => el.viewport.scrollWidth <= el.viewport.clientWidth + 1;
    el.viewport.addEventListener('touchmove', (e) => {
      if (swipe && e.touches.length === 1 && fits()) {
        // Sideways across a page that fits: a turn, not the browser's Back.
        const dx = e.touches[0].clientX - swipe.x, dy = e.touches[0].clientY - swipe.y;
        if (Math.abs(dx) > Math.abs(dy) && e.cancelable) e.preventDefault();
        return;
      }
      if (!pinch || e.touches.length !== 2) return;
      e.preventDefault();
      const d = apart(e.touches);
      if (Math.abs(d / pinch.distance - 1) < 0.04) return;
      zoomBy(d / pinch.distance, mid(e.touches));
      pinch.distance = d;
    }, { passive: false });
    el.viewport.addEventListener('touchend', (e) => {
      if (pinch && e.touches.length < 2) pinch = null;
      if (!swipe || e.touches.length) return;
      const t = e.changedTouches[0];
      const dx = t.clientX - swipe.x, dy = t.clientY - swipe.y;
      if (fits() && Math.abs(dx) > 60 && Math.abs(dx) > 2 * Math.abs(dy)) {
        if (dx < 0) goNext();
        else goPrev(false);
      }
      swipe = null;
    }, { passive: true });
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
      if (state.search || state.highlight) find(true);
    });
    el.toggleSidebar.addEventListener('click', toggleSidebar);
    el.menuButton.addEventListener('click', () => toggleMenu());
    // A choice made in the menu, or a tap elsewhere, closes it; the search
    // box and the zoom buttons keep it open while used.
    document.addEventListener('click', (e) => {
      if (!el.body.classList.contains('menu-open') || el.menuButton.contains(e.target)) return;
      if (el.tools.contains(e.target) && e.target.closest('#find, .group[role="group"]')) return;
      toggleMenu(false);
    });
    // Over the page, the side bar goes once a page or a file is chosen in it.
    el.sidebar.addEventListener('click', (e) => {
      if (narrow.matches && e.target.closest('.thumb, #file-list li')) {
        el.body.classList.add('no-sidebar');
        el.toggleSidebar.setAttribute('aria-pressed', 'false');
      }
    });
    narrow.addEventListener('change', () => {
      toggleMenu(false);
      if (narrow.matches && !el.body.classList.contains('no-sidebar')) toggleSidebar();
    });
    el.tabPages.addEventListener('click', () => showTab(false));
    el.tabFiles.addEventListener('click', () => showTab(true));
    el.thumbs.addEventListener('scroll', () => requestAnimationFrame(drawThumbs), { passive: true });
    let drawing = false;
    el.viewport.addEventListener('scroll', () => {
      if (drawing) return;
      drawing = true;
      requestAnimationFrame(() => {
        drawing = false;
        // A scroll of the user's moves the current page; the one a jump made does not.
        const own = Math.abs(el.viewport.scrollTop - state.placed) >= 1;
        if (own) state.placed = -1;
        drawPages(own);
      });
    }, { passive: true });
    // Ctrl+wheel (and a touchpad's pinch, which the browser sends so) zooms
    // about the pointer.
    el.viewport.addEventListener('wheel', (e) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      const box = el.viewport.getBoundingClientRect();
      const by = Math.exp(-Math.max(-100, Math.min(100, e.deltaY)) * 0.01);
      zoomBy(by, { x: e.clientX - box.left, y: e.clientY - box.top });
    }, { passive: false });
    wireTouch();
    el.layoutButton.addEventListener('click', () => setLayout(single() ? 'continuous' : 'single'));
    el.rotateButton.addEventListener('click', () => rotate(90));
    el.thumbsInner.addEventListener('click', (e) => {
      const node = e.target.closest('.thumb');
      if (node) go(parseInt(node.dataset.page, 10), JUMP);
    });
    el.fileFilter.addEventListener('input', drawFileList);
    el.fileFilter.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      const first = filtered()[0];
      if (first) openFile(first.file, undefined, undefined, true);
    });
    el.helpButton.addEventListener('click', openHelp);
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
    el.printForm.addEventListener('submit', printChosen);
    el.printRange.addEventListener('focus', () => {
      el.printForm.querySelector('input[name="pages"][value="range"]').checked = true;
    });
    window.addEventListener('beforeprint', beforePrint);
    window.addEventListener('afterprint', afterPrint);
    el.downloadForm.addEventListener('submit', downloadChosen);
    el.downloadRange.addEventListener('focus', () => {
      el.downloadForm.querySelector('input[name="pages"][value="range"]').checked = true;
    });
    document.addEventListener('keydown', onKey);
    new ResizeObserver(() => {
      if (typeof state.zoom !== 'number') applyZoom();
      else drawPages();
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
    // A search of this file for the text, standing on the page's first hit.
    el.search.value = text;
    el.matchCase.checked = false;
    stopCount();
    const search = { text, matchCase: false, counts: new Map(), frontier: 1, total: 0,
      counted: false, countAbort: null, countFailed: false };
    state.search = search;
    state.highlight = { text, matchCase: false };
    reloadPages();
    countHits(search);
    stepTo(search, page, 0);
  };

  async function start() {
    try {
      if (localStorage.getItem('scsview-layout') === 'single') state.layout = 'single';
    } catch (e) { /* private mode */ }
    el.layoutButton.setAttribute('aria-pressed', String(state.layout === 'continuous'));
    if (narrow.matches) {
      el.body.classList.add('no-sidebar');
      el.toggleSidebar.setAttribute('aria-pressed', 'false');
    }
    wire();
    applyZoom();
    const codePages = getJson('/api/codepages').then((answer) => showCodePages(answer.codePages), () => {});
    try {
      state.files = (await getJson('/api/files')).files;
    } catch (e) {
      showMessage(e.message);
      return;
    }
    // Needed first only to check a code page the address names.
    if (/[#&]codepage=/.test(location.hash)) await codePages;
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
    filesTimer = setTimeout(whenSeen(refreshFiles), FILES_POLL_MS);
    el.viewport.focus();
  }

  start();
})();

// Drives Debian's Chromium over the DevTools protocol through a pipe, with Node's standard library
// alone (Node 18 and later), so the browser test needs no package registry. It offers the common
// browser-automation calls that browser_check.mjs makes, with their usual meaning (an action
// waits until its element can take it; a page's wait polls once a frame):
//   chromium.launch({ executablePath, args, timeout }) -> Browser
//   Browser: newPage({ viewport, deviceScaleFactor, hasTouch, isMobile }), close()
//   Page: goto, evaluate, waitForFunction, waitForSelector, click, fill, isVisible, isHidden,
//     textContent, title, locator, mouse.{move, down, up, click, wheel}, screenshot, context(), close
//   Locator: count, first, last, nth, click, fill, isVisible, isHidden, textContent, waitFor
//   context().newCDPSession(page) -> { send(method, params), on, off, detach }
// Selectors are CSS plus :has-text("…") (the element's text holds it, case and spacing aside) and
// :visible. Every wait has a timeout (30 s unless told) and every command an answer deadline, so a
// run never hangs; Chromium going away rejects whatever is pending.
import { spawn } from 'node:child_process';
import { accessSync, constants, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join } from 'node:path';

const DEFAULT_TIMEOUT = 30000;
const COMMAND_TIMEOUT = 60000;
const log = process.env.TARVO_CDP_LOG ? (line) => process.stderr.write(line.slice(0, 400) + '\n') : null;

// Flags besides the caller's that make a headless page behave as a shown one: no throttling of a
// page in the background, sRGB pictures, no scroll bars, a mouse-like pointer.
const BASE_ARGS = [
  '--disable-background-networking', '--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding', '--disable-ipc-flooding-protection', '--disable-hang-monitor',
  '--disable-breakpad', '--disable-client-side-phishing-detection', '--disable-component-extensions-with-background-pages',
  '--disable-default-apps', '--disable-dev-shm-usage', '--disable-extensions', '--disable-popup-blocking',
  '--disable-prompt-on-repost', '--disable-sync', '--force-color-profile=srgb', '--metrics-recording-only',
  '--no-default-browser-check', '--no-first-run', '--password-store=basic', '--use-mock-keychain',
  '--hide-scrollbars', '--mute-audio', '--no-startup-window',
  '--blink-settings=primaryHoverType=2,availableHoverTypes=2,primaryPointerType=4,availablePointerTypes=4',
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A bound on waiting for an exit that does not itself keep this process alive.
const grace = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

// Rejects with `message` when `promise` has not settled within `ms`.
function within(promise, ms, message) {
  let timer;
  const expired = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(message)), ms); });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// A page's script that has gone with a navigation: a wait tries again, a single call fails.
const isContextLoss = (error) =>
  /Execution context was destroyed|Cannot find context|Inspected target navigated|context with specified id/i
    .test(String(error && error.message));

// One argument written as a script literal: JSON, plus what JSON cannot say.
function literal(value) {
  if (value === undefined) return 'undefined';
  if (typeof value === 'number' && !Number.isFinite(value)) return Number.isNaN(value) ? 'NaN' : value > 0 ? 'Infinity' : '-Infinity';
  if (typeof value === 'bigint') return `${value}n`;
  return JSON.stringify(value);
}

function valueOf(remote) {
  if (!remote) return undefined;
  if ('unserializableValue' in remote) {
    const u = remote.unserializableValue;
    if (u === 'NaN') return NaN;
    if (u === 'Infinity') return Infinity;
    if (u === '-Infinity') return -Infinity;
    if (u === '-0') return -0;
    if (/^-?\d+n$/.test(u)) return BigInt(u.slice(0, -1));
  }
  return remote.value;
}

function exceptionText(details) {
  const thrown = details.exception;
  if (thrown && thrown.description) return thrown.description;
  if (thrown && 'value' in thrown) return String(thrown.value);
  return details.text || 'Uncaught exception';
}

// The protocol over Chromium's pipe: JSON messages ended by a NUL byte, commands on fd 3, answers
// and events on fd 4.
class Connection {
  constructor(child) {
    this.child = child;
    this.lastId = 0;
    this.pending = new Map();
    this.listeners = new Map(); // sessionId ('' for the browser) -> Set of (method, params)
    this.closedWith = null;
    this.chunks = [];
    child.stdio[4].on('data', (chunk) => this.receive(chunk));
    // A write after the exit fails: the exit itself rejects what is pending.
    child.stdio[3].on('error', () => {});
    child.stdio[4].on('error', () => {});
  }

  receive(chunk) {
    let start = 0;
    for (let end = chunk.indexOf(0); end !== -1; end = chunk.indexOf(0, start)) {
      this.chunks.push(chunk.subarray(start, end));
      const text = Buffer.concat(this.chunks).toString('utf8');
      this.chunks = [];
      start = end + 1;
      log?.('< ' + text);
      let message;
      try { message = JSON.parse(text); } catch { continue; }
      this.dispatch(message);
    }
    if (start < chunk.length) this.chunks.push(chunk.subarray(start));
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const call = this.pending.get(message.id);
      if (!call) return;
      this.pending.delete(message.id);
      clearTimeout(call.timer);
      if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}${message.error.data ? ' (' + message.error.data + ')' : ''}`));
      else call.resolve(message.result || {});
      return;
    }
    const sessionId = message.sessionId || '';
    if (message.method === 'Target.detachedFromTarget') this.failSession(message.params.sessionId, 'Target closed');
    if (message.method === 'Inspector.targetCrashed') this.failSession(sessionId, 'Page crashed');
    for (const listener of [...(this.listeners.get(sessionId) || [])]) listener(message.method, message.params || {});
  }

  send(method, params = {}, sessionId = '', timeout = COMMAND_TIMEOUT) {
    if (this.closedWith) return Promise.reject(new Error(`${method}: ${this.closedWith}`));
    const id = ++this.lastId;
    const text = JSON.stringify(sessionId ? { id, method, params, sessionId } : { id, method, params });
    log?.('> ' + text);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer from Chromium in ${timeout} ms`));
      }, timeout);
      this.pending.set(id, { method, sessionId, resolve, reject, timer });
      this.child.stdio[3].write(text + '\0');
    });
  }

  on(sessionId, listener) {
    if (!this.listeners.has(sessionId)) this.listeners.set(sessionId, new Set());
    this.listeners.get(sessionId).add(listener);
    return () => this.listeners.get(sessionId)?.delete(listener);
  }

  failSession(sessionId, reason) {
    for (const [id, call] of this.pending) {
      if (call.sessionId !== sessionId) continue;
      this.pending.delete(id);
      clearTimeout(call.timer);
      call.reject(new Error(`${call.method}: ${reason}`));
    }
  }

  close(reason) {
    if (this.closedWith) return;
    this.closedWith = reason;
    for (const call of this.pending.values()) {
      clearTimeout(call.timer);
      call.reject(new Error(`${call.method}: ${reason}`));
    }
    this.pending.clear();
  }
}

// Runs in the page: finds elements by selector and reports on them. Sent whole with each call,
// so it survives navigations and needs nothing installed in the page.
function inPage(op, target, extra) {
  const normal = (text) => text.replace(/\s+/g, ' ').trim().toLowerCase();
  const visible = (e) => {
    if (e.checkVisibility && !e.checkVisibility()) return false;
    if (getComputedStyle(e).visibility === 'hidden') return false;
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  // CSS cut at the two pseudo-classes CSS lacks: each piece either narrows the elements found so
  // far (a compound selector's rest) or looks under them (after a combinator).
  const parse = (selector) => {
    const pieces = [];
    let css = '', filters = [], i = 0;
    while (i < selector.length) {
      const ch = selector[i];
      if (ch === '"' || ch === "'") {
        let j = i + 1;
        while (j < selector.length && selector[j] !== ch) j += selector[j] === '\\' ? 2 : 1;
        css += selector.slice(i, j + 1);
        i = j + 1;
        continue;
      }
      const own = /^:(has-text|visible)(?![\w-])/.exec(selector.slice(i));
      if (own) {
        i += own[0].length;
        let text = null;
        if (own[1] === 'has-text') {
          const arg = /^\(\s*(["'])((?:\\.|(?!\1)[^\\])*)\1\s*\)/.exec(selector.slice(i));
          if (!arg) throw new Error(`Unsupported selector: ${selector}`);
          text = normal(arg[2].replace(/\\(.)/g, '$1'));
          i += arg[0].length;
        }
        filters.push({ kind: own[1], text });
        continue;
      }
      if (filters.length) { pieces.push({ css, filters }); css = ''; filters = []; }
      css += ch;
      i++;
    }
    pieces.push({ css, filters });
    return pieces;
  };
  const queryAll = (selector) => {
    let found = null;
    for (const { css, filters } of parse(selector)) {
      if (found === null) {
        found = [...document.querySelectorAll(css.trim() || '*')];
      } else if (css.trim()) {
        if (/^[\s>+~]/.test(css)) {
          const under = new Set();
          for (const e of found) for (const d of e.querySelectorAll(':scope' + (/^\s*[>+~]/.test(css) ? ' ' : '') + css)) under.add(d);
          found = [...under].sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
        } else {
          found = found.filter((e) => e.matches(css));
        }
      }
      for (const f of filters)
        found = found.filter((e) => (f.kind === 'visible' ? visible(e) : normal(e.textContent || '').includes(f.text)));
    }
    return found;
  };
  const all = queryAll(target.selector);
  if (op === 'count') return all.length;
  if (target.strict && target.index === null && all.length > 1)
    return { error: `strict mode violation: "${target.selector}" resolved to ${all.length} elements` };
  const e = target.index === null ? all[0] : all[target.index < 0 ? all.length + target.index : target.index];
  if (!e) return { attached: false, visible: false, wait: op === 'point' || op === 'focusForFill' ? 'no such element' : undefined };
  const shown = visible(e);
  const state = { attached: true, visible: shown };
  if (op === 'state') return state;
  if (op === 'textContent') return { ...state, text: e.textContent };
  if (op === 'point') {
    // Ready for a pointer: shown, enabled, in view, still for a frame, and the topmost there.
    if (!shown) return { ...state, wait: 'not visible' };
    if (e.disabled || e.closest('[aria-disabled="true"], fieldset[disabled]')) return { ...state, wait: 'disabled' };
    let r = e.getBoundingClientRect();
    if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) {
      e.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
      r = e.getBoundingClientRect();
    }
    const frame = () => new Promise((done) => { requestAnimationFrame(() => done()); setTimeout(done, 100); });
    return frame().then(() => {
      const s = e.getBoundingClientRect();
      if (s.x !== r.x || s.y !== r.y || s.width !== r.width || s.height !== r.height) return { ...state, wait: 'not stable' };
      const x = s.x + s.width / 2, y = s.y + s.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !(hit === e || e.contains(hit))) return { ...state, wait: `covered by ${hit ? hit.tagName.toLowerCase() + (hit.id ? '#' + hit.id : '') : 'nothing'}` };
      return { ...state, x, y };
    });
  }
  if (op === 'focusForFill') {
    if (!shown) return { ...state, wait: 'not visible' };
    if (e.disabled) return { ...state, wait: 'disabled' };
    const tag = e.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA') {
      if (e.readOnly) return { ...state, wait: 'not editable' };
      const direct = ['color', 'date', 'time', 'datetime-local', 'month', 'range', 'week'];
      if (tag === 'INPUT' && direct.includes(e.type)) {
        e.focus();
        e.value = extra;
        e.dispatchEvent(new Event('input', { bubbles: true }));
        e.dispatchEvent(new Event('change', { bubbles: true }));
        return { ...state, done: true };
      }
      e.focus();
      e.select();
      return { ...state, done: false };
    }
    if (!e.isContentEditable) return { ...state, error: 'Element is not an <input>, <textarea> or [contenteditable] element' };
    e.focus();
    const range = document.createRange();
    range.selectNodeContents(e);
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    return { ...state, done: false };
  }
  throw new Error(`unknown operation ${op}`);
}

const expired = (what, timeout, reason) => new Error(`${what}: Timeout ${timeout}ms exceeded${reason ? ' (' + reason + ')' : ''}`);

class Mouse {
  constructor(page) {
    this.page = page;
    this.x = 0;
    this.y = 0;
    this.pressed = new Set();
  }

  buttons() {
    return [...this.pressed].reduce((mask, b) => mask | ({ left: 1, right: 2, middle: 4 }[b] || 0), 0);
  }

  event(type, extra = {}) {
    return this.page.send('Input.dispatchMouseEvent', {
      type, x: this.x, y: this.y, modifiers: 0, buttons: this.buttons(), pointerType: 'mouse', ...extra,
    });
  }

  async move(x, y, options = {}) {
    const steps = Math.max(1, options.steps || 1);
    const fromX = this.x, fromY = this.y;
    for (let i = 1; i <= steps; i++) {
      this.x = fromX + (x - fromX) * (i / steps);
      this.y = fromY + (y - fromY) * (i / steps);
      await this.event('mouseMoved', { button: [...this.pressed][0] || 'none' });
    }
  }

  async down(options = {}) {
    const button = options.button || 'left';
    this.pressed.add(button);
    await this.event('mousePressed', { button, clickCount: options.clickCount || 1 });
  }

  async up(options = {}) {
    const button = options.button || 'left';
    this.pressed.delete(button);
    await this.event('mouseReleased', { button, clickCount: options.clickCount || 1 });
  }

  async click(x, y, options = {}) {
    await this.move(x, y);
    await this.down(options);
    await this.up(options);
  }

  async wheel(deltaX, deltaY) {
    await this.event('mouseWheel', { deltaX, deltaY });
  }
}

class Locator {
  constructor(page, selector, index = null) {
    this.page = page;
    this.selector = selector;
    this.index = index;
  }

  target() { return { selector: this.selector, index: this.index, strict: true }; }
  first() { return new Locator(this.page, this.selector, 0); }
  last() { return new Locator(this.page, this.selector, -1); }
  nth(index) { return new Locator(this.page, this.selector, index); }
  count() { return this.page.query('count', { selector: this.selector, index: null, strict: false }); }
  click(options) { return this.page.clickTarget(this.target(), options, 'locator.click'); }
  fill(text, options) { return this.page.fillTarget(this.target(), text, options, 'locator.fill'); }
  isVisible() { return this.page.visibleNow(this.target(), 'locator.isVisible'); }
  async isHidden() { return !(await this.isVisible()); }
  textContent(options) { return this.page.textOf(this.target(), options, 'locator.textContent'); }
  waitFor(options) { return this.page.waitForTarget(this.target(), options, 'locator.waitFor'); }
}

class CDPSession {
  constructor(connection, sessionId) {
    this.connection = connection;
    this.sessionId = sessionId;
    this.offs = new Map();
  }

  send(method, params) { return this.connection.send(method, params, this.sessionId); }

  on(event, handler) {
    const off = this.connection.on(this.sessionId, (method, params) => { if (method === event) handler(params); });
    this.offs.set(handler, off);
    return this;
  }

  off(event, handler) {
    this.offs.get(handler)?.();
    this.offs.delete(handler);
    return this;
  }

  async detach() {
    for (const off of this.offs.values()) off();
    this.offs.clear();
  }
}

class Page {
  constructor(browser, targetId, sessionId) {
    this.browser = browser;
    this.connection = browser.connection;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.mouse = new Mouse(this);
    this.lifecycle = []; // recent Page.lifecycleEvent params: a load may come before navigate's answer
    this.lifecycleWaiters = new Set();
    this.connection.on(sessionId, (method, params) => {
      if (method === 'Page.lifecycleEvent') {
        this.lifecycle.push(params);
        if (this.lifecycle.length > 200) this.lifecycle.shift();
        for (const waiter of [...this.lifecycleWaiters]) waiter();
      }
    });
  }

  send(method, params, timeout) { return this.connection.send(method, params, this.sessionId, timeout); }

  async setUp({ viewport, deviceScaleFactor, hasTouch, isMobile } = {}) {
    await this.send('Page.enable');
    await this.send('Page.setLifecycleEventsEnabled', { enabled: true });
    await this.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    const size = viewport === undefined ? { width: 1280, height: 720 } : viewport;
    if (size) {
      const portrait = size.height >= size.width;
      await this.send('Emulation.setDeviceMetricsOverride', {
        width: size.width, height: size.height, screenWidth: size.width, screenHeight: size.height,
        deviceScaleFactor: deviceScaleFactor || 1, mobile: !!isMobile,
        screenOrientation: isMobile && portrait ? { angle: 0, type: 'portraitPrimary' }
          : isMobile ? { angle: 90, type: 'landscapePrimary' } : { angle: 0, type: 'landscapePrimary' },
      });
    }
    if (hasTouch) await this.send('Emulation.setTouchEmulationEnabled', { enabled: true });
  }

  async evaluateExpression(expression, what, timeout = COMMAND_TIMEOUT) {
    const reply = await this.send('Runtime.evaluate', {
      expression, returnByValue: true, awaitPromise: true, userGesture: true,
    }, timeout);
    if (reply.exceptionDetails) throw new Error(`${what}: ${exceptionText(reply.exceptionDetails)}`);
    return valueOf(reply.result);
  }

  call(fn, args, what, timeout) {
    const source = typeof fn === 'function' ? fn.toString() : fn;
    return this.evaluateExpression(`(${source})(${args.map(literal).join(', ')})`, what, timeout);
  }

  evaluate(fn, arg) {
    if (typeof fn !== 'function') return this.evaluateExpression(String(fn), 'page.evaluate');
    return this.call(fn, arg === undefined ? [] : [arg], 'page.evaluate');
  }

  query(op, target, extra) { return this.call(inPage, [op, target, extra], 'page.' + op); }

  // Runs `probe` until it says done, waiting a page frame between tries; a navigation in between
  // only means another try.
  async poll(what, timeout, probe) {
    const deadline = Date.now() + timeout;
    let reason = '';
    for (;;) {
      const left = deadline - Date.now();
      if (left <= 0) throw expired(what, timeout, reason);
      let outcome;
      try {
        outcome = await within(probe(left), left + 1000, `${what}: Timeout ${timeout}ms exceeded`);
      } catch (error) {
        if (!isContextLoss(error)) throw error;
        outcome = { wait: 'navigating' };
        await sleep(50);
      }
      if (outcome.error) throw new Error(`${what}: ${outcome.error}`);
      if (!outcome.wait) return outcome;
      reason = outcome.wait;
      if (outcome.pace) await outcome.pace();
    }
  }

  frame() {
    return this.evaluateExpression('new Promise((done) => { requestAnimationFrame(() => done()); setTimeout(done, 100); })', 'page.frame')
      .catch((error) => { if (!isContextLoss(error)) throw error; });
  }

  async goto(url, options = {}) {
    const timeout = options.timeout ?? DEFAULT_TIMEOUT;
    const until = options.waitUntil === 'domcontentloaded' ? 'DOMContentLoaded' : options.waitUntil === 'commit' ? null : 'load';
    const reply = await this.send('Page.navigate', { url }, timeout);
    if (reply.errorText) throw new Error(`page.goto: ${reply.errorText} at ${url}`);
    if (!until || !reply.loaderId) return null;
    const arrived = (list) => list.some((e) => e.name === until && e.loaderId === reply.loaderId && e.frameId === reply.frameId);
    if (arrived(this.lifecycle)) return null;
    let waiter;
    const loaded = new Promise((resolve) => {
      waiter = () => { if (arrived(this.lifecycle)) resolve(); };
      this.lifecycleWaiters.add(waiter);
    });
    try {
      await within(Promise.race([loaded, this.gone()]), timeout, `page.goto: Timeout ${timeout}ms exceeded waiting for "${until}" of ${url}`);
    } finally {
      this.lifecycleWaiters.delete(waiter);
    }
    return null;
  }

  // Settles (rejecting) only when Chromium goes away.
  gone() { return this.browser.exited.then(() => { throw new Error(`page: ${this.connection.closedWith}`); }); }

  async waitForFunction(fn, arg, options = {}) {
    const timeout = options.timeout ?? DEFAULT_TIMEOUT;
    const polling = options.polling ?? 'raf';
    const source = typeof fn === 'function' ? fn.toString() : `() => (${fn})`;
    const outcome = await this.poll('page.waitForFunction', timeout, (left) => this.evaluateExpression(`(async () => {
      const predicate = (${source}), arg = ${literal(arg)}, end = performance.now() + ${left};
      const pause = ${polling === 'raf'
        ? '() => new Promise((done) => { requestAnimationFrame(() => done()); setTimeout(done, 100); })'
        : `() => new Promise((done) => setTimeout(done, ${Number(polling)}))`};
      for (;;) {
        const value = await predicate(arg);
        if (value) return { value: value !== null && typeof value === 'object' || typeof value === 'function' ? undefined : value };
        if (performance.now() >= end) return { wait: 'predicate still false' };
        await pause();
      }
    })()`, 'page.waitForFunction', left + 1000));
    return { jsonValue: async () => outcome.value, dispose: async () => {} };
  }

  async waitForTarget(target, options = {}, what) {
    const state = options.state || 'visible';
    const timeout = options.timeout ?? DEFAULT_TIMEOUT;
    const met = { attached: (s) => s.attached, detached: (s) => !s.attached, visible: (s) => s.visible, hidden: (s) => !s.visible }[state];
    if (!met) throw new Error(`${what}: unknown state "${state}"`);
    await this.poll(what, timeout, async () => {
      const s = await this.query('state', target);
      if (s.error) return s;
      return met(s) ? s : { wait: `not ${state}`, pace: () => this.frame() };
    });
    return state === 'attached' || state === 'visible' ? new Locator(this, target.selector, target.index ?? 0) : null;
  }

  waitForSelector(selector, options) {
    return this.waitForTarget({ selector, index: null, strict: false }, options, 'page.waitForSelector');
  }

  async clickTarget(target, options = {}, what) {
    const timeout = options.timeout ?? DEFAULT_TIMEOUT;
    const at = await this.poll(what, timeout, async () => {
      const s = await this.query('point', target);
      return s.wait ? { ...s, pace: () => this.frame() } : s;
    });
    await this.mouse.click(at.x, at.y, { button: options.button, clickCount: options.clickCount });
  }

  click(selector, options) { return this.clickTarget({ selector, index: null, strict: false }, options, 'page.click'); }

  async fillTarget(target, text, options = {}, what) {
    const timeout = options.timeout ?? DEFAULT_TIMEOUT;
    const s = await this.poll(what, timeout, async () => {
      const r = await this.call(inPage, ['focusForFill', target, String(text)], what);
      return r.wait ? { ...r, pace: () => this.frame() } : r;
    });
    if (s.done) return;
    if (text) await this.send('Input.insertText', { text: String(text) });
    else await this.evaluateExpression("document.execCommand('delete')", what);
  }

  fill(selector, text, options) { return this.fillTarget({ selector, index: null, strict: false }, text, options, 'page.fill'); }

  async visibleNow(target, what) {
    const s = await this.call(inPage, ['state', target], what);
    if (s.error) throw new Error(`${what}: ${s.error}`);
    return s.visible;
  }

  isVisible(selector) { return this.visibleNow({ selector, index: null, strict: false }, 'page.isVisible'); }
  async isHidden(selector) { return !(await this.isVisible(selector)); }

  async textOf(target, options = {}, what) {
    const timeout = options.timeout ?? DEFAULT_TIMEOUT;
    const s = await this.poll(what, timeout, async () => {
      const r = await this.query('textContent', target);
      return r.attached || r.error ? r : { wait: 'no such element', pace: () => this.frame() };
    });
    return s.text;
  }

  textContent(selector, options) { return this.textOf({ selector, index: null, strict: false }, options, 'page.textContent'); }

  title() { return this.evaluateExpression('document.title', 'page.title'); }

  locator(selector) { return new Locator(this, selector); }

  async screenshot(options = {}) {
    // Fonts loaded, no blinking text caret in the picture.
    await this.evaluateExpression(`(async () => {
      await document.fonts.ready;
      const style = document.createElement('style');
      style.id = '__tarvo_no_caret';
      style.textContent = '* { caret-color: transparent !important; }';
      document.documentElement.appendChild(style);
    })()`, 'page.screenshot');
    let reply;
    try {
      reply = await this.send('Page.captureScreenshot', { format: options.type === 'jpeg' ? 'jpeg' : 'png', captureBeyondViewport: false },
        options.timeout ?? DEFAULT_TIMEOUT);
    } finally {
      await this.evaluateExpression("document.getElementById('__tarvo_no_caret')?.remove()", 'page.screenshot').catch(() => {});
    }
    const picture = Buffer.from(reply.data, 'base64');
    if (options.path) {
      mkdirSync(dirname(options.path), { recursive: true });
      writeFileSync(options.path, picture);
    }
    return picture;
  }

  context() {
    return { newCDPSession: async (page) => new CDPSession(this.connection, (page || this).sessionId) };
  }

  async close() {
    await this.connection.send('Target.closeTarget', { targetId: this.targetId });
  }
}

class Browser {
  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.connection = new Connection(child);
    this.stderr = '';
    this.closed = false;
    const keep = (chunk) => { this.stderr = (this.stderr + chunk.toString()).slice(-4000); };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    this.exited = new Promise((resolve) => {
      child.once('exit', (code, signal) => {
        this.connection.close(`Chromium exited (${signal ? 'signal ' + signal : 'code ' + code})`);
        resolve();
      });
      child.once('error', (error) => {
        this.connection.close(`Chromium could not be started: ${error.message}`);
        resolve();
      });
    });
    // Never leave Chromium or its profile behind, whatever way this process ends.
    this.onExit = () => {
      this.sweep();
      this.removeProfile();
    };
    process.once('exit', this.onExit);
  }

  // Chromium leads a process group of its own: its helpers go with it, even those a crash of
  // the browser process left running.
  sweep() {
    if (!this.child.pid) return;
    try { process.kill(-this.child.pid, 'SIGKILL'); } catch { /* none left */ }
  }

  removeProfile() {
    try { rmSync(this.profile, { recursive: true, force: true, maxRetries: 3 }); } catch { /* tried again by close */ }
    return !existsSync(this.profile);
  }

  async newPage(options = {}) {
    const { browserContextId } = await this.connection.send('Target.createBrowserContext', { disposeOnDetach: true });
    const { targetId } = await this.connection.send('Target.createTarget', { url: 'about:blank', browserContextId });
    const { sessionId } = await this.connection.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, targetId, sessionId);
    await page.setUp(options);
    return page;
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    this.connection.send('Browser.close', {}, '', 5000).catch(() => {});
    await Promise.race([this.exited, grace(10000)]);
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.sweep();
      await Promise.race([this.exited, grace(5000)]);
    }
    this.sweep();
    process.removeListener('exit', this.onExit);
    // A helper still ending may write into the profile for a moment.
    for (let tries = 0; !this.removeProfile() && tries < 30; tries++) await sleep(100);
  }
}

// The browser to drive: TARVO_CHROMIUM when it names one, else the first on the PATH; null if none.
export function findChromium() {
  if (process.env.TARVO_CHROMIUM && existsSync(process.env.TARVO_CHROMIUM)) return process.env.TARVO_CHROMIUM;
  const folders = (process.env.PATH || '').split(delimiter).filter(Boolean);
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const folder of folders) {
      const path = join(folder, name);
      try { accessSync(path, constants.X_OK); return path; } catch { /* next */ }
    }
  }
  return null;
}

export const chromium = {
  async launch({ executablePath, args = [], timeout = DEFAULT_TIMEOUT } = {}) {
    if (!executablePath) throw new Error('chromium.launch: no executablePath');
    const profile = mkdtempSync(join(tmpdir(), 'tarvo-chromium-'));
    const flags = [...BASE_ARGS, ...args, '--headless=new', '--remote-debugging-pipe', `--user-data-dir=${profile}`];
    // Chromium's sandbox cannot start as root.
    if (process.getuid?.() === 0) flags.push('--no-sandbox');
    const child = spawn(executablePath, flags, { stdio: ['ignore', 'pipe', 'pipe', 'pipe', 'pipe'], detached: true });
    const browser = new Browser(child, profile);
    try {
      await within(Promise.race([browser.connection.send('Browser.getVersion', {}, '', timeout), browser.exited.then(() => {
        throw new Error(browser.connection.closedWith);
      })]), timeout, `Timeout ${timeout}ms exceeded`);
    } catch (error) {
      await browser.close();
      throw new Error(`chromium.launch: ${error.message}${browser.stderr ? '\n' + browser.stderr.trim() : ''}`);
    }
    return browser;
  },
};

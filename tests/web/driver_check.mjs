// Exercises cdp_driver.mjs against pages served here: node driver_check.mjs
// Prints one "CHECK name value" line per finding (tst_web_driver judges them); exit 0 when it ran
// to the end, 2 when a step failed unexpectedly, 3 without a Chromium.
import { createServer } from 'node:http';
import { existsSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, findChromium } from './cdp_driver.mjs';

const say = (name, value) => console.log(`CHECK ${name} ${typeof value === 'string' ? value : JSON.stringify(value)}`);
const failure = async (promise) => {
  try { await promise; return 'no error'; } catch (error) { return String(error.message).split('\n')[0]; }
};

// The main page: its load waits for a slow picture; a button under a cover; a list; a field;
// elements shown, hidden three ways and shown late; a button far below; a pad logging the pointer.
const MAIN = `<!doctype html><meta charset="utf-8"><title>Essai · pilote</title>
<style>
  body { margin: 0; height: 4000px; }
  #under { position: absolute; left: 10px; top: 10px; }
  #cover { position: fixed; left: 0; top: 0; width: 120px; height: 80px; z-index: 5; }
  #pad { position: absolute; left: 400px; top: 0; width: 300px; height: 300px; background: #ddd; }
  #side { position: absolute; left: 10px; top: 320px; }
  #none { display: none; }
  #invisible { visibility: hidden; }
  #late, #appear { display: none; }
  #far { position: absolute; left: 10px; top: 3000px; }
</style>
<button id="under" onclick="log.under = true">dessous</button><div id="cover"></div>
<div id="pad"></div>
<div id="side">
  <img id="slow" src="/slow.png" width="1" height="1">
  <ul id="list"><li>Alpha</li><li>Train 12 · <b>à quai</b></li><li>Fret 3</li></ul>
  <input id="find" value="ancien">
  <p id="shown">Visible</p><p id="none">aucun</p><p id="invisible">invisible</p><p id="late">Tard</p>
  <button id="appear">apparu</button>
</div>
<button id="far" onclick="log.farScroll = scrollY">loin</button>
<script>
  const log = window.log = { moves: [], wheels: [], inputs: 0 };
  document.getElementById('list').addEventListener('click', (e) => { log.li = e.target.closest('li').textContent; });
  document.getElementById('find').addEventListener('input', () => { log.inputs++; });
  const appear = document.getElementById('appear');
  appear.addEventListener('click', (e) => {
    const r = appear.getBoundingClientRect();
    log.appear = { inside: e.clientX > r.left && e.clientX < r.right && e.clientY > r.top && e.clientY < r.bottom, trusted: e.isTrusted };
  });
  window.showLater = () => setTimeout(() => { appear.style.display = 'block'; document.getElementById('late').style.display = 'block'; }, 400);
  const pad = document.getElementById('pad');
  pad.addEventListener('pointermove', (e) => log.moves.push([e.clientX, e.clientY, e.buttons, e.pointerType]));
  pad.addEventListener('wheel', (e) => log.wheels.push([e.clientX, e.clientY, e.deltaY]));
</script>`;
const PHONE = `<!doctype html><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<body style="margin:0; touch-action:none; background:#246">
<script>
  window.touches = 0;
  addEventListener('pointerdown', (e) => { if (e.pointerType === 'touch') window.touches++; });
</script>`;
// A 1×1 PNG.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

const server = createServer((request, response) => {
  if (request.url === '/slow.png') {
    setTimeout(() => response.writeHead(200, { 'content-type': 'image/png' }).end(PIXEL), 600);
    return;
  }
  response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(request.url === '/phone' ? PHONE : MAIN);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;
const closed = createServer();
await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
const refused = `http://127.0.0.1:${closed.address().port}/`;
await new Promise((resolve) => closed.close(resolve));

const executablePath = findChromium();
if (!executablePath) { say('browser', 'missing'); process.exit(3); }
say('launch_missing', await failure(chromium.launch({ executablePath: '/nonexistent/chromium' })));

const browser = await chromium.launch({ executablePath, args: ['--disable-gpu'] });
const shots = mkdtempSync(join(tmpdir(), 'tarvo-driver-'));
try {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  await page.goto(base + '/');
  say('goto_loaded', await page.evaluate(() => ({ ready: document.readyState, picture: document.getElementById('slow').complete })));
  say('goto_refused', await failure(page.goto(refused)));
  await page.goto(base + '/');
  say('title', await page.title());

  say('evaluate_arg', await page.evaluate((a) => a.x * 2 + a.list.length, { x: 20, list: [1, 2] }));
  const [inf, nan, undef] = await Promise.all([page.evaluate(() => Infinity), page.evaluate(() => NaN), page.evaluate(() => undefined)]);
  say('evaluate_special', { inf: String(inf), nan: String(nan), undef: typeof undef });
  say('evaluate_throws', await failure(page.evaluate(() => { throw new Error('panne'); })));
  say('evaluate_rejects', await failure(page.evaluate(async () => { await null; throw new RangeError('panne tardive'); })));

  // Waits: met later, or not within the time given.
  await page.evaluate(() => { window.n = 0; const t = setInterval(() => { if (++window.n > 3) clearInterval(t); }, 100); });
  await page.waitForFunction((least) => window.n > least, 2, { timeout: 10000 });
  say('wait_function_met', await page.evaluate(() => window.n > 2));
  say('wait_function_timeout', await failure(page.waitForFunction(() => window.never, null, { timeout: 600 })));
  await page.evaluate(() => window.showLater());
  await page.waitForSelector('#late', { state: 'visible', timeout: 10000 });
  say('wait_selector_visible', await page.isVisible('#late'));
  say('wait_selector_timeout', await failure(page.waitForSelector('#shown', { state: 'hidden', timeout: 500 })));
  await page.waitForSelector('#none', { state: 'hidden', timeout: 500 });
  await page.waitForSelector('#missing', { state: 'detached', timeout: 500 });
  say('visibility', {
    shown: await page.isVisible('#shown'), none: await page.isVisible('#none'), invisible: await page.isVisible('#invisible'),
    missing: await page.isVisible('#missing'), hiddenNone: await page.isHidden('#none'),
  });
  say('text_content', await page.textContent('#shown'));

  // Clicks: on an element that shows up late, at its middle; through :has-text; one far below
  // (scrolled to); a covered one is never clicked.
  await page.goto(base + '/');
  await page.evaluate(() => window.showLater());
  await page.click('#appear', { timeout: 10000 });
  say('click_late', await page.evaluate(() => log.appear));
  await page.click('#list li:has-text("TRAIN 12")');
  say('click_has_text', await page.evaluate(() => log.li));
  await page.click('#far');
  say('click_scrolled', await page.evaluate(() => log.farScroll > 0));
  say('click_covered', await failure(page.click('#under', { timeout: 800 })));
  say('click_covered_never', await page.evaluate(() => log.under === undefined));
  await page.evaluate(() => scrollTo(0, 0));

  // Locators: counted, picked, strict when not picked.
  const items = page.locator('#list li');
  say('locator_count', [await items.count(), await page.locator('li:has-text("fret")').count(), await page.locator('#missing').count()]);
  await items.nth(2).click();
  const third = await page.evaluate(() => log.li);
  await items.first().click();
  say('locator_pick', [third, await page.evaluate(() => log.li), await items.last().textContent()]);
  say('locator_strict', await failure(items.click({ timeout: 2000 })));

  // Fill: replaces what was there, as typing does.
  await page.fill('#find', 'Gare du Nord');
  const filled = await page.evaluate(() => [document.getElementById('find').value, log.inputs > 0]);
  await page.fill('#find', '');
  say('fill', [...filled, await page.evaluate(() => document.getElementById('find').value)]);

  // The mouse: a drag over the pad, then the wheel where it stands.
  await page.mouse.move(450, 100);
  await page.mouse.down();
  await page.mouse.move(550, 150, { steps: 4 });
  await page.mouse.up();
  await page.mouse.wheel(0, -300);
  await page.waitForFunction(() => log.wheels.length > 0 && log.moves.some((m) => m[0] === 550), null, { timeout: 10000 });
  say('mouse', await page.evaluate(() => ({ last: log.moves[log.moves.length - 1], dragged: log.moves.slice(1).every((m) => m[2] === 1), wheel: log.wheels[0] })));

  // A phone: its size and pixel ratio in the pictures, a coarse pointer, two fingers through a
  // protocol session.
  const phone = await browser.newPage({ viewport: { width: 200, height: 100 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  await phone.goto(base + '/phone');
  const picture = await phone.screenshot({ path: join(shots, 'sub', 'phone.png') });
  say('screenshot', { png: picture.subarray(1, 4).toString(), width: picture.readUInt32BE(16), height: picture.readUInt32BE(20),
    written: readFileSync(join(shots, 'sub', 'phone.png')).equals(picture) });
  const session = await phone.context().newCDPSession(phone);
  await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: 50, y: 50, id: 1 }, { x: 150, y: 50, id: 2 }] });
  await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await phone.waitForFunction(() => window.touches >= 2, null, { timeout: 10000 });
  say('phone', await phone.evaluate(() => ({ width: innerWidth, ratio: devicePixelRatio, coarse: matchMedia('(pointer: coarse)').matches, touches: window.touches })));
  say('session_error', await failure(session.send('Nope.nothing', {})));

  // Chromium gone in the middle of a wait: the wait fails at once with that, not with its timeout.
  const waiting = failure(page.waitForFunction(() => window.never, null, { timeout: 60000 }));
  await browser.connection.send('Browser.crash').catch(() => {});
  say('chromium_gone', await waiting);
  say('after_gone', await failure(page.title()));
} catch (error) {
  say('error', String(error && error.message || error).split('\n')[0]);
  process.exitCode = 2;
} finally {
  await browser.close();
  say('profile_removed', !existsSync(browser.profile));
  rmSync(shots, { recursive: true, force: true });
  server.close();
}
say('done', true);

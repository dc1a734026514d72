// Drives the web view in a real Chromium: node browser_check.mjs <url> <out dir> <game pid> <tco pid>
//   [--figures]
// Prints one "CHECK name value" line per finding and "FIGURE name value" lines; exit 0 when it ran
// to the end (the test judges the lines), 2 when a step could not be done.
import { chromium, findChromium } from './cdp_driver.mjs';

const [url, outDir, gamePid, tcoPid, ...rest] = process.argv.slice(2);
const figures = rest.includes('--figures');

const say = (kind, name, value) => console.log(`${kind} ${name} ${typeof value === 'string' ? value : JSON.stringify(value)}`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const percentile = (values, p) => {
  if (!values.length) return null;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};

const executablePath = findChromium();
if (!executablePath) { say('CHECK', 'browser', 'missing'); process.exit(3); }
const browser = await chromium.launch({
  executablePath,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
}).catch((error) => {
  say('CHECK', 'error', String(error && error.message || error).split('\n')[0]);
  process.exit(2);
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const opened = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.tarvoWeb && window.tarvoWeb.stats.firstPictureAt > 0, null, { timeout: 20000 });
  const first = await page.evaluate(() => window.tarvoWeb.stats.firstPictureAt);
  say('FIGURE', 'first_picture_ms', Math.round(first));
  say('FIGURE', 'first_picture_wall_ms', Date.now() - opened);
  await sleep(1500);

  const counts = await page.evaluate(() => {
    const s = window.tarvoWeb.state;
    return { listed: s.trains.length, header: s.h.trains, positioned: s.h.positioned, drawn: window.tarvoWeb.stats.drawnTrains,
      nodes: s.h.nodes, stations: s.st.length };
  });
  say('CHECK', 'counts', counts);
  // The station names as placed: whole inside the map, apart from each other, none for a station
  // without a name of its own.
  const names = await page.evaluate(() => {
    const placed = window.tarvoWeb.stats.names, map = document.getElementById('map');
    const w = map.clientWidth, h = map.clientHeight;
    let overlaps = 0;
    for (let i = 0; i < placed.length; i++)
      for (let j = i + 1; j < placed.length; j++) {
        const a = placed[i][2], b = placed[j][2];
        if (a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]) overlaps++;
      }
    return { placed: placed.length, unnamedPlaced: placed.filter((n) => !n[1]).length,
      outside: placed.filter((n) => n[2][0] < 0 || n[2][1] < 0 || n[2][2] > w || n[2][3] > h).length, overlaps,
      unnamedStations: window.tarvoWeb.state.st.filter((s) => s[6] === false).length,
      namesOver: window.tarvoWeb.stats.namesOverMarks };
  });
  say('CHECK', 'names', names);
  const title = await page.title();
  say('CHECK', 'title', title);
  const bannerBefore = await page.isVisible('#stale');
  say('CHECK', 'stale_before', bannerBefore);

  // A train moves between two pictures: its place and the pictures' bytes.
  const placeOf = () => page.evaluate(() => window.tarvoWeb.state.trains.map((t) => [t[0], t[3], t[4]]));
  const shotA = await page.screenshot({ path: outDir + '/web-tablet-1.png' });
  const before = await placeOf();
  await sleep(2000);
  const shotB = await page.screenshot({ path: outDir + '/web-tablet-2.png' });
  const after = await placeOf();
  const moved = before.filter((t, i) => after[i] && after[i][0] === t[0] && (after[i][1] !== t[1] || after[i][2] !== t[2])).length;
  say('CHECK', 'moved_trains', moved);
  say('CHECK', 'pictures_differ', !shotA.equals(shotB));

  // Find and follow: the search lists the first train, a click follows it.
  const firstName = await page.evaluate(() => { const t = window.tarvoWeb.state.trains[0]; return t[1] || t[0]; });
  await page.fill('#find', firstName);
  await page.click('#found li:has-text("Train")');
  await sleep(600);
  say('CHECK', 'following', await page.textContent('#followText'));
  // The followed train is in the middle: its mark there in the selected colour, its ring around it.
  const followedMark = await page.evaluate(() => {
    const map = document.getElementById('map'), c = map.getContext('2d'), r = window.devicePixelRatio || 1;
    const pal = window.tarvoWeb.state.pal, hex = pal.selectedTrain.length === 9 ? pal.selectedTrain.substr(3) : pal.selectedTrain.substr(1);
    const want = [0, 2, 4].map((i) => parseInt(hex.substr(i, 2), 16));
    const x = map.clientWidth / 2, y = map.clientHeight / 2;
    const off = (dx, dy) => {
      const d = c.getImageData(Math.floor((x + dx) * r), Math.floor((y + dy) * r), 1, 1).data;
      return Math.max(...want.map((v, i) => Math.abs(v - d[i])));
    };
    // Around the ring: the share of its points in the selected colour (its path or another mark may
    // cross it here and there).
    let onRing = 0;
    for (let k = 0; k < 64; k++) if (off(14 * Math.cos(k * Math.PI / 32), 14 * Math.sin(k * Math.PI / 32)) <= 40) onRing++;
    return { centre: off(0, 0), ring: onRing / 64 };
  });
  say('CHECK', 'followed_mark', followedMark);
  await page.click('#listToggle');
  await sleep(1200);
  await page.screenshot({ path: outDir + '/web-tablet-list.png' });
  say('CHECK', 'listed_rows', await page.locator('#trains li').count());
  await page.click('#listToggle');
  await page.click('#fit');

  // Mouse: the wheel zooms in at the pointer, a drag pans.
  const camera = () => page.evaluate(() => ({ ...window.tarvoWeb.camera }));
  const fitted = await camera();
  await page.mouse.move(640, 400);
  await page.mouse.wheel(0, -400);
  await sleep(200);
  const zoomed = await camera();
  await page.mouse.down();
  await page.mouse.move(740, 450, { steps: 5 });
  await page.mouse.up();
  const panned = await camera();
  say('CHECK', 'wheel_zoom', zoomed.scale / fitted.scale);
  say('CHECK', 'drag_pan_px', Math.round((zoomed.cx - panned.cx) * panned.scale));
  await page.click('#fit');

  // Zoomed in on waiting trains in turn (followed from the waiting list, then let go): the other
  // trains' labels as the desktop writes them, for a waiting and a moving train, whole inside the
  // map, apart from each other and from the names.
  const labelsNow = () => page.evaluate(() => {
    const web = window.tarvoWeb, s = web.state, map = document.getElementById('map');
    const w = map.clientWidth, h = map.clientHeight, labels = web.stats.trainLabels, names = web.stats.names;
    const meet = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
    const waits = new Map((s.waits || []).map((e) => [e[0], e]));
    const trains = new Map(s.trains.map((t) => [t[0], t]));
    let overlaps = 0, overNames = 0;
    for (let i = 0; i < labels.length; i++) {
      for (let j = i + 1; j < labels.length; j++) if (meet(labels[i][4], labels[j][4])) overlaps++;
      for (const n of names) if (meet(labels[i][4], n[2])) overNames++;
    }
    const other = labels.filter((l) => !l[5]);
    const waiting = other.find((l) => waits.has(l[0]));
    const moving = other.find((l) => !waits.has(l[0]) && /km\/h/.test(trains.get(l[0])[6]) && trains.get(l[0])[6] !== 'à l’arrêt');
    return { scale: web.camera.scale, count: labels.length, others: other.length, overlaps, overNames,
      outside: labels.filter((l) => l[4][0] < 0 || l[4][1] < 0 || l[4][2] > w || l[4][3] > h).length,
      forced: labels.filter((l) => l[6]).length,
      waiting: waiting ? { text: waiting[1], name: trains.get(waiting[0])[1], reason: waits.get(waiting[0])[2] } : null,
      moving: moving ? { text: moving[1], name: trains.get(moving[0])[1] } : null };
  });
  await page.click('#listToggle');
  await sleep(1200);
  const waitingRows = Math.min(await page.locator('#waits li').count(), 12);
  let labelled = null;
  for (let i = 0; i < waitingRows && !(labelled && labelled.waiting && labelled.moving); i++) {
    if (await page.isHidden('#side')) await page.click('#listToggle');
    await page.locator('#waits li').nth(i).click();
    await page.click('#listToggle');
    await page.click('#unfollow');
    await sleep(700);
    const found = await labelsNow();
    if (!labelled || (found.waiting && found.moving) || (!labelled.waiting && found.waiting)) labelled = found;
  }
  say('CHECK', 'train_labels', labelled);
  await page.screenshot({ path: outDir + '/web-tablet-zoomed.png' });
  if (figures) {
    await page.evaluate(() => { window.tarvoWeb.stats.renderMs.length = 0; });
    await sleep(5000);
    const zoomedMs = await page.evaluate(() => window.tarvoWeb.stats.renderMs);
    say('FIGURE', 'render_zoomed_ms_p50', percentile(zoomedMs, 0.5));
    say('FIGURE', 'render_zoomed_ms_p95', percentile(zoomedMs, 0.95));
  }
  // Zoomed out below the desktop's scale for them, only the selected train keeps its label.
  while ((await camera()).scale > 0.02) { await page.mouse.move(640, 400); await page.mouse.wheel(0, 400); await sleep(50); }
  await sleep(700);
  say('CHECK', 'far_labels', await labelsNow());
  // Fitted, then just past that scale in the middle of the network: the most trains in view that
  // get labels.
  await page.click('#fit');
  await page.mouse.move(640, 400);
  for (let i = 0; i < 40 && (await camera()).scale <= 0.025; i++) { await page.mouse.wheel(0, -100); await sleep(50); }
  await sleep(700);
  await page.screenshot({ path: outDir + '/web-tablet-labels.png' });
  if (figures) {
    await page.evaluate(() => { window.tarvoWeb.stats.renderMs.length = 0; });
    await sleep(5000);
    const wideMs = await page.evaluate(() => window.tarvoWeb.stats.renderMs);
    const wide = await labelsNow();
    say('FIGURE', 'labels_wide_scale', wide.scale);
    say('FIGURE', 'labels_wide_trains_in_view', await page.evaluate(() => window.tarvoWeb.stats.drawnTrains));
    say('FIGURE', 'labels_wide_labels', wide.count);
    say('FIGURE', 'render_labels_wide_ms_p50', percentile(wideMs, 0.5));
    say('FIGURE', 'render_labels_wide_ms_p95', percentile(wideMs, 0.95));
  }
  await page.click('#fit');

  if (figures) {
    await page.evaluate(() => { window.tarvoWeb.stats.renderMs.length = 0; window.tarvoWeb.stats.parts.length = 0; window.tarvoWeb.stats.bytes.length = 0; window.tarvoWeb.stats.receivedAt.length = 0; });
    await sleep(10000);
    const s = await page.evaluate(() => window.tarvoWeb.stats);
    say('FIGURE', 'render_ms_p50', percentile(s.renderMs, 0.5));
    say('FIGURE', 'render_ms_p95', percentile(s.renderMs, 0.95));
    for (const [k, name] of ['base_layer', 'pixels', 'usage', 'strokes_and_labels', 'trains'].entries())
      say('FIGURE', 'render_' + name + '_ms_p95', percentile(s.parts.map((p) => p[k] || 0), 0.95));
    say('FIGURE', 'bytes_p50', percentile(s.bytes, 0.5));
    say('FIGURE', 'bytes_p95', percentile(s.bytes, 0.95));
    say('FIGURE', 'bytes_per_s', Math.round(s.bytes.reduce((a, b) => a + b, 0) / 10));
    // From the window taking the snapshot to the page having applied it.
    const lag = s.receivedAt.map(([moment, , applied]) => applied - moment);
    say('FIGURE', 'accepted_to_page_ms_p50', percentile(lag, 0.5));
    say('FIGURE', 'accepted_to_page_ms_p95', percentile(lag, 0.95));
  }

  // A stale game: the banner says so, and goes with the next live state.
  process.kill(Number(gamePid), 'SIGSTOP');
  try {
    await page.waitForSelector('#stale', { state: 'visible', timeout: 15000 });
    say('CHECK', 'stale_banner', await page.textContent('#stale'));
    await sleep(1500); // past the game's stall limit: the TCO says it is gone, the picture stays
    say('CHECK', 'stale_drawn_trains', await page.evaluate(() => window.tarvoWeb.stats.drawnTrains));
    await page.screenshot({ path: outDir + '/web-tablet-stale.png' });
  } finally {
    process.kill(Number(gamePid), 'SIGCONT');
  }
  await page.waitForSelector('#stale', { state: 'hidden', timeout: 20000 });
  say('CHECK', 'stale_gone', true);

  // The TCO silent for a while: the page opens the stream again and resumes.
  const fullsBefore = await page.evaluate(() => window.tarvoWeb.stats.fulls);
  process.kill(Number(tcoPid), 'SIGSTOP');
  try {
    await page.waitForFunction(() => window.tarvoWeb.stats.reconnects > 0, null, { timeout: 15000 });
  } finally {
    process.kill(Number(tcoPid), 'SIGCONT');
  }
  await page.waitForFunction((n) => window.tarvoWeb.stats.fulls > n, fullsBefore, { timeout: 20000 });
  const seqA = await page.evaluate(() => window.tarvoWeb.state.seq);
  await sleep(1500);
  const seqB = await page.evaluate(() => window.tarvoWeb.state.seq);
  say('CHECK', 'resumed', seqB > seqA);

  const phone = await browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  await phone.goto(url);
  await phone.waitForFunction(() => window.tarvoWeb && window.tarvoWeb.stats.firstPictureAt > 0, null, { timeout: 20000 });
  await sleep(1200);
  await phone.screenshot({ path: outDir + '/web-phone.png' });
  // Two fingers drawn apart zoom in.
  const touch = await phone.context().newCDPSession(phone);
  const scaleBefore = await phone.evaluate(() => window.tarvoWeb.camera.scale);
  const fingers = (spread) => [{ x: 195 - spread, y: 450, id: 1 }, { x: 195 + spread, y: 450, id: 2 }];
  await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: fingers(40) });
  for (let spread = 50; spread <= 120; spread += 10)
    await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: fingers(spread) });
  await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await sleep(300);
  say('CHECK', 'pinch_zoom', (await phone.evaluate(() => window.tarvoWeb.camera.scale)) / scaleBefore);
  await phone.screenshot({ path: outDir + '/web-phone-pinched.png' });
  // Closer, on a waiting train let go: the other trains' labels on a phone.
  await phone.click('#listToggle');
  await sleep(1200);
  if (await phone.locator('#waits li').count()) {
    await phone.locator('#waits li').first().click();
    await phone.click('#listToggle');
    await phone.click('#unfollow');
    await sleep(700);
    await phone.screenshot({ path: outDir + '/web-phone-zoomed.png' });
    say('CHECK', 'phone_labels', await phone.evaluate(() => ({ scale: window.tarvoWeb.camera.scale,
      drawn: window.tarvoWeb.stats.drawnTrains, labels: window.tarvoWeb.stats.trainLabels.map((l) => [l[1], l[4].map(Math.round)]) })));
  } else {
    await phone.click('#listToggle');
  }
  const smallest = await phone.evaluate(() => Math.min(...[...document.querySelectorAll('button, input, #status, #stale, li, h2, span')]
    .filter((e) => e.offsetParent !== null).map((e) => parseFloat(getComputedStyle(e).fontSize))));
  say('CHECK', 'phone_smallest_text_px', smallest);
  // A map so small that the marks crowd, as at `huge` on a phone: the names go over them.
  const small = await browser.newPage({ viewport: { width: 240, height: 180 } });
  await small.goto(url);
  await small.waitForFunction(() => window.tarvoWeb && window.tarvoWeb.stats.firstPictureAt > 0, null, { timeout: 20000 });
  await sleep(1200);
  await small.screenshot({ path: outDir + '/web-crowd.png' });
  // The names' letters as their own layer holds them, and how many of those pixels the picture
  // still shows (but where the selected train's label went over a name).
  say('CHECK', 'crowd', await small.evaluate(() => {
    const web = window.tarvoWeb, map = document.getElementById('map'), s = web.stats, r = window.devicePixelRatio || 1;
    const W = map.width, H = map.height;
    const shown = map.getContext('2d').getImageData(0, 0, W, H).data;
    const names = web.namesLayer.getContext('2d').getImageData(0, 0, W, H).data;
    const hex = web.state.pal.stationName, c = hex.length === 9 ? hex.substr(3) : hex.substr(1);
    const want = [0, 2, 4].map((i) => parseInt(c.substr(i, 2), 16));
    const over = s.trainLabels.filter((l) => l[6]).map((l) => l[4]);
    let letters = 0, kept = 0;
    for (let y = 0; y < H; y++)
      for (let x = 0; x < W; x++) {
        const i = 4 * (y * W + x);
        if (names[i + 3] !== 255 || want.some((v, k) => Math.abs(names[i + k] - v) > 2)) continue;
        if (over.some((b) => x / r >= b[0] && x / r < b[2] && y / r >= b[1] && y / r < b[3])) continue;
        letters++;
        if (want.every((v, k) => Math.abs(shown[i + k] - v) <= 8)) kept++;
      }
    return { drawn: s.drawnTrains, area: map.clientWidth * map.clientHeight, names: s.names.length, namesOver: s.namesOverMarks,
      letters, kept };
  }));
  await small.close();
  say('CHECK', 'done', true);
} catch (error) {
  say('CHECK', 'error', String(error && error.message || error).split('\n')[0]);
  process.exitCode = 2;
} finally {
  await browser.close();
}

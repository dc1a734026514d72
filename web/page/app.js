'use strict';
// The TCO's web view: the geometry once, then the live state over a WebSocket, drawn in a canvas.
(() => {
  const token = new URLSearchParams(location.search).get('t');
  const withToken = (path) => path + (token ? '?t=' + encodeURIComponent(token) : '');
  const $ = (id) => document.getElementById(id);
  const canvas = $('map');
  const ctx = canvas.getContext('2d');
  const base = document.createElement('canvas');
  const baseCtx = base.getContext('2d');
  // Station names over the live layers, redrawn only with the camera.
  const namesLayer = document.createElement('canvas');
  const namesCtx = namesLayer.getContext('2d');

  let pal = { background: '#070b0a', track: '#a6b8ad', junctionRing: '#d3a873', path: '#e4bf50', reservation: '#65db87',
    occupation: '#ff6b6b', train: '#86d8c9', selectedTrain: '#ffdf75', trainOutline: '#070b0a', trainLabel: '#f1eed6', stationName: '#e8eee4',
    stationHalo: '#070b0ae6', signalOutline: '#b9b9b9', signalFace: '#242a28', font: 'Segoe UI' };
  const geo = { rev: -1, count: 0, xy: null, links: null, bounds: null, loading: null };
  let state = null;           // the whole state as the last message left it
  let lastMessageAt = 0;      // performance.now() of the last message
  let lastLiveAt = Date.now(); // wall time of the last live, current state
  const cam = { cx: 0, cy: 0, scale: 1, fitted: false };
  let followId = null;
  let baseKey = '';
  let dirty = true;
  const stats = { messages: 0, bytes: [], renderMs: [], firstPictureAt: 0, fulls: 0, deltas: 0, reconnects: 0,
    drawnTrains: 0, receivedAt: [], parts: [], names: [], trainLabels: [], namesOverMarks: false };
  window.tarvoWeb = { stats, get state() { return state; }, get camera() { return cam; }, get namesLayer() { return namesLayer; } };

  // Colours from "#rrggbbaa" or "#aarrggbb" as Qt writes them.
  const css = (c) => (c && c.length === 9 ? 'rgba(' + parseInt(c.substr(3, 2), 16) + ',' + parseInt(c.substr(5, 2), 16) + ','
    + parseInt(c.substr(7, 2), 16) + ',' + (parseInt(c.substr(1, 2), 16) / 255).toFixed(3) + ')' : c);

  // ---- geometry
  async function loadGeometry(rev) {
    if (geo.rev === rev || geo.loading === rev) return;
    geo.loading = rev;
    const response = await fetch(withToken('geometry'), { cache: 'no-store' });
    if (!response.ok) throw new Error('géométrie ' + response.status);
    const buffer = await response.arrayBuffer();
    const view = new DataView(buffer);
    if (buffer.byteLength < 8 || view.getUint32(0, true) !== 0x31475754) throw new Error('géométrie illisible');
    const count = view.getUint32(4, true);
    if (8 + count * 24 > buffer.byteLength) throw new Error('géométrie tronquée');
    geo.xy = new Float64Array(buffer, 8, count * 2);
    geo.links = new Uint32Array(buffer, 8 + count * 16, count * 2);
    geo.count = count;
    geo.rev = Number(response.headers.get('X-Geometry') || rev);
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (let i = 0; i < count; i++) {
      const x = geo.xy[2 * i], y = geo.xy[2 * i + 1];
      if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
      if (x < minX) minX = x; if (x > maxX) maxX = x; if (y < minY) minY = y; if (y > maxY) maxY = y;
    }
    geo.bounds = minX <= maxX ? { minX, minY, maxX, maxY } : null;
    geo.loading = null;
    if (!cam.fitted) fit();
    baseKey = '';
    dirty = true;
  }

  // A node's track runs from halfway to its linkA node, through the node, to halfway to its linkB
  // node; a fraction is measured along that bent line. `out` gets the place and, in [2], [3], the
  // world direction of increasing fraction there (zero for a track of no length).
  function halfway(node, k, x, y, end) {
    const other = geo.links[2 * node + k];
    if (other === 0xffffffff || other >= geo.count || other === node) { end[0] = x; end[1] = y; return; }
    const mx = (x + geo.xy[2 * other]) / 2, my = (y + geo.xy[2 * other + 1]) / 2;
    if (Number.isFinite(mx) && Number.isFinite(my)) { end[0] = mx; end[1] = my; } else { end[0] = x; end[1] = y; }
  }
  const endA = [0, 0], endB = [0, 0];
  function alongTrack(node, units, out) {
    const xy = geo.xy;
    const x = xy[2 * node], y = xy[2 * node + 1];
    halfway(node, 0, x, y, endA); halfway(node, 1, x, y, endB);
    const ax = x - endA[0], ay = y - endA[1], bx = endB[0] - x, by = endB[1] - y;
    const la = Math.hypot(ax, ay), lb = Math.hypot(bx, by), total = la + lb;
    out[2] = la > 0 ? ax / la : lb > 0 ? bx / lb : 0; out[3] = la > 0 ? ay / la : lb > 0 ? by / lb : 0;
    out[4] = total > 0 && Number.isFinite(total) ? la / total * 10000 : 5000; // the node's own fraction
    if (units < 0 || !(total > 0) || !Number.isFinite(total)) { out[0] = x; out[1] = y; return out; }
    const s = Math.min(Math.max(units / 10000, 0), 1) * total;
    if (s <= la && la > 0) { out[0] = endA[0] + ax * (s / la); out[1] = endA[1] + ay * (s / la); return out; }
    if (lb > 0) { out[0] = x + bx * ((s - la) / lb); out[1] = y + by * ((s - la) / lb); out[2] = bx / lb; out[3] = by / lb; return out; }
    out[0] = x; out[1] = y;
    return out;
  }

  // ---- camera (world y grows upwards); the canvas's size is read once per layout, not per point
  let viewW = 1, viewH = 1;
  const toScreenX = (x) => (x - cam.cx) * cam.scale + viewW / 2;
  const toScreenY = (y) => (cam.cy - y) * cam.scale + viewH / 2;
  function fit() {
    if (!geo.bounds) return;
    const b = geo.bounds, w = viewW || 1, h = viewH || 1;
    cam.cx = (b.minX + b.maxX) / 2; cam.cy = (b.minY + b.maxY) / 2;
    cam.scale = Math.min(w / Math.max(b.maxX - b.minX, 1), h / Math.max(b.maxY - b.minY, 1)) * 0.92;
    cam.fitted = true;
    dirty = true;
  }
  function zoomAt(sx, sy, factor) {
    const wx = cam.cx + (sx - viewW / 2) / cam.scale;
    const wy = cam.cy - (sy - viewH / 2) / cam.scale;
    cam.scale = Math.min(Math.max(cam.scale * factor, 1e-6), 1e3);
    cam.cx = wx - (sx - viewW / 2) / cam.scale;
    cam.cy = wy + (sy - viewH / 2) / cam.scale;
    dirty = true;
  }

  // ---- drawing
  function resize() {
    viewW = canvas.clientWidth || 1; viewH = canvas.clientHeight || 1;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(viewW * ratio)), h = Math.max(1, Math.round(viewH * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w; canvas.height = h; base.width = w; base.height = h; namesLayer.width = w; namesLayer.height = h; baseKey = '';
    }
    dirty = true;
  }

  // The tracks, redrawn only when the camera changed.
  function drawBase(ratio) {
    const key = [cam.cx, cam.cy, cam.scale, canvas.width, canvas.height, geo.rev, pal.track, namesKey].join();
    if (key === baseKey) return;
    baseKey = key;
    baseImage = null;
    baseCtx.setTransform(ratio, 0, 0, ratio, 0, 0);
    baseCtx.fillStyle = css(pal.background);
    baseCtx.fillRect(0, 0, viewW, viewH);
    if (!geo.xy) return;
    const w = viewW, h = viewH, xy = geo.xy, links = geo.links;
    baseCtx.strokeStyle = css(pal.track);
    baseCtx.lineWidth = cam.scale > 0.05 ? 2 : 1.2;
    baseCtx.beginPath();
    for (let i = 0; i < geo.count; i++) {
      const x1 = toScreenX(xy[2 * i]), y1 = toScreenY(xy[2 * i + 1]);
      for (let k = 0; k < 2; k++) {
        const j = links[2 * i + k];
        if (j === 0xffffffff || j >= geo.count || j < i) continue; // each connection once
        const x2 = toScreenX(xy[2 * j]), y2 = toScreenY(xy[2 * j + 1]);
        if (!Number.isFinite(x1 + y1 + x2 + y2)) continue;
        if ((x1 < -20 && x2 < -20) || (x1 > w + 20 && x2 > w + 20) || (y1 < -20 && y2 < -20) || (y1 > h + 20 && y2 > h + 20)) continue;
        baseCtx.moveTo(x1, y1); baseCtx.lineTo(x2, y2);
      }
    }
    baseCtx.stroke();
    // Station names move only with the camera: placed with the tracks, not with every update.
    namesCtx.setTransform(1, 0, 0, 1, 0, 0);
    namesCtx.clearRect(0, 0, namesLayer.width, namesLayer.height);
    namesCtx.setTransform(ratio, 0, 0, ratio, 0, 0);
    namesShown = placeNames(namesCtx);
  }

  // The live layer's dots go straight into the pixels of a copy of the tracks' layer: thousands
  // of tiny shapes through the canvas cost far more than they show.
  let baseImage = null, frameImage = null, framePixels = null;
  function pixelLayer() {
    if (!baseImage) baseImage = baseCtx.getImageData(0, 0, base.width, base.height);
    if (!frameImage || frameImage.width !== base.width || frameImage.height !== base.height) {
      frameImage = new ImageData(base.width, base.height);
      framePixels = new Uint32Array(frameImage.data.buffer);
    }
    frameImage.data.set(baseImage.data);
    return framePixels;
  }
  // Red, green and blue of "#rrggbb" or Qt's "#aarrggbb".
  const rgbOf = (c) => {
    const hex = c.length === 9 ? c.substr(3, 6) : c.substr(1, 6);
    return [0, 2, 4].map((i) => parseInt(hex.substr(i, 2), 16));
  };
  // A colour as one pixel of the little-endian RGBA canvas.
  const pixelOf = (c) => {
    const [r, g, b] = rgbOf(c);
    return ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;
  };
  // A square of `side` CSS pixels centred on (x, y), in device pixels, clipped to the picture.
  function dot(pixels, x, y, side, colour, ratio) {
    const size = Math.max(1, Math.round(side * ratio)), W = frameImage.width, H = frameImage.height;
    const left = Math.round(x * ratio - size / 2), top = Math.round(y * ratio - size / 2);
    const x0 = Math.max(0, left), x1 = Math.min(W, left + size), y1 = Math.min(H, top + size);
    for (let row = Math.max(0, top); row < y1; row++) pixels.fill(colour, row * W + x0, row * W + x1);
  }

  // Stretches along their tracks: a line, or a dot when shorter than a few pixels. Returns the lines,
  // stroked over the pixels.
  function usageLayer(list, colour, width, pixels, ratio) {
    const lines = new Path2D();
    if (!list || !geo.xy) return lines;
    const a = [0, 0, 0, 0, 0], b = [0, 0, 0, 0, 0];
    const w = viewW, h = viewH, pixel = pixelOf(colour);
    for (let i = 0; i + 2 < list.length; i += 3) {
      const node = list[i];
      if (node < 0 || node >= geo.count) continue;
      let from = list[i + 1] * 100, to = list[i + 2] * 100; // hundredths of the track
      if (from < 0 || to < 0) { from = 0; to = 10000; }
      if (from > to) { const t = from; from = to; to = t; }
      alongTrack(node, from, a); alongTrack(node, to, b);
      const x1 = toScreenX(a[0]), y1 = toScreenY(a[1]), x2 = toScreenX(b[0]), y2 = toScreenY(b[1]);
      if ((x1 < -10 && x2 < -10) || (x1 > w + 10 && x2 > w + 10) || (y1 < -10 && y2 < -10) || (y1 > h + 10 && y2 > h + 10)) continue;
      if (Math.abs(x2 - x1) + Math.abs(y2 - y1) < 3) {
        dot(pixels, (x1 + x2) / 2, (y1 + y2) / 2, width, pixel, ratio);
      } else if (from < a[4] && to > a[4]) {
        // Through the node: the bend of the track is kept.
        lines.moveTo(x1, y1);
        lines.lineTo(toScreenX(geo.xy[2 * node]), toScreenY(geo.xy[2 * node + 1]));
        lines.lineTo(x2, y2);
      } else {
        lines.moveTo(x1, y1); lines.lineTo(x2, y2);
      }
    }
    return lines;
  }

  // ---- station names, as the desktop map places them: the stations with most tracks first, each
  // name whole inside the view beside its station's tracks, never over another name or over a
  // station already looked at; a station without a name of its own is not named.
  const NAME = { font: 13.333, halo: 2, gap: 3, spacingX: 8, spacingY: 3, further: 22, markSide: 4, maxBlocked: 160 };
  // [name, x, y, width, height, text width, tracks, named], most tracks first; a station without a
  // name of its own keeps its place free of the others' names.
  let stations = [];
  let stationsSource = null;
  let namesKey = '';
  let namesShown = 0;
  let namesRoom = null; // what the names placed keep free: their room and their stations' tracks
  let nameFont = '', nameAscent = 0, nameHeight = 0;
  const nameFontOf = () => '600 ' + NAME.font + 'px ' + JSON.stringify(pal.font) + ', "DejaVu Sans", sans-serif';
  function updateStations(ctx) {
    const font = nameFontOf();
    if (state.st === stationsSource && font === nameFont) return;
    stationsSource = state.st; nameFont = font;
    ctx.font = font;
    const m = ctx.measureText('Hg');
    nameAscent = m.fontBoundingBoxAscent || NAME.font * 0.93;
    nameHeight = nameAscent + (m.fontBoundingBoxDescent || NAME.font * 0.24);
    stations = [];
    for (const s of state.st || []) {
      if (!s[0] || ![s[1], s[2], s[3], s[4]].every(Number.isFinite)) continue;
      const named = s[6] !== false;
      stations.push([s[0], s[1], s[2], Math.max(0, s[3]), Math.max(0, s[4]), named ? ctx.measureText(s[0]).width : 0, s[5] || 0, named]);
    }
    stations.sort((a, b) => b[6] - a[6]); // stable: the encoder's order among equals
  }
  // Rectangles [left, top, right, bottom] in buckets of 64 px: a free test looks at a few.
  class Boxes {
    constructor() { this.cells = new Map(); }
    *keys(b) {
      for (let cx = Math.floor(b[0] / 64), x1 = Math.floor(b[2] / 64); cx <= x1; cx++)
        for (let cy = Math.floor(b[1] / 64), y1 = Math.floor(b[3] / 64); cy <= y1; cy++) yield cx * 65536 + cy;
    }
    free(b) {
      for (const k of this.keys(b)) {
        const list = this.cells.get(k);
        if (list) for (const o of list) if (b[0] < o[2] && b[2] > o[0] && b[1] < o[3] && b[3] > o[1]) return false;
      }
      return true;
    }
    add(b) { for (const k of this.keys(b)) { const list = this.cells.get(k); if (list) list.push(b); else this.cells.set(k, [b]); } }
  }
  function placeNames(ctx) {
    namesRoom = null;
    if (!state || !state.st) return 0;
    updateStations(ctx);
    ctx.font = nameFont;
    ctx.textAlign = 'left'; ctx.textBaseline = 'alphabetic';
    ctx.lineJoin = 'round'; ctx.lineWidth = 2 * NAME.halo; ctx.strokeStyle = css(pal.stationHalo); ctx.fillStyle = css(pal.stationName);
    const w = viewW, h = viewH, labelHeight = nameHeight + 2 * NAME.halo, hover = 14;
    const names = new Boxes(), marks = new Boxes(), namedMarks = new Boxes();
    namesRoom = names;
    let shown = 0;
    stats.names = [];
    for (const s of stations) {
      const x = toScreenX(s[1]), y = toScreenY(s[2]);
      const hw = s[3] * cam.scale / 2, hh = s[4] * cam.scale / 2;
      if (!(x + hw + hover > 0 && x - hw - hover < w && y + hh + hover > 0 && y - hh - hover < h)) continue;
      const half = NAME.markSide / 2, mark = [x - half, y - half, x + half, y + half];
      const labelWidth = s[5] + 2 * NAME.halo, left = x - labelWidth / 2, middle = y - labelHeight / 2;
      const above = y - hh - NAME.gap - labelHeight, below = y + hh + NAME.gap;
      // Above, below, right, left of its tracks, then a little further above and below (past a signal).
      const candidates = [[left, above], [left, below], [x + hw + NAME.gap + NAME.spacingX, middle],
        [x - hw - NAME.gap - NAME.spacingX - labelWidth, middle], [left, above - NAME.further], [left, below + NAME.further]];
      let named = false;
      if (s[7] && namedMarks.free(mark)) {
        for (const [cx, cy] of candidates) {
          const box = [cx, cy, cx + labelWidth, cy + labelHeight];
          if (box[0] < 0 || box[1] < 0 || box[2] > w || box[3] > h) continue; // a cut name reads as another
          const room = [box[0] - NAME.spacingX, box[1] - NAME.spacingY, box[2] + NAME.spacingX, box[3] + NAME.spacingY];
          if (!marks.free(box) || !names.free(room)) continue;
          names.add(room);
          stats.names.push([s[0], s[7], box]);
          const tx = Math.round((cx + NAME.halo) * 2) / 2, ty = Math.round((cy + NAME.halo + nameAscent) * 2) / 2;
          ctx.strokeText(s[0], tx, ty); ctx.fillText(s[0], tx, ty);
          named = true; shown++;
          break;
        }
      }
      marks.add(mark);
      if (named) {
        namedMarks.add(mark);
        // Its tracks stay readable: no later name across them.
        names.add(2 * hw <= NAME.maxBlocked && 2 * hh <= NAME.maxBlocked ? [x - hw - 1, y - hh - 1, x + hw + 1, y + hh + 1] : mark);
      }
    }
    return shown;
  }

  // ---- train marks, as the desktop map draws them: a body laid along its track with a pointed
  // nose towards where it runs (square ends when that is not known), outlined in the ground's
  // colour; smaller in a crowd; the selected one larger, ringed, always at full size.
  const MARK = { length: 13, width: 7, selectedLength: 18, selectedWidth: 10, ring: 14, outline: 1.5, ringWidth: 2, steps: 32 };
  function markPath(c, selected, directed, size) {
    const half = (selected ? MARK.selectedLength : MARK.length) / 2 * size;
    const side = (selected ? MARK.selectedWidth : MARK.width) / 2 * size;
    c.beginPath();
    if (!directed) { c.rect(-half, -side, 2 * half, 2 * side); return; }
    const shoulder = half - 2 * side * 0.8; // the last third is the nose
    c.moveTo(-half, -side); c.lineTo(shoulder, -side); c.lineTo(half, 0); c.lineTo(shoulder, side); c.lineTo(-half, side);
    c.closePath();
  }
  function drawBody(c, selected, directed, size) {
    markPath(c, selected, directed, size);
    c.fillStyle = css(selected ? pal.selectedTrain : pal.train); c.fill();
    c.lineWidth = MARK.outline * Math.min(1, size + 0.25); c.lineJoin = 'miter'; c.strokeStyle = css(pal.trainOutline); c.stroke();
  }
  // The others' marks as small images, one per direction step, nose and size: a copy each.
  let stamps = new Map(), stampsKey = '';
  function stampFor(step, directed, eighths, ratio) {
    const key = [pal.train, pal.trainOutline, ratio].join();
    if (key !== stampsKey) { stamps = new Map(); stampsKey = key; }
    const id = (eighths * MARK.steps + step) * 2 + (directed ? 1 : 0);
    let stamp = stamps.get(id);
    if (stamp) return stamp;
    const extent = Math.hypot(MARK.length / 2, MARK.width / 2) + MARK.outline + 1;
    const side = Math.ceil(2 * extent * ratio) | 1; // odd: a centre pixel
    stamp = document.createElement('canvas');
    stamp.width = side; stamp.height = side;
    const c = stamp.getContext('2d');
    c.translate(side / 2, side / 2); c.scale(ratio, ratio); c.rotate(2 * Math.PI * step / MARK.steps);
    drawBody(c, false, directed, eighths / 8);
    stamps.set(id, stamp);
    return stamp;
  }
  // Full size while each shown train has some 24 px square to itself, down to half size in a crowd.
  const markSizeFor = (trains, area) => (trains === 0 || !(area > 0) ? 1 : Math.min(Math.max(Math.sqrt(area / trains) / 24, 0.5), 1));

  // ---- train labels, as the desktop map places them: the selected train's first, then, above a
  // scale, the others' in the table's order where there is room, one per node ("+N" naming the
  // other trains on it), below right of the mark, else above right; clear of the names and their
  // stations' tracks, of each other, of the signals and of every mark's middle. Each whole inside
  // the map (a cut label reads as another train's): left of the mark where the right leaves it.
  const LABEL = { font: 14, minScale: 0.025, halo: 2, middle: MARK.width / 2 + 1, gap: MARK.length / 2 + 2 };
  let labelFont = '', labelAscent = 0, labelDescent = 0, labelWidths = new Map();
  function labelMetrics(c) {
    const font = LABEL.font + 'px ' + JSON.stringify(pal.font) + ', "DejaVu Sans", sans-serif';
    c.font = font;
    if (font === labelFont) return;
    labelFont = font; labelWidths = new Map();
    const m = c.measureText('Hg');
    labelAscent = m.fontBoundingBoxAscent || LABEL.font * 0.93;
    labelDescent = m.fontBoundingBoxDescent || LABEL.font * 0.24;
  }
  function textWidth(c, text) {
    let width = labelWidths.get(text);
    if (width === undefined) {
      if (labelWidths.size > 5000) labelWidths.clear();
      width = c.measureText(text).width;
      labelWidths.set(text, width);
    }
    return width;
  }
  // "TER 880243 · 64 km/h", "… · à l’arrêt", or for a waiting train its reason and how long.
  let waitOf = new Map(), waitSource = null;
  function labelOf(t) {
    if (state.waits !== waitSource) { waitSource = state.waits; waitOf = new Map((state.waits || []).map((e) => [e[0], e])); }
    const wait = waitOf.get(t[0]);
    return t[1] + ' · ' + (wait ? wait[2] + (wait[3] ? ' · ' + wait[3] : '') : t[6]);
  }
  // `followed`: [x, y, train] or null; the others' places in `shown`, their trains in `shownAt`.
  // Returns [id, text, left, baseline, box, selected, forced] for each label placed.
  function placeTrainLabels(c, followed, drawn, signalBoxes, w, h) {
    const placed = [];
    const others = cam.scale > LABEL.minScale && drawn > 0;
    if (!followed && !others) return placed;
    labelMetrics(c);
    const perNode = new Map();
    const count = (node) => perNode.set(node, (perNode.get(node) || 0) + 1);
    if (followed) count(followed[2][3]);
    if (others) for (let k = 0; k < drawn; k++) count(state.trains[shownAt[k]][3]);
    const grid = new Boxes(), labelled = new Set();
    const free = (b) => b[0] >= 0 && b[1] >= 0 && b[2] <= w && b[3] <= h && grid.free(b) && (!namesRoom || namesRoom.free(b));
    // The sides tried in turn, as [right?, below?]; the selected train's label is always shown.
    // Returns whether one of the sides was whole inside the map.
    const label = (t, x, y, offset, sides, selected, again) => {
      if (labelled.has(t[3]) && !again) return true;
      labelled.add(t[3]);
      const more = perNode.get(t[3]) - 1;
      const text = labelOf(t) + (more > 0 ? ' +' + more : '');
      const width = textWidth(c, text);
      let fallback = null;
      for (const [right, below] of sides) {
        const left = right ? x + offset : x - offset - width;
        const baseline = below ? y + offset + labelAscent / 2 : y - offset;
        const box = [left - LABEL.halo, baseline - labelAscent, left + width + LABEL.halo, baseline + labelDescent];
        const entry = [t[0], text, left, baseline, box, selected, false];
        if (free(box)) { grid.add(box); placed.push(entry); return true; }
        if (!fallback && box[0] >= 0 && box[1] >= 0 && box[2] <= w && box[3] <= h) fallback = entry;
      }
      if (selected && fallback) { fallback[6] = true; grid.add(fallback[4]); placed.push(fallback); }
      return fallback !== null;
    };
    if (followed) label(followed[2], followed[0], followed[1], MARK.ring, [[true, true], [true, false], [false, true], [false, false]], true);
    if (!others) return placed;
    const m = LABEL.middle;
    if (followed) grid.add([followed[0] - m, followed[1] - m, followed[0] + m, followed[1] + m]);
    for (let k = 0; k < drawn; k++) grid.add([shown[4 * k] - m, shown[4 * k + 1] - m, shown[4 * k] + m, shown[4 * k + 1] + m]);
    for (const b of signalBoxes) grid.add(b);
    for (let k = 0; k < drawn; k++) {
      const t = state.trains[shownAt[k]], x = shown[4 * k], y = shown[4 * k + 1];
      if (!label(t, x, y, LABEL.gap, [[true, true], [true, false]], false, false))
        label(t, x, y, LABEL.gap, [[false, true], [false, false]], false, true);
    }
    return placed;
  }
  // A colour at another opacity.
  const withAlpha = (c, alpha) => 'rgba(' + rgbOf(c).join(',') + ',' + alpha.toFixed(3) + ')';

  let shown = new Float64Array(0); // x, y, screen angle, direction of each other train drawn
  let shownAt = new Int32Array(0); // and its place in the table
  function render() {
    if (!dirty) return;
    dirty = false;
    const started = performance.now();
    const ratio = window.devicePixelRatio || 1;
    drawBase(ratio);
    const parts = [performance.now()];
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (!(state && geo.xy && state.h.g === geo.rev)) {
      ctx.drawImage(base, 0, 0);
    } else {
      const w = viewW, h = viewH;
      const pixels = pixelLayer();
      parts.push(performance.now());
      // The reservations and the occupations along their tracks.
      const reserved = usageLayer(state.res, pal.reservation, 4, pixels, ratio);
      const occupied = usageLayer(state.occ, pal.occupation, 4, pixels, ratio);
      parts.push(performance.now());
      // The trains in view (and a margin), the selected one apart.
      const p = [0, 0, 0, 0, 0];
      const margin = 20;
      let followed = null;
      if (shown.length < state.trains.length * 4) { shown = new Float64Array(state.trains.length * 4); shownAt = new Int32Array(state.trains.length); }
      let drawn = 0;
      // The train followed here, else the one selected in the window.
      const selectedId = followId !== null ? followId : state.h.selected;
      for (let i = 0; i < state.trains.length; i++) {
        const t = state.trains[i];
        if (t[3] < 0 || t[3] >= geo.count) continue;
        alongTrack(t[3], t[4], p);
        const x = toScreenX(p[0]), y = toScreenY(p[1]);
        if (!(x > -margin && x < w + margin && y > -margin && y < h + margin)) continue;
        // On screen y grows downwards; the nose points where the train runs.
        const sign = t[5] < 0 ? -1 : 1;
        if (t[0] === selectedId) { followed = [x, y, t, sign * p[2], -sign * p[3]]; continue; }
        shownAt[drawn] = i;
        const k = 4 * drawn++;
        shown[k] = x; shown[k + 1] = y; shown[k + 2] = Math.atan2(-sign * p[3], sign * p[2]); shown[k + 3] = t[5];
      }
      stats.drawnTrains = drawn + (followed ? 1 : 0);
      ctx.putImageData(frameImage, 0, 0);
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      // The selected train's path under the usage.
      if (state.path && state.path.length > 1) {
        ctx.strokeStyle = css(pal.path); ctx.lineWidth = 3; ctx.globalAlpha = 0.6; ctx.beginPath();
        state.path.forEach((n, i) => {
          if (n >= geo.count) return;
          const x = toScreenX(geo.xy[2 * n]), y = toScreenY(geo.xy[2 * n + 1]);
          if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
        });
        ctx.stroke(); ctx.globalAlpha = 1;
      }
      ctx.lineWidth = 4; ctx.lineCap = 'round';
      ctx.strokeStyle = css(pal.reservation); ctx.stroke(reserved);
      ctx.strokeStyle = css(pal.occupation); ctx.stroke(occupied);
      // Signals once they can be told apart.
      const signalBoxes = [];
      if (cam.scale > 0.08 && state.sig) {
        ctx.fillStyle = css(pal.signalFace); ctx.strokeStyle = css(pal.signalOutline); ctx.lineWidth = 1;
        for (const s of state.sig) {
          if (s[0] < 0 || s[0] >= geo.count) continue;
          alongTrack(s[0], s[1], p);
          const x = toScreenX(p[0]), y = toScreenY(p[1]);
          if (x < -5 || x > w + 5 || y < -5 || y > h + 5) continue;
          ctx.fillRect(x - 3, y - 3, 6, 6); ctx.strokeRect(x - 3, y - 3, 6, 6);
          signalBoxes.push([x - 3.5, y - 3.5, x + 3.5, y + 3.5]);
        }
      }
      // The names over the live layers, the trains over everything; but in a crowd, where the marks
      // shrink and would still bury the names, the names over the marks.
      const markSize = markSizeFor(drawn + (followed ? 1 : 0), w * h);
      const drawNames = () => { ctx.setTransform(1, 0, 0, 1, 0, 0); ctx.drawImage(namesLayer, 0, 0); ctx.setTransform(ratio, 0, 0, ratio, 0, 0); };
      const namesOver = markSize < 1;
      if (namesShown && !namesOver) drawNames();
      // A map no longer live shows its trains faded, as the desktop does.
      ctx.globalAlpha = state.h.live && !state.h.stale ? 1 : 0.4;
      // The labels over a halo of the ground, under the marks.
      const labels = placeTrainLabels(ctx, followed, drawn, signalBoxes, w, h);
      stats.trainLabels = labels;
      const drawLabels = (list) => {
        ctx.fillStyle = withAlpha(pal.background, 200 / 255);
        for (const l of list) ctx.fillRect(l[4][0], l[4][1], l[4][2] - l[4][0], l[4][3] - l[4][1]);
        ctx.textAlign = 'left'; ctx.textBaseline = 'alphabetic'; ctx.fillStyle = css(pal.trainLabel);
        for (const l of list) ctx.fillText(l[1], l[2], l[3]);
      };
      // The selected train's label wins over the names, as on the desktop where it is placed
      // before them: when no room was left by the names (placed with the camera, not with each
      // update) it goes over everything.
      const forced = labels.filter((l) => l[6]);
      drawLabels(forced.length ? labels.filter((l) => !l[6]) : labels);
      parts.push(performance.now());
      if (followed) {
        // The ring under every mark, so that it hides none.
        const [x, y] = followed;
        ctx.lineWidth = MARK.ringWidth + 2; ctx.strokeStyle = css(pal.trainOutline);
        ctx.beginPath(); ctx.arc(x, y, MARK.ring, 0, 2 * Math.PI); ctx.stroke();
        ctx.lineWidth = MARK.ringWidth; ctx.strokeStyle = css(pal.selectedTrain); ctx.stroke();
      }
      const eighths = Math.min(Math.max(Math.round(markSize * 8), 1), 8);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      for (let k = 4 * (drawn - 1); k >= 0; k -= 4) {
        let step = Math.round(shown[k + 2] / (2 * Math.PI) * MARK.steps) % MARK.steps;
        if (step < 0) step += MARK.steps;
        const stamp = stampFor(step, shown[k + 3] !== 0, eighths, ratio);
        // Whole device pixels: its centre within half a pixel of the train's place.
        const half = stamp.width / 2;
        ctx.drawImage(stamp, Math.round(shown[k] * ratio - half), Math.round(shown[k + 1] * ratio - half));
      }
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      if (followed) {
        const [x, y, t, dx, dy] = followed;
        ctx.save(); ctx.translate(x, y); ctx.rotate(Math.atan2(dy, dx)); drawBody(ctx, true, t[5] !== 0, 1); ctx.restore();
      }
      ctx.globalAlpha = 1;
      if (namesShown && namesOver) drawNames();
      if (forced.length) { ctx.globalAlpha = state.h.live && !state.h.stale ? 1 : 0.4; drawLabels(forced); ctx.globalAlpha = 1; }
      stats.namesOverMarks = namesShown > 0 && namesOver;
      parts.push(performance.now());
      if (!stats.firstPictureAt) stats.firstPictureAt = performance.now();
    }
    stats.renderMs.push(performance.now() - started);
    // Where the time goes: the tracks' layer, its copy, the usage, the strokes, names and labels, the
    // marks (for the benchmark).
    stats.parts.push(parts.map((t, i) => (i === 0 ? t - started : t - parts[i - 1])));
    if (stats.parts.length > 2000) stats.parts.splice(0, 1000);
    if (stats.renderMs.length > 2000) stats.renderMs.splice(0, 1000);
  }

  // ---- the state
  function apply(msg) {
    if (msg.t === 'alive') return;
    // A status without a network (the game closed or froze): the last picture stays, frozen, with
    // what is no longer current put aside as the desktop map does.
    if ((msg.t === 'full' || msg.t === 'delta') && !msg.h.live && msg.h.nodes === 0 && state && state.h.nodes > 0) {
      if (msg.t === 'delta' && msg.seq !== state.seq + 1) { reconnect(); return; }
      state.seq = msg.seq;
      state.h = Object.assign({}, state.h, { status: msg.h.status, live: false, stale: true });
      state.occ = null; state.res = null; state.path = [];
      dirty = true;
      return;
    }
    if (msg.t === 'full') {
      state = msg; stats.fulls++; namesKey = String(msg.seq);
      if (msg.pal) { pal = msg.pal; document.body.style.background = css(pal.background); baseKey = ''; }
    } else if (msg.t === 'delta') {
      if (!state || msg.seq !== state.seq + 1) { reconnect(); return; } // a gap: start again from a whole state
      stats.deltas++;
      state.seq = msg.seq; state.h = msg.h;
      if (msg.trains) state.trains = msg.trains;
      if (msg.tm) {
        for (let i = 0; i < msg.tm.length;) {
          const k = msg.tm[i];
          if (k < 0) { state.trains[-k - 1] = msg.tm[i + 1]; i += 2; }
          else { const t = state.trains[k]; if (t) { t[3] = msg.tm[i + 1]; t[4] = msg.tm[i + 2]; t[5] = msg.tm[i + 3]; } i += 4; }
        }
      }
      if (msg.ts) for (let i = 0; i + 1 < msg.ts.length; i += 2) { const t = state.trains[msg.ts[i]]; if (t) t[6] = msg.ts[i + 1]; }
      for (const key of ['occ', 'res', 'path', 'sig', 'st', 'waits', 'alerts']) if (key in msg) state[key] = msg[key];
      if (msg.st) namesKey = String(msg.seq);
      if (msg.om && state.occ) for (let i = 0; i + 2 < msg.om.length; i += 3) { const k = 3 * msg.om[i]; state.occ[k + 1] = msg.om[i + 1]; state.occ[k + 2] = msg.om[i + 2]; }
      if (msg.sm) for (let i = 0; i + 2 < msg.sm.length; i += 3) { const s = state.sig[msg.sm[i]]; if (s) { s[4] = msg.sm[i + 1]; s[5] = msg.sm[i + 2]; } }
    }
    if (state.h.live && !state.h.stale) lastLiveAt = Date.now();
    if (geo.rev !== state.h.g) loadGeometry(state.h.g).catch(showProblem);
    if (followId) follow();
    dirty = true;
    updateLists();
  }

  function showProblem(e) { $('status').textContent = String(e && e.message || e); }

  // ---- the stream
  let socket = null, chain = Promise.resolve(), retry = null;
  function connect() {
    clearTimeout(retry);
    const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + withToken('/ws'));
    ws.binaryType = 'arraybuffer';
    socket = ws;
    ws.onmessage = (event) => {
      if (ws !== socket) return;
      const data = new Uint8Array(event.data);
      lastMessageAt = performance.now();
      stats.messages++; stats.bytes.push(data.length);
      if (stats.bytes.length > 4000) stats.bytes.splice(0, 2000);
      const receivedAt = Date.now();
      chain = chain.then(async () => {
        let text;
        if (data[0] === 1) {
          const stream = new Blob([data.subarray(1)]).stream().pipeThrough(new DecompressionStream('deflate'));
          text = await new Response(stream).text();
        } else {
          text = new TextDecoder().decode(data.subarray(1));
        }
        if (ws !== socket) return;
        const msg = JSON.parse(text);
        apply(msg);
        if (msg.acc) { stats.receivedAt.push([msg.acc, receivedAt, Date.now()]); if (stats.receivedAt.length > 2000) stats.receivedAt.splice(0, 1000); }
      }).catch(showProblem);
    };
    ws.onclose = () => { if (ws === socket) { socket = null; retry = setTimeout(connect, 1000); } };
    ws.onerror = () => ws.close();
  }
  function reconnect() {
    stats.reconnects++;
    if (socket) { const old = socket; socket = null; old.close(); }
    state = state ? Object.assign(state, { seq: -1 }) : null;
    retry = setTimeout(connect, 200);
  }
  window.tarvoWeb.reconnect = reconnect;

  // Silence means the TCO or the link is gone: said, and the stream opened again.
  setInterval(() => {
    const silent = lastMessageAt && performance.now() - lastMessageAt > 4000;
    if (silent && socket) reconnect();
    const frozen = !state || silent || !state.h.live || state.h.stale;
    const banner = $('stale');
    if (frozen && state) {
      banner.hidden = false;
      banner.textContent = 'Données figées depuis ' + Math.max(0, Math.round((Date.now() - lastLiveAt) / 1000)) + ' s';
    } else {
      banner.hidden = true;
    }
    $('status').textContent = state ? state.h.status + (state.h.updated ? ' · ' + state.h.updated : '') : (socket ? 'Connexion…' : 'Déconnecté');
  }, 250);

  // ---- lists, find and follow
  const trainName = (t) => t[1] || t[0];
  function follow() {
    const t = state && state.trains.find((e) => e[0] === followId);
    if (!t || t[3] < 0 || !geo.xy || t[3] >= geo.count) return;
    const p = alongTrack(t[3], t[4], [0, 0]);
    cam.cx = p[0]; cam.cy = p[1];
    $('follow').hidden = false;
    $('followText').textContent = 'Suivi : ' + trainName(t) + ' · ' + t[6];
  }
  function startFollow(id) {
    followId = id;
    if (cam.scale < 0.05) cam.scale = 0.2;
    follow(); dirty = true;
  }
  $('unfollow').onclick = () => { followId = null; $('follow').hidden = true; dirty = true; };
  function fill(list, items, make) {
    list.replaceChildren(...items.map((item) => { const li = document.createElement('li'); make(li, item); return li; }));
  }
  let listsShownAt = 0;
  function updateLists() {
    if ($('side').hidden || performance.now() - listsShownAt < 1000) return;
    listsShownAt = performance.now();
    $('trainCount').textContent = '(' + state.trains.length + ')';
    $('waitCount').textContent = '(' + (state.waits ? state.waits.length : 0) + ')';
    fill($('waits'), (state.waits || []).slice(0, 200), (li, w) => {
      li.innerHTML = ''; li.append(w[1]); const sub = document.createElement('span'); sub.className = 'sub';
      sub.textContent = w[2] + (w[3] ? ' · ' + w[3] : ''); li.append(sub); li.onclick = () => startFollow(w[0]);
    });
    fill($('trains'), state.trains.slice(0, 300), (li, t) => {
      li.append(trainName(t)); const sub = document.createElement('span'); sub.className = 'sub';
      sub.textContent = (t[2] ? t[2] + ' · ' : '') + t[6]; li.append(sub); li.onclick = () => startFollow(t[0]);
    });
  }
  $('listToggle').onclick = () => { $('side').hidden = !$('side').hidden; listsShownAt = 0; if (state) updateLists(); };
  $('fit').onclick = () => { followId = null; $('follow').hidden = true; fit(); };
  const fold = (s) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  $('find').oninput = () => {
    const q = fold($('find').value.trim());
    const found = $('found');
    if (!q || !state) { found.hidden = true; return; }
    const hits = [];
    for (const s of state.st || []) if (fold(s[0]).includes(q)) hits.push(['Gare', s[0], () => { cam.cx = s[1]; cam.cy = s[2]; cam.scale = Math.max(cam.scale, 0.3); followId = null; dirty = true; }]);
    for (const t of state.trains) if (fold(trainName(t)).includes(q) || fold(t[2]).includes(q)) hits.push(['Train', trainName(t), () => startFollow(t[0])]);
    fill(found, hits.slice(0, 30), (li, h) => { li.textContent = h[0] + ' · ' + h[1]; li.onclick = () => { h[2](); found.hidden = true; $('find').blur(); }; });
    found.hidden = hits.length === 0;
  };

  // ---- pointer: pan with one finger or the mouse, pinch with two, wheel to zoom
  const pointers = new Map();
  let pinch = null;
  canvas.addEventListener('pointerdown', (e) => { canvas.setPointerCapture(e.pointerId); pointers.set(e.pointerId, [e.offsetX, e.offsetY]); pinch = null; });
  canvas.addEventListener('pointermove', (e) => {
    const was = pointers.get(e.pointerId);
    if (!was) return;
    const now = [e.offsetX, e.offsetY];
    if (pointers.size === 1) {
      cam.cx -= (now[0] - was[0]) / cam.scale; cam.cy += (now[1] - was[1]) / cam.scale;
      followId = null; $('follow').hidden = true;
    } else if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      const distance = Math.hypot(a[0] - b[0], a[1] - b[1]);
      if (pinch) zoomAt((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, distance / pinch);
      pinch = distance;
    }
    pointers.set(e.pointerId, now);
    dirty = true;
  });
  const release = (e) => { pointers.delete(e.pointerId); pinch = null; };
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
  canvas.addEventListener('wheel', (e) => { e.preventDefault(); zoomAt(e.offsetX, e.offsetY, Math.exp(-e.deltaY * 0.0015)); }, { passive: false });

  window.addEventListener('resize', resize);
  const frame = () => { render(); requestAnimationFrame(frame); };
  resize();
  connect();
  requestAnimationFrame(frame);
})();

// The main-video watcher: one copy runs in an isolated world of every frame, from the creation of
// its document, and tells the program which of the frame's videos it offers as the page's main
// video, what that video does and how much of it the viewer sees.
//
// What it trusts: only events the engine itself made (`event.isTrusted`), and this isolated world,
// which page script can neither read nor change (its globals, listeners, timers, console and DOM
// wrappers are its own). The report secret below is filled in when the program installs the
// script; it exists only in this world's source, so page script can neither read the console
// reports that carry it nor forge them.
//
// What it never does: post a secret to any window (its own secret reaches the program only over
// the console; what it posts may be read by page script, which can add its listeners to a frame's
// window before the frame's document and its watcher exist); act on a command whose MAC it cannot
// verify with its own secret, or whose sequence number it has seen; forward a command to a window
// whose watcher has not said hello; act on a request from a child it did not address ("cover my
// viewport" only from the window the fill command was forwarded to).
//
// Reports (console.info, after the report secret): "document ID SECRET" (the top frame's new
// document), "frame ID SECRET" (any other frame), "child PARENT CHILD" (a child frame whose watcher
// said hello), "box PARENT CHILD LEFT TOP RIGHT BOTTOM" (that child's box, as measured here),
// "video ID VIDEO ACTIVITY AREA" (the frame's offer; "- none 0" for none).
//
// Commands come from the program into the top frame's world as a route of frame ids from the top
// down to the frame they are for, a sequence number, a body ("play V", "pause V", "toggle V",
// "fill V", "unfill", "box L T R B") and one HMAC-SHA-256 per hop, each made with that hop's secret.
// A hop verifies its own MAC and hands the command to the child window that said hello with the
// next id. To fill the view the target fixes its video over its viewport and asks its parent to do
// the same with its frame element, and so on up; each hop puts back what it changed on the next
// fill or unfill.
//
// A video's area is what the viewer can see of it: its box clipped by the frame's box (the part
// of the frame's viewport that is on screen, which the parent's watcher measures and the program
// passes on);
// invisible media (opacity 0 on it or an ancestor, visibility hidden, no box) have none. The video
// that fills the view keeps the area it had in the page's own layout.
(function () {
  "use strict";
  const reportNonce = "@REPORT_NONCE@";
  const windowMs = Number("@STALL_WINDOW_MS@");
  const tag = "tivoraMainVideo";
  const isTop = window === window.top;

  // SHA-256 and HMAC, synchronous: crypto.subtle is missing on plain-http pages.
  const roundConstants = new Uint32Array([
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
    0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
    0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
    0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2]);
  const rotate = (x, n) => (x >>> n) | (x << (32 - n));
  function sha256(bytes) {
    const padded = new Uint8Array(((bytes.length + 72) >> 6) << 6);
    padded.set(bytes);
    padded[bytes.length] = 0x80;
    const data = new DataView(padded.buffer);
    data.setUint32(padded.length - 8, Math.floor(bytes.length / 0x20000000));
    data.setUint32(padded.length - 4, (bytes.length * 8) >>> 0);
    const hash = new Uint32Array([
      0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]);
    const w = new Uint32Array(64);
    for (let offset = 0; offset < padded.length; offset += 64) {
      for (let i = 0; i < 16; ++i) w[i] = data.getUint32(offset + 4 * i);
      for (let i = 16; i < 64; ++i) {
        const s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >>> 3);
        const s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >>> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
      }
      let [a, b, c, d, e, f, g, h] = hash;
      for (let i = 0; i < 64; ++i) {
        const t1 = (h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) +
          roundConstants[i] + w[i]) | 0;
        const t2 = ((rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) | 0;
        h = g;
        g = f;
        f = e;
        e = (d + t1) | 0;
        d = c;
        c = b;
        b = a;
        a = (t1 + t2) | 0;
      }
      [a, b, c, d, e, f, g, h].forEach((value, i) => { hash[i] += value; });
    }
    const digest = new Uint8Array(32);
    const out = new DataView(digest.buffer);
    hash.forEach((value, i) => out.setUint32(4 * i, value));
    return digest;
  }
  const hex = (bytes) => Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  function hmac(key, text) {
    const message = new TextEncoder().encode(text);
    const inner = new Uint8Array(64 + message.length), outer = new Uint8Array(64 + 32);
    for (let i = 0; i < 64; ++i) {
      inner[i] = (key[i] || 0) ^ 0x36;
      outer[i] = (key[i] || 0) ^ 0x5c;
    }
    inner.set(message, 64);
    outer.set(sha256(inner), 64);
    return hex(sha256(outer));
  }

  const randomBytes = (count) => crypto.getRandomValues(new Uint8Array(count));
  const say = (text) => console.info(reportNonce + " " + text);
  let frameId = "", key = null, lastSequence = 0;
  function announce() {
    frameId = hex(randomBytes(12));
    key = randomBytes(32);
    lastSequence = 0;
    say((isTop ? "document " : "frame ") + frameId + " " + hex(key));
  }
  const post = (target, message) => target.postMessage(message, "*");

  // The frame's box: the part of its viewport the viewer can see, in its own viewport's
  // coordinates. The top frame's is its viewport; a child's comes from its parent's watcher through
  // the program.
  let box = isTop ? null : [0, 0, 0, 0];
  const ownBox = () => (isTop ? [0, 0, innerWidth, innerHeight] : box);
  function invisible(element) {
    const style = getComputedStyle(element);
    if (style.visibility !== "visible") return true;
    for (let e = element; e; e = e.parentElement) {
      if (Number(getComputedStyle(e).opacity) === 0) return true;
    }
    return false;
  }

  // Child frames whose watcher said hello: window -> { id, sent }.
  const children = new Map();
  let hellos = 0;
  let boxTimer = 0, boxPending = false;
  function frameElementOf(child) {
    for (const frame of document.querySelectorAll("iframe, frame")) {
      if (frame.contentWindow === child) return frame;
    }
    return null;
  }
  function boxOfChild(frame) {
    const [left, top, right, bottom] = ownBox();
    if (!frame || invisible(frame)) return [0, 0, 0, 0];
    const r = frame.getBoundingClientRect(), style = getComputedStyle(frame);
    const x = r.left + frame.clientLeft + parseFloat(style.paddingLeft || "0");
    const y = r.top + frame.clientTop + parseFloat(style.paddingTop || "0");
    const width = frame.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
    const height = frame.clientHeight - parseFloat(style.paddingTop || "0") - parseFloat(style.paddingBottom || "0");
    const l = Math.max(left, x), t = Math.max(top, y);
    const rr = Math.min(right, x + width), b = Math.min(bottom, y + height);
    if (rr <= l || b <= t) return [0, 0, 0, 0];
    return [l - x, t - y, rr - x, b - y].map(Math.round);
  }
  function measureChildren(force) {
    boxPending = false;
    for (const [child, record] of children) {
      const childBox = boxOfChild(frameElementOf(child));
      const text = childBox.join(",");
      if (!force && text === record.sent) continue;
      record.sent = text;
      say("box " + frameId + " " + record.id + " " + childBox.join(" "));
    }
  }
  function measureSoon() {
    if (!boxPending && children.size) {
      boxPending = true;
      setTimeout(measureChildren, 0);
    }
  }

  // The media.
  const ids = new WeakMap(), elements = new Map(), seen = new WeakMap(), styled = new Map();
  let nextId = 1, interval = 0, pending = false, offered = null, reported = "", reportedArea = 0;
  let filled = null, filledArea = 0, addressed = null;

  function idOf(media) {
    let id = ids.get(media);
    if (!id) {
      id = String(nextId++);
      ids.set(media, id);
      elements.set(id, new WeakRef(media));
    }
    return id;
  }
  function elementOf(id) {
    const ref = elements.get(id);
    return ref ? ref.deref() : undefined;
  }
  function areaOf(media) {
    if (media === filled) return filledArea;
    const visible = ownBox();
    if (media.localName !== "video" || !visible || invisible(media)) return 0;
    const r = media.getBoundingClientRect();
    const w = Math.min(r.right, visible[2], innerWidth) - Math.max(r.left, visible[0], 0);
    const h = Math.min(r.bottom, visible[3], innerHeight) - Math.max(r.top, visible[1], 0);
    return w > 0 && h > 0 ? Math.round(w * h) : 0;
  }

  function check() {
    pending = false;
    const now = performance.now();
    let best = null, bestArea = -1, bestStalled = false, kept = null;
    for (const media of document.querySelectorAll("video, audio")) {
      const t = media.currentTime;
      let state = seen.get(media);
      if (!state) {
        state = { t: t, at: now, played: false };
        seen.set(media, state);
      }
      if (media.paused || media.ended || t !== state.t) {
        if (!media.paused && t !== state.t) state.played = true;
        state.t = t;
        state.at = now;
      }
      if (!state.played) continue;
      if (media.paused || media.ended) {
        if (media === offered) kept = media;
        continue;
      }
      const area = areaOf(media);
      if (area > bestArea || (area === bestArea && media === offered)) {
        best = media;
        bestArea = area;
        bestStalled = now - state.at >= windowMs;
      }
    }
    // The paused one offered last stays offered until a larger one plays, as the program keeps it.
    const keptArea = kept ? areaOf(kept) : 0;
    if (best && kept && bestArea <= keptArea) best = null;
    offered = best || kept;
    const activity = best ? (bestStalled ? "stalled" : "playing") : kept ? "paused" : "none";
    const area = best ? bestArea : keptArea;
    const text = offered ? idOf(offered) + " " + activity : "- none";
    if (text !== reported || Math.abs(area - reportedArea) * 8 > Math.max(reportedArea, 1) ||
        (area === 0) !== (reportedArea === 0)) {
      reported = text;
      reportedArea = area;
      say("video " + frameId + " " + text + " " + area);
    }
  }
  function soon() {
    if (!interval) interval = setInterval(check, 1000);
    if (!pending) {
      pending = true;
      setTimeout(check, 0);
    }
  }
  const trusted = (listener) => (event) => {
    if (event.isTrusted) listener(event);
  };
  for (const type of ["play", "playing", "pause", "ended", "emptied", "loadeddata", "resize"])
    addEventListener(type, trusted(soon), true);
  addEventListener("timeupdate", trusted(() => { if (!interval) soon(); }), true);
  addEventListener("scroll", trusted(measureSoon), true);
  addEventListener("resize", trusted(measureSoon), true);
  addEventListener("pagehide", trusted((event) => {
    if (reported && reported !== "- none") say("video " + frameId + " - none 0");
    reported = "- none";
    reportedArea = 0;
    if (!isTop && !event.persisted) post(parent, { [tag]: "bye" });
  }), true);
  addEventListener("pageshow", trusted((event) => {
    if (!event.persisted) return;
    // Back from the page cache: the top frame starts a new document for the program; every frame
    // tells its place in the tree again.
    if (isTop) announce();
    else say("frame " + frameId + " " + hex(key));
    for (const [, record] of children) say("child " + frameId + " " + record.id);
    if (!isTop) post(parent, { [tag]: "hello", id: frameId });
    reported = "";
    soon();
  }), true);

  // Filling the view.
  function cover(element, properties) {
    if (!styled.has(element)) styled.set(element, element.getAttribute("style"));
    for (const [name, value] of properties) element.style.setProperty(name, value, "important");
  }
  const fixedOverView = [["position", "fixed"], ["left", "0"], ["top", "0"], ["right", "auto"], ["bottom", "auto"],
    ["width", "100%"], ["height", "100%"], ["min-width", "0"], ["min-height", "0"], ["max-width", "none"],
    ["max-height", "none"], ["margin", "0"], ["padding", "0"], ["border", "0"], ["transform", "none"],
    ["z-index", "2147483647"], ["visibility", "visible"], ["opacity", "1"], ["display", "block"],
    ["background", "#000"]];
  function coverView(element, isMedia) {
    if (isMedia) {
      filled = null;
      filledArea = areaOf(element);
      filled = element;
    }
    cover(element, isMedia ? fixedOverView.concat([["object-fit", "contain"]]) : fixedOverView);
    if (document.documentElement) cover(document.documentElement, [["overflow", "hidden"], ["background", "#000"]]);
    if (!isTop) post(parent, { [tag]: "cover" });
    measureSoon();
  }
  function restore() {
    filled = null;
    addressed = null;
    for (const [element, style] of styled) {
      if (style === null) element.removeAttribute("style");
      else element.setAttribute("style", style);
    }
    styled.clear();
    measureSoon();
  }

  // A command from the program (through the top frame) or from this frame's parent watcher.
  function receive(command) {
    const { sequence, route, body, macs } = command;
    if (!Number.isSafeInteger(sequence) || !Array.isArray(route) || !Array.isArray(macs) || typeof body !== "string")
      return;
    const hop = route.indexOf(frameId);
    if (hop < 0 || sequence <= lastSequence || macs[hop] !== hmac(key, sequence + " " + route.join("/") + " " + body))
      return;
    lastSequence = sequence;
    const [verb, video, ...numbers] = body.split(" ");
    const last = hop === route.length - 1;
    if (verb === "fill" || verb === "unfill") restore();
    if (!last) {
      for (const [child, record] of children) {
        if (record.id !== route[hop + 1]) continue;
        if (verb === "fill") addressed = child;
        post(child, { [tag]: "command", sequence, route, body, macs });
      }
      return;
    }
    if (verb === "box") {
      box = [video, ...numbers].map(Number);
      measureSoon();
      if (interval) soon();
      return;
    }
    const media = video === undefined ? undefined : elementOf(video);
    if (!media) return;
    if (verb === "fill") {
      coverView(media, true);
    } else if (verb === "play" || (verb === "toggle" && media.paused)) {
      const started = media.play();
      if (started) started.catch(() => {});
    } else if (verb === "pause" || verb === "toggle") {
      media.pause();
    }
  }

  addEventListener("message", (event) => {
    const message = event.data;
    if (!event.isTrusted || !message || typeof message !== "object" || !(tag in message)) return;
    // The watchers' traffic is never the page's.
    event.stopImmediatePropagation();
    const source = event.source;
    const kind = message[tag];
    if (kind === "hello" && source && source !== window && typeof message.id === "string" &&
        /^[0-9a-f]{1,64}$/.test(message.id) && frameElementOf(source)) {
      // Page script can post a hello too: each child window is reported once per id, and only so
      // many times in all, so that no page can flood the program with made-up frames.
      const known = children.get(source);
      if ((known && known.id === message.id) || hellos >= 128) return;
      ++hellos;
      children.set(source, { id: message.id, sent: "" });
      say("child " + frameId + " " + message.id);
      measureChildren(true);
      if (!boxTimer) boxTimer = setInterval(measureChildren, 500);
    } else if (kind === "bye" && source) {
      children.delete(source);
    } else if (kind === "command" && !isTop && source === parent) {
      receive(message);
    } else if (kind === "cover" && addressed && source === addressed) {
      const frame = frameElementOf(source);
      if (frame) coverView(frame, false);
    }
  }, true);

  announce();
  if (isTop) {
    Object.defineProperty(globalThis, "tivoraMainVideo", { value: receive });
  } else {
    post(parent, { [tag]: "hello", id: frameId });
  }
})();

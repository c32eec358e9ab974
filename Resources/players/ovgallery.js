/* The gallery player: thumbnails and slides of the pictures listed in imagelist.xml beside
 * this script, in the box with the id "ovgallery" (the whole window without one). Its look
 * comes from the query of its own URL: slide, autoplay, marginh, marginv, cellwidth,
 * cellheight, cellspace, bgcolor, forecolor, bordercolor (as 0xRRGGBB) and slideduration.
 * Names from the list reach URLs one encoded path segment at a time and the page as text
 * only; a link is made only for an http or https address. The list comes from imagelist.js
 * when the page loaded it: a page opened from a folder may run scripts beside it but not
 * read its files. */
(function () {
  "use strict";

  var script = document.currentScript;
  var scriptURL = new URL(script ? script.src : "ovgallery.js", document.baseURI);
  var query = scriptURL.searchParams;

  function number(name, fallback, low, high) {
    var text = query.get(name);
    if (text === null || !/^-?[0-9]+(\.[0-9]+)?$/.test(text)) return fallback;
    return Math.min(high, Math.max(low, Number(text)));
  }
  function colour(name, fallback) {
    var text = query.get(name);
    return text !== null && /^0x[0-9a-fA-F]{6}$/.test(text) ? "#" + text.slice(2) : fallback;
  }

  var look = {
    cellWidth: Math.round(number("cellwidth", 108, 8, 4096)),
    cellHeight: Math.round(number("cellheight", 108, 8, 4096)),
    cellSpace: Math.round(number("cellspace", 12, 0, 1024)),
    marginH: Math.round(number("marginh", 10, 0, 2048)),
    marginV: Math.round(number("marginv", 10, 0, 2048)),
    background: colour("bgcolor", "#ffffff"),
    foreground: colour("forecolor", "#666666"),
    border: colour("bordercolor", "#cccccc"),
    duration: number("slideduration", 3.5, 0.2, 3600),
    startWithSlide: query.get("slide") === "1",
    autoplay: query.get("autoplay") === "1"
  };
  var barHeight = 36;

  function element(tag, style, parent) {
    var made = document.createElement(tag);
    if (style) made.style.cssText = style;
    if (parent) parent.appendChild(made);
    return made;
  }
  function encodedPath(path) {
    return path.split("/").map(encodeURIComponent).join("/");
  }
  function resolved(path) {
    return new URL(encodedPath(path), scriptURL).href;
  }
  function webLink(text) {
    try {
      var url = new URL(text);
      return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
    } catch (e) {
      return null;
    }
  }

  var stage = document.getElementById("ovgallery");
  if (!stage) {
    stage = element("div", "position:fixed;left:0;top:0;right:0;bottom:0;", document.body);
    stage.id = "ovgallery";
  }
  stage.style.position = "relative";
  stage.style.overflow = "hidden";
  stage.style.background = look.background;
  stage.style.color = look.foreground;
  stage.style.fontFamily = "sans-serif";
  stage.style.fontSize = "13px";

  var grid = element("div", "position:absolute;left:0;top:0;right:0;bottom:0;overflow-y:auto;" +
    "overflow-x:hidden;", stage);
  var slideView = element("div", "position:absolute;left:0;top:0;right:0;bottom:0;display:none;" +
    "background:" + look.background + ";", stage);
  var picture = element("div", "position:absolute;left:0;top:0;right:0;bottom:" + barHeight +
    "px;display:flex;align-items:center;justify-content:center;overflow:hidden;", slideView);
  var bar = element("div", "position:absolute;left:0;right:0;bottom:0;height:" + barHeight +
    "px;display:flex;align-items:center;gap:8px;padding:0 8px;box-sizing:border-box;", slideView);

  function button(label, title, action) {
    var made = element("button", "background:none;border:1px solid " + look.border + ";color:" +
      look.foreground + ";font-size:14px;min-width:30px;height:26px;cursor:pointer;", bar);
    made.type = "button";
    made.textContent = label;
    made.title = title;
    made.addEventListener("click", action);
    return made;
  }
  var items = [];
  var current = -1;
  var timer = null;
  var playing = false;
  var panoramaTimer = null;

  button("\u25a6", "Thumbnails", function () { showGrid(); });
  button("\u2039", "Previous", function () { step(-1); });
  var playButton = button("\u25b6", "Play", function () { setPlaying(!playing); });
  button("\u203a", "Next", function () { step(1); });
  var info = element("span", "flex:1;overflow:hidden;white-space:nowrap;text-overflow:ellipsis;", bar);
  var link = element("span", "max-width:40%;overflow:hidden;white-space:nowrap;" +
    "text-overflow:ellipsis;", bar);
  var counter = element("span", "", bar);

  function textOf(node, name) {
    var found = node.getElementsByTagName(name)[0];
    return found ? found.textContent : "";
  }

  // Thumbnails ------------------------------------------------------------------------------
  var cells = [];
  var observer = "IntersectionObserver" in window ? new IntersectionObserver(function (entries) {
    entries.forEach(function (entry) {
      if (entry.isIntersecting) load(entry.target);
    });
  }, { root: grid, rootMargin: "200px 0px" }) : null;

  function load(cell) {
    var image = cell.firstChild;
    if (!image.getAttribute("src")) image.src = resolved(items[cell.index].size1);
    if (observer) observer.unobserve(cell);
  }

  function columns() {
    var width = grid.clientWidth - 2 * look.marginH + look.cellSpace;
    return Math.max(1, Math.floor(width / (look.cellWidth + look.cellSpace)));
  }

  function layout() {
    var count = columns();
    cells.forEach(function (cell, index) {
      cell.style.left = look.marginH + (index % count) * (look.cellWidth + look.cellSpace) + "px";
      cell.style.top = look.marginV + Math.floor(index / count) * (look.cellHeight + look.cellSpace) +
        "px";
    });
    var rows = Math.ceil(items.length / count);
    spacer.style.top = look.marginV + rows * (look.cellHeight + look.cellSpace) - look.cellSpace +
      look.marginV - 1 + "px";
  }
  var spacer = element("div", "position:absolute;left:0;width:1px;height:1px;", grid);

  function makeCell(index) {
    var cell = element("div", "position:absolute;width:" + look.cellWidth + "px;height:" +
      look.cellHeight + "px;display:flex;align-items:center;justify-content:center;" +
      "cursor:pointer;", grid);
    cell.index = index;
    var image = element("img", "display:block;box-sizing:border-box;max-width:100%;" +
      "max-height:100%;border:1px solid " + look.border + ";", cell);
    image.alt = "";
    image.setAttribute("elementtiming", "ovgallery-thumbnail");
    cell.addEventListener("click", function () { showSlide(index); });
    cells.push(cell);
    return cell;
  }

  // The first screen's thumbnails are asked for at once and alone; the other cells are made
  // and watched once those have arrived, so they never compete with them.
  function buildGrid() {
    var rows = Math.max(1, Math.ceil((grid.clientHeight - look.marginV) /
      (look.cellHeight + look.cellSpace)));
    var first = Math.min(items.length, columns() * rows);
    var waiting = first;
    var restMade = false;
    function makeRest() {
      if (restMade) return;
      restMade = true;
      for (var index = first; index < items.length; ++index) makeCell(index);
      layout();
      cells.slice(first).forEach(function (cell) {
        if (observer) observer.observe(cell);
        else load(cell);
      });
    }
    function arrived() {
      if (--waiting === 0) setTimeout(makeRest, 0);
    }
    for (var index = 0; index < first; ++index) {
      var image = makeCell(index).firstChild;
      image.fetchPriority = "high";
      image.addEventListener("load", arrived);
      image.addEventListener("error", arrived);
    }
    layout();
    cells.forEach(load);
    if (!first) makeRest();
    setTimeout(makeRest, 2000);
  }

  // Slides ----------------------------------------------------------------------------------
  function clearTimer() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (panoramaTimer !== null) clearInterval(panoramaTimer);
    panoramaTimer = null;
  }

  function schedule() {
    clearTimer();
    if (!playing) return;
    var item = items[current];
    if (item && item.video) return; // a clip moves on when it ends
    timer = setTimeout(function () { step(1); }, look.duration * 1000);
  }

  function setPlaying(on) {
    playing = on;
    playButton.textContent = on ? "\u275a\u275a" : "\u25b6";
    playButton.title = on ? "Pause" : "Play";
    if (slideView.style.display !== "none") schedule();
  }

  function showPanorama(item) {
    var strip = element("div", "width:100%;height:100%;overflow-x:auto;overflow-y:hidden;" +
      "white-space:nowrap;", picture);
    var image = element("img", "height:100%;display:inline-block;", strip);
    image.alt = "";
    image.src = resolved(item.panorama);
    var stopped = false;
    strip.addEventListener("pointerdown", function () { stopped = true; });
    strip.addEventListener("wheel", function () { stopped = true; });
    panoramaTimer = setInterval(function () {
      if (stopped || strip.scrollLeft + strip.clientWidth >= strip.scrollWidth) return;
      strip.scrollLeft += 2;
    }, 30);
  }

  function showSlide(index) {
    if (!items.length) return;
    current = (index + items.length) % items.length;
    clearTimer();
    var item = items[current];
    picture.textContent = "";
    if (item.video) {
      var video = element("video", "max-width:100%;max-height:100%;", picture);
      video.controls = true;
      video.preload = "metadata";
      video.poster = resolved(item.size2);
      video.src = resolved(item.video);
      video.addEventListener("ended", function () { if (playing) step(1); });
      if (playing) video.play().catch(function () { schedule(); });
    } else if (item.panorama) {
      showPanorama(item);
    } else {
      var image = element("img", "max-width:100%;max-height:100%;object-fit:contain;", picture);
      image.alt = "";
      image.src = resolved(item.size2);
    }
    info.textContent = item.info;
    link.textContent = "";
    var address = webLink(item.url);
    if (address) {
      var anchor = element("a", "color:" + look.foreground + ";", link);
      anchor.href = address;
      anchor.target = "_blank";
      anchor.rel = "noopener noreferrer";
      anchor.textContent = item.url;
    } else {
      link.textContent = item.url;
    }
    counter.textContent = current + 1 + " / " + items.length;
    grid.style.display = "none";
    slideView.style.display = "block";
    var next = items[(current + 1) % items.length];
    if (next && !next.video) new Image().src = resolved(next.size2);
    schedule();
  }

  function step(delta) {
    if (slideView.style.display === "none") return;
    showSlide(current + delta);
  }

  function showGrid() {
    clearTimer();
    picture.textContent = "";
    slideView.style.display = "none";
    grid.style.display = "block";
    layout();
  }

  document.addEventListener("keydown", function (event) {
    if (slideView.style.display === "none") return;
    if (event.key === "ArrowRight") step(1);
    else if (event.key === "ArrowLeft") step(-1);
    else if (event.key === "Escape") showGrid();
  });
  window.addEventListener("resize", layout);

  function fail(message) {
    var note = element("div", "padding:12px;", grid);
    note.textContent = message;
  }

  function listText(name) {
    var held = (window.OrvoLists || {})[name];
    if (typeof held === "string") return Promise.resolve(held);
    return fetch(new URL(name, scriptURL).href).then(function (response) {
      if (!response.ok) throw new Error(name + ": " + response.status);
      return response.text();
    });
  }

  listText("imagelist.xml").then(function (text) {
    var list = new DOMParser().parseFromString(text, "application/xml");
    if (list.getElementsByTagName("parsererror").length) throw new Error("imagelist.xml is unreadable");
    var images = list.getElementsByTagName("Image");
    for (var i = 0; i < images.length; ++i) {
      items.push({
        size1: textOf(images[i], "size_1"),
        size2: textOf(images[i], "size_2"),
        info: textOf(images[i], "info"),
        url: textOf(images[i], "url"),
        video: textOf(images[i], "video"),
        panorama: textOf(images[i], "panorama")
      });
    }
    buildGrid();
    playing = look.autoplay;
    setPlaying(playing);
    if (look.startWithSlide && items.length) showSlide(0);
  }).catch(function (error) {
    fail(String(error.message || error));
  });
})();

// The lightbox of Orvo's lightbox page: a click on a thumbnail's link (rel="lightbox[...]")
// opens its picture, its clip (video="...") or its panorama (panorama="1", scrolled) over the
// page, with its title and, for web or relative links only, its information link; the arrows
// and keys step through the group. openMapWindow(longitude, latitude) shows the place on a map.
(function () {
  'use strict';
  var links = Array.prototype.slice.call(document.querySelectorAll('a[rel^="lightbox"]'));
  var overlay, stage, caption, current = -1;

  // Read as a browser reads an address: blanks and control characters around it and tabs and
  // line breaks inside it do not count, so " javascript:" is no relative link.
  function followable(url) {
    var cleaned = String(url || '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '')
      .replace(/[\t\n\r]/g, '');
    var scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(cleaned);
    if (!scheme) return cleaned !== '' && !/^[\/\\]{2}/.test(cleaned);
    return /^https?$/i.test(scheme[1]);
  }

  function needPlayer(done) {
    if (window.ovplayer) { done(); return; }
    var script = document.createElement('script');
    script.src = 'ovplayer.js';
    script.onload = done;
    document.body.appendChild(script);
  }

  function build() {
    overlay = document.createElement('div');
    overlay.id = 'lightbox_overlay';
    stage = document.createElement('div');
    stage.id = 'lightbox_stage';
    caption = document.createElement('div');
    caption.id = 'lightbox_caption';
    overlay.appendChild(stage);
    overlay.appendChild(caption);
    [['lightbox_close', close], ['lightbox_prev', function () { show(current - 1); }],
     ['lightbox_next', function () { show(current + 1); }]].forEach(function (button) {
      var element = document.createElement('button');
      element.id = button[0];
      element.className = 'lightbox_button';
      element.addEventListener('click', function (event) { event.stopPropagation(); button[1](); });
      overlay.appendChild(element);
    });
    overlay.addEventListener('click', function (event) { if (event.target === overlay) close(); });
    document.body.appendChild(overlay);
  }

  function close() {
    overlay.classList.remove('open');
    while (stage.firstChild) stage.removeChild(stage.firstChild);
    current = -1;
  }

  function show(index) {
    if (links.length === 0) return;
    current = (index + links.length) % links.length;
    var link = links[current];
    while (stage.firstChild) stage.removeChild(stage.firstChild);
    while (caption.firstChild) caption.removeChild(caption.firstChild);
    stage.className = link.getAttribute('panorama') === '1' ? 'panorama' : '';
    var video = link.getAttribute('video');
    if (video) {
      needPlayer(function () {
        if (links[current] === link)
          stage.appendChild(window.ovplayer(link.getAttribute('href'), video, 0, 0, true));
      });
    } else {
      var picture = document.createElement('img');
      picture.src = link.getAttribute('href');
      picture.alt = link.getAttribute('title') || '';
      stage.appendChild(picture);
    }
    caption.appendChild(document.createTextNode(link.getAttribute('title') || ''));
    var info = link.getAttribute('infourl');
    if (followable(info)) {
      var more = document.createElement('a');
      more.href = info.trim();
      more.target = '_blank';
      more.rel = 'noopener';
      more.textContent = 'Info';
      caption.appendChild(more);
    }
    overlay.classList.add('open');
  }

  build();
  links.forEach(function (link, index) {
    link.addEventListener('click', function (event) { event.preventDefault(); show(index); });
  });
  document.addEventListener('keydown', function (event) {
    if (current < 0) return;
    if (event.key === 'Escape') close();
    else if (event.key === 'ArrowLeft') show(current - 1);
    else if (event.key === 'ArrowRight') show(current + 1);
  });

  window.openMapWindow = function (longitude, latitude) {
    var lon = Number(longitude), lat = Number(latitude);
    if (!isFinite(lon) || !isFinite(lat)) return;
    window.open('https://www.openstreetmap.org/?mlat=' + lat + '&mlon=' + lon + '#map=15/' + lat +
                '/' + lon, '_blank', 'noopener');
  };
  window.orvoLightbox = { show: show, close: close };
})();

// Orvo's cover-flow viewer: reads imagelist.xml from the page's folder (from imagelist.js when
// the page loaded it, as a page opened from a folder may not read files) and shows its pictures
// as a row of tilted covers, the current one facing, with its two information lines below.
// Clicking the current cover opens its larger picture (target "_lightbox": over the page,
// "_blank": a new window), its clip through ovplayer.js or its panorama; the others are
// brought forward. Arrow keys, the two buttons and the wheel leaf through.
(function () {
  'use strict';
  var SPACING = 110, SIDE_ANGLE = 60, CENTRE_GAP = 160;

  function childText(element, name) {
    var child = element.getElementsByTagName(name)[0];
    return child ? child.textContent : '';
  }
  // A path of the list (raw names) made fit for src: each segment percent-encoded.
  function urlPath(path) {
    return path.split('/').map(encodeURIComponent).join('/');
  }
  // Read as a browser reads an address: blanks and control characters around it and tabs and
  // line breaks inside it do not count, so " javascript:" is no relative link.
  function followable(url) {
    var cleaned = String(url || '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '')
      .replace(/[\t\n\r]/g, '');
    var scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(cleaned);
    if (!scheme) return cleaned !== '' && !/^[\/\\]{2}/.test(cleaned);
    return /^https?$/i.test(scheme[1]);
  }

  function View(holder, items) {
    this.holder = holder;
    this.items = items;
    this.current = 0;
    this.row = document.createElement('div');
    this.row.className = 'coverflow_row';
    holder.appendChild(this.row);
    var info = document.createElement('div');
    info.className = 'coverflow_info';
    this.info1 = document.createElement('div');
    this.info1.className = 'coverflow_info1';
    this.info2 = document.createElement('div');
    this.info2.className = 'coverflow_info2';
    info.appendChild(this.info1);
    info.appendChild(this.info2);
    holder.appendChild(info);
    var self = this;
    ['prev', 'next'].forEach(function (name, step) {
      var button = document.createElement('button');
      button.className = 'coverflow_arrow coverflow_' + name;
      button.addEventListener('click', function () { self.go(self.current + (step ? 1 : -1)); });
      holder.appendChild(button);
    });
    this.covers = items.map(function (item, index) {
      var cover = document.createElement('img');
      cover.className = 'cover';
      cover.src = urlPath(item.icon);
      cover.alt = item.info1;
      cover.addEventListener('click', function () {
        if (index === self.current) self.open(item);
        else self.go(index);
      });
      self.row.appendChild(cover);
      return cover;
    });
    this.overlay = document.createElement('div');
    this.overlay.id = 'coverflow_overlay';
    this.overlay.addEventListener('click', function (event) {
      if (event.target === self.overlay) self.closeOverlay();
    });
    document.body.appendChild(this.overlay);
    document.addEventListener('keydown', function (event) {
      if (event.key === 'ArrowLeft') self.go(self.current - 1);
      else if (event.key === 'ArrowRight') self.go(self.current + 1);
      else if (event.key === 'Escape') self.closeOverlay();
    });
    holder.addEventListener('wheel', function (event) {
      event.preventDefault();
      self.go(self.current + (event.deltaY > 0 || event.deltaX > 0 ? 1 : -1));
    }, { passive: false });
    this.go(0);
  }

  View.prototype.go = function (index) {
    if (this.items.length === 0) return;
    this.current = Math.max(0, Math.min(this.items.length - 1, index));
    var current = this.current;
    this.covers.forEach(function (cover, i) {
      var offset = i - current;
      var x = offset === 0 ? 0 : (offset < 0 ? -1 : 1) * (CENTRE_GAP + (Math.abs(offset) - 1) * SPACING);
      var angle = offset === 0 ? 0 : (offset < 0 ? SIDE_ANGLE : -SIDE_ANGLE);
      // Each cover's centre on the row's middle line, whatever the picture's shape.
      cover.style.transform = 'translateX(' + x + 'px) translate(-50%, -50%) translateZ(' +
        (offset === 0 ? 120 : 0) + 'px) rotateY(' + angle + 'deg)';
      cover.style.zIndex = String(1000 - Math.abs(offset));
      cover.style.opacity = Math.abs(offset) > 6 ? '0' : '1';
      cover.classList.toggle('current', offset === 0);
    });
    this.info1.textContent = this.items[current].info1;
    this.info2.textContent = this.items[current].info2;
  };

  View.prototype.closeOverlay = function () {
    this.overlay.classList.remove('open');
    while (this.overlay.firstChild) this.overlay.removeChild(this.overlay.firstChild);
  };

  View.prototype.open = function (item) {
    if (item.target === '_blank') {
      window.open(urlPath(item.video || item.panorama || item.link), '_blank', 'noopener');
      return;
    }
    var overlay = this.overlay;
    this.closeOverlay();
    overlay.className = item.panorama ? 'open panorama' : 'open';
    if (item.video) {
      var show = function () {
        overlay.appendChild(window.ovplayer(urlPath(item.link), urlPath(item.video), 0, 0, true));
      };
      if (window.ovplayer) show();
      else {
        var script = document.createElement('script');
        script.src = 'ovplayer.js';
        script.onload = show;
        document.body.appendChild(script);
      }
    } else {
      var picture = document.createElement('img');
      picture.src = urlPath(item.panorama || item.link);
      overlay.appendChild(picture);
    }
    if (followable(item.url)) {
      var link = document.createElement('a');
      link.href = item.url;
      link.target = '_blank';
      link.rel = 'noopener';
      link.textContent = 'Info';
      link.style.cssText = 'position:absolute;bottom:12px;color:#99ccff';
      overlay.appendChild(link);
    }
  };

  function parse(xmlText) {
    var xml = new DOMParser().parseFromString(xmlText, 'application/xml');
    return Array.prototype.map.call(xml.getElementsByTagName('Image'), function (image) {
      return {
        icon: childText(image, 'icon'), link: childText(image, 'link'),
        target: childText(image, 'target'), info1: childText(image, 'info1'),
        info2: childText(image, 'info2'), url: childText(image, 'url'),
        video: childText(image, 'video'), panorama: childText(image, 'panorama')
      };
    });
  }

  function listText(name) {
    var held = (window.OrvoLists || {})[name];
    if (typeof held === 'string') return Promise.resolve(held);
    return fetch(name).then(function (reply) {
      if (!reply.ok) throw new Error(name + ': ' + reply.status);
      return reply.text();
    });
  }

  window.CoverflowView = {
    parse: parse,
    start: function (holder, listURL) {
      listText(listURL).then(function (text) {
        window.coverflow = new View(holder, parse(text));
        holder.setAttribute('data-state', 'ready');
      }).catch(function () { holder.setAttribute('data-state', 'error'); });
    }
  };
})();

// The map page: a Leaflet map with a marker per placemark of gmap.xml, an information window
// with the picture, note and date (a clip plays through ovplayer.js), the filmstrip of
// thumbnails, and on request an overview map, a list to pick photos and a view of all markers.
// Tiles come from the page's tile server template ({z}/{x}/{y}, {type}, {key}).
var OrvoGMap = (function () {
  'use strict';
  // The text of a list beside the page (gmap.xml, tracks.xml). A page opened from a folder may
  // run the scripts beside it but not read its files, so the list's script (gmaplist.js,
  // trackslist.js) is asked for first; a server's page reads the list itself when that is missing.
  function listText(name, scriptName) {
    function held() {
      var lists = window.OrvoLists;
      return lists && typeof lists[name] === 'string' ? lists[name] : null;
    }
    function fetched() {
      return fetch(name).then(function (reply) {
        if (!reply.ok) throw new Error(name + ': ' + reply.status);
        return reply.text();
      });
    }
    if (held() !== null) return Promise.resolve(held());
    return new Promise(function (resolve) {
      var tag = document.createElement('script');
      tag.onload = tag.onerror = function () { resolve(held() !== null ? held() : fetched()); };
      tag.src = scriptName;
      document.head.appendChild(tag);
    });
  }
  function text(element, name) {
    var child = element.getElementsByTagName(name)[0];
    return child ? child.textContent : '';
  }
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
  function tileLayer(settings) {
    var template = String(settings.tiles).split('{type}').join(String(settings.mapType))
      .split('{key}').join(encodeURIComponent(settings.key || ''));
    // The credit is plain text, and Leaflet takes markup.
    var credit = String(settings.credit || '').replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
    return L.tileLayer(template, { maxZoom: 19, attribution: credit });
  }
  function parse(xmlText) {
    var xml = new DOMParser().parseFromString(xmlText, 'application/xml');
    return Array.prototype.map.call(xml.getElementsByTagName('Placemark'), function (mark) {
      var coordinates = text(mark, 'coordinates').split(',');
      return {
        id: text(mark, 'name'), lon: parseFloat(coordinates[0]), lat: parseFloat(coordinates[1]),
        description: text(mark, 'description'), note: text(mark, 'gmap_description'),
        date: text(mark, 'gmap_datetime'), image0: text(mark, 'gmap_image0'),
        image1: text(mark, 'gmap_image1'), image2: text(mark, 'gmap_image2'),
        width: text(mark, 'gmap_width'), height: text(mark, 'gmap_height'),
        infoURL: text(mark, 'gmap_info_url'), video: text(mark, 'gmap_video'),
        panorama: text(mark, 'gmap_panorama')
      };
    }).filter(function (item) { return isFinite(item.lat) && isFinite(item.lon); });
  }
  function needPlayer(done) {
    if (window.ovplayer) { done(); return; }
    var script = document.createElement('script');
    script.src = 'ovplayer.js';
    script.onload = done;
    document.body.appendChild(script);
  }
  function popupContent(item, settings, marker) {
    var box = document.createElement('div');
    box.className = 'orvo-popup';
    var main = document.createElement('div');
    main.innerHTML = item.description; // made by the exporter: escaped unless notes are markup
    box.appendChild(main);
    // The pop-up takes its size when it opens, before its pictures have come: it is measured
    // again as each arrives. Its update() would make the content anew (a clip playing in it
    // would stop), so only its layout steps are run.
    var refit = function () {
      var popup = marker.getPopup();
      if (!popup || !popup.isOpen() || typeof popup._updateLayout !== 'function') return;
      popup._updateLayout();
      popup._updatePosition();
      popup._adjustPan();
    };
    box.addEventListener('load', refit, true);
    box.addEventListener('loadedmetadata', refit, true);
    if (item.video) {
      var play = document.createElement('a');
      play.href = '#';
      play.textContent = 'Play';
      play.addEventListener('click', function (event) {
        event.preventDefault();
        needPlayer(function () {
          main.replaceChildren(window.ovplayer(urlPath(item.image2), urlPath(item.video), 320, 0, true));
        });
      });
      box.appendChild(play);
    }
    if (followable(item.infoURL)) {
      var more = document.createElement('a');
      more.href = item.infoURL;
      more.target = '_blank';
      more.rel = 'noopener';
      more.textContent = ' Info';
      box.appendChild(more);
    }
    if (settings.showInfoTab) {
      var info = document.createElement('div');
      info.className = 'orvo-info';
      info.textContent = item.date + (item.width ? ' \u00b7 ' + item.width + ' \u00d7 ' + item.height : '');
      box.appendChild(info);
    }
    return box;
  }
  function start(element, settings) {
    var map = L.map(element, { worldCopyJump: true });
    tileLayer(settings).addTo(map);
    var gallery = { map: map, items: [], markers: [] };
    var strip = document.getElementById('div_bottom') || document.getElementById('div_bottom1');
    var selector = document.getElementById('selector');
    map.setView([0, 0], 2);
    listText('gmap.xml', 'gmaplist.js').then(function (xmlText) {
      gallery.items = parse(xmlText);
      var size = settings.markerStyle === 1 ? 'small' : 'normal';
      var open = function (index) {
        var marker = gallery.markers[index];
        map.setView(marker.getLatLng(), Math.max(map.getZoom(), settings.zoom));
        marker.openPopup();
        if (strip) Array.prototype.forEach.call(strip.children, function (image, i) {
          image.classList.toggle('current', i === index);
        });
        if (selector) selector.value = String(index);
      };
      gallery.items.forEach(function (item, index) {
        var marker = L.marker([item.lat, item.lon], {
          icon: L.divIcon({ className: 'orvo-pin orvo-pin-' + size }), title: item.id
        }).addTo(map);
        marker.bindPopup(function () { return popupContent(item, settings, marker); }, { maxWidth: 360 });
        gallery.markers.push(marker);
        if (strip && settings.filmstrip) {
          var thumb = document.createElement('img');
          thumb.src = urlPath(item.image0);
          thumb.alt = item.id;
          thumb.addEventListener('click', function () { open(index); });
          strip.appendChild(thumb);
        }
        if (selector) {
          var option = document.createElement('option');
          option.value = String(index);
          option.textContent = item.id + (item.date ? ' \u2013 ' + item.date : '');
          selector.appendChild(option);
        }
      });
      if (selector && settings.selector) {
        selector.hidden = false;
        selector.addEventListener('change', function () { open(Number(selector.value)); });
      }
      if (gallery.markers.length > 0) {
        if (settings.fitAll)
          map.fitBounds(L.featureGroup(gallery.markers).getBounds().pad(0.1));
        else if (settings.globalStart)
          map.setView(gallery.markers[0].getLatLng(), settings.zoom);
        else
          open(0);
      }
      if (settings.overview) {
        var corner = document.createElement('div');
        corner.className = 'orvo-overview';
        element.appendChild(corner);
        var overview = L.map(corner, { zoomControl: false, attributionControl: false,
                                       dragging: false, scrollWheelZoom: false });
        tileLayer(settings).addTo(overview);
        var frame = L.rectangle(map.getBounds(), { weight: 1, color: '#ff0000' }).addTo(overview);
        var follow = function () {
          overview.setView(map.getCenter(), Math.max(0, map.getZoom() - 5));
          frame.setBounds(map.getBounds());
        };
        map.on('moveend', follow);
        follow();
      }
      element.setAttribute('data-markers', String(gallery.markers.length));
      element.setAttribute('data-state', 'ready');
    }).catch(function () { element.setAttribute('data-state', 'error'); });
    return gallery;
  }
  return { start: start, parse: parse, listText: listText };
})();

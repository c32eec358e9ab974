// Tracks of the map page: reads the short GPX the exporter writes (tracks.xml) and draws each
// track as a polyline in the page's track style (colour, width in pixels, opacity 0..1).
var OrvoTracks = (function () {
  'use strict';
  function parse(gpxText) {
    var xml = new DOMParser().parseFromString(gpxText, 'application/xml');
    return Array.prototype.map.call(xml.getElementsByTagName('trk'), function (track) {
      var points = [];
      Array.prototype.forEach.call(track.getElementsByTagName('trkpt'), function (point) {
        var lat = parseFloat(point.getAttribute('lat')), lon = parseFloat(point.getAttribute('lon'));
        if (isFinite(lat) && isFinite(lon)) points.push([lat, lon]);
      });
      return points;
    });
  }
  function load(map, url, colour, width, opacity) {
    return OrvoGMap.listText(url, url.replace(/\.xml$/, 'list.js')).then(function (text) {
      var lines = parse(text).filter(function (points) { return points.length > 1; })
        .map(function (points) {
          return L.polyline(points, { color: colour || '#ff0000', weight: width || 2,
                                      opacity: opacity === undefined ? 0.8 : opacity,
                                      className: 'orvo-track' }).addTo(map);
        });
      map.getContainer().setAttribute('data-tracks', String(lines.length));
      return lines;
    });
  }
  return { parse: parse, load: load };
})();

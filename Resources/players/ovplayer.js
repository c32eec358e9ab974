// Orvo's clip player: an HTML5 <video> with its poster, for the clips the exporter encodes.
// setVideoPlayer(id, poster, clip, width, height) fills the element of that id; ovplayer(...)
// makes a player element for pages that show clips in an overlay. Each <video> carries
// data-state: "loading", then "ready" once a frame can be shown, or "error".
(function () {
  'use strict';
  function makePlayer(poster, clip, width, height, autoplay) {
    var video = document.createElement('video');
    video.className = 'ovplayer_video';
    video.controls = true;
    video.preload = 'metadata';
    video.setAttribute('playsinline', '');
    if (poster) video.poster = poster;
    if (width > 0) video.width = width;
    if (height > 0) video.height = height;
    video.setAttribute('data-state', 'loading');
    video.addEventListener('loadeddata', function () { video.setAttribute('data-state', 'ready'); });
    video.addEventListener('error', function () { video.setAttribute('data-state', 'error'); }, true);
    var source = document.createElement('source');
    source.src = clip;
    source.addEventListener('error', function () { video.setAttribute('data-state', 'error'); });
    video.appendChild(source);
    if (autoplay) video.autoplay = true;
    return video;
  }
  window.ovplayer = makePlayer;
  window.setVideoPlayer = function (id, poster, clip, width, height) {
    var holder = document.getElementById(id);
    if (!holder) return null;
    while (holder.firstChild) holder.removeChild(holder.firstChild);
    var video = makePlayer(poster, clip, width, height, false);
    holder.appendChild(video);
    return video;
  };
})();

OrvoTracks.load(gallery.map, "tracks.xml"/* track_style */);

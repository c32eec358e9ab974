#!/usr/bin/env python3
"""An independent global search over album packages, for tests and the benchmark.

    global_search_reference.py QUERY_JSON ROOT...

QUERY_JSON holds text, albumTitle, albumDescription, keywords, notes, fileName, dateFilter,
locationFilter, beginDay, endDay, longitude, latitude, radius. Prints one JSON array of the
matched albums in walk order: location, title, photo, matched (IDs; empty for a whole-album
match), geotagged (location key -> count).
"""
import json, math, os, plistlib, re, stat, struct, sys, unicodedata

HIDDEN = {"/proc", "/sys", "/run", "/boot", "/snap", "/opt", "/bin", "/usr", "/dev", "/etc",
          "/sbin", "/tmp", "/var", "/cores", "/private", "/lost+found", "/automount",
          "/Volumes", "/Network", "/Library", "/System", "/Developer",
          "/TheVolumeSettingsFolder"}


def visible(path):
    if path in HIDDEN or path == os.path.expanduser("~") + "/Library":
        return False
    if path.startswith("/lib") and "/" not in path[1:]:
        return False
    name = path.rsplit("/", 1)[-1]
    return not name.startswith(".") and not name.endswith(".app")


def is_dir(path):
    try:
        return stat.S_ISDIR(os.stat(path).st_mode)
    except OSError:
        return False


def walk(roots):
    ticked = {os.path.realpath(r) for r in roots}
    entered, found = set(), set()
    for root in roots:
        stack = [os.path.normpath(root)]
        while stack:
            folder = stack.pop()
            try:
                st = os.stat(folder)
            except OSError:
                continue
            if not stat.S_ISDIR(st.st_mode) or (st.st_dev, st.st_ino) in entered:
                continue
            entered.add((st.st_dev, st.st_ino))
            try:
                names = sorted(os.listdir(folder))
            except OSError:
                names = []
            for name in names:
                path = folder + name if folder == "/" else folder + "/" + name
                if not visible(path) or not is_dir(path):
                    continue
                if name.endswith(".album"):
                    if os.path.isfile(path + "/studio.data/studio.plist"):
                        real = os.path.realpath(path)
                        if real not in found:
                            found.add(real)
                            yield real
                    continue
                if os.path.realpath(path) in ticked:
                    continue
                stack.append(path)


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def distance(a, b):
    if a == b:
        return 0.0
    rad = lambda d: f32(d / 180.0) * math.pi
    lon1, lat1, lon2, lat2 = rad(a[0]), rad(a[1]), rad(b[0]), rad(b[1])
    c = math.cos(lat1) * math.cos(lat2) * math.cos(lon1 - lon2) + math.sin(lat1) * math.sin(lat2)
    return math.acos(max(-1.0, min(1.0, c))) * 6370


def leading_int(text):
    m = re.match(r"\s*([+-]?\d+)", text)
    return int(m.group(1)) if m else 0


def day_of(text):
    parts = text.split("-")
    if len(parts) < 3:
        return None
    return tuple(leading_int(p) for p in parts[:3])


def number(text):
    try:
        v = float(text.strip())
    except (ValueError, AttributeError):
        return 0.0
    return v if math.isfinite(v) else 0.0


def fold(text):
    return unicodedata.normalize("NFC", text).casefold()


def match(album, q):
    items = album.get("Items") or []
    head = album.get("Head") or {}
    if not isinstance(items, list) or not items:
        return None
    text = q["text"]
    t = fold(text)
    has = lambda v: isinstance(v, str) and v != "" and t in fold(v)
    tested = text != "" and (q["albumTitle"] or q["albumDescription"])
    if tested and not ((q["albumTitle"] and has(head.get("Title")))
                       or (q["albumDescription"] and has(head.get("Description")))):
        return None
    filters = q["keywords"] or q["notes"] or q["fileName"] or q["dateFilter"] or q["locationFilter"]
    if not filters:
        return ([], {}) if tested else None
    text_test = text != "" and (q["keywords"] or q["notes"] or q["fileName"])
    # Items by ID as the data list indexes them: the last item claiming an ID holds it.
    by_id = {}
    for item in items:
        if isinstance(item, dict) and "ID" in item and not isinstance(item["ID"], (dict, list)):
            ident = leading_int(str(item["ID"]))
            if 1 <= ident <= len(items):
                by_id[ident] = item
    centre = (f32(q["longitude"]), f32(q["latitude"]))
    begin, end = day_of(q["beginDay"]), day_of(q["endDay"])
    matched, counts = [], {}
    for ident in range(1, len(items) + 1):
        item = by_id.get(ident, {})
        g = lambda k: item.get(k) if isinstance(item.get(k), str) else ""
        if text_test and not ((q["keywords"] and has(g("Keywords"))) or (q["notes"] and has(g("Description")))
                              or (q["fileName"] and has(g("File")))):
            continue
        if q["dateFilter"]:
            day = day_of(g("CaptureDate"))
            if day is None or day < begin or day > end:
                continue
        lon, lat = number(g("Longitude")), number(g("Latitude"))
        located = lon != 0 or lat != 0
        if q["locationFilter"]:
            if not located or not distance((f32(lon), f32(lat)), centre) < q["radius"]:
                continue
        matched.append(ident)
        if located:
            key = "%.1f,%.1f" % (lon, lat)
            counts[key] = counts.get(key, 0) + 1
    return (matched, counts) if matched else None


def main():
    q = json.loads(sys.argv[1])
    results = []
    for package in walk(sys.argv[2:]):
        try:
            with open(package + "/studio.data/studio.plist", "rb") as f:
                album = plistlib.load(f)
        except Exception:
            continue
        if not isinstance(album, dict):
            continue
        found = match(album, q)
        if found is None:
            continue
        results.append({"location": package, "title": (album.get("Head") or {}).get("Title", ""),
                        "photo": len(album.get("Items") or []), "matched": found[0],
                        "geotagged": found[1]})
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()

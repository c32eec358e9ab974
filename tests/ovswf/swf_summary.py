#!/usr/bin/python3
"""Reads a SWF file with the independent yaswfp parser and prints what a test needs as JSON:
the header, the file size, the tags that failed or were unknown, and per frame the display
list changes (place, move, remove) with their alpha and translation."""
import json
import sys

from yaswfp import swfparser

SOUND_TAGS = {"SoundStreamHead", "SoundStreamHead2", "SoundStreamBlock"}


def signed(value, bits):
    if bits and value & (1 << (bits - 1)):
        return value - (1 << bits)
    return value


def main(path):
    with open(path, "rb") as fh:
        data = fh.read()
    with open(path, "rb") as fh:
        parser = swfparser.SWFParser(fh)
    header = parser.header
    frames = [[]]
    problems = []
    counts = {}
    shapes = {}
    for tag in parser.tags:
        kind = type(tag).__name__
        name = tag.name
        counts[name] = counts.get(name, 0) + 1
        if kind in ("FailingObject", "UnknownObject") and name not in SOUND_TAGS:
            problems.append(kind + ":" + name)
            continue
        if name == "ShowFrame":
            frames.append([])
        elif name == "DefineShape":
            fills = tag.Shapes.FillStyles.FillStyles
            shapes[tag.ShapeId] = {"bounds": [tag.ShapeBounds[1], tag.ShapeBounds[3]],
                                   "fill": fills[0].FillStyleType,
                                   "bitmap": fills[0].BitmapId}
        elif name == "PlaceObject2":
            alpha = None
            if tag.PlaceFlagHasColorTransform:
                ct = tag.ColorTransform
                alpha = signed(ct.AlphaMultTerm, ct.NBits)
                if signed(ct.RedMultTerm, ct.NBits) != 256:
                    problems.append("red multiplier is not 1")
            if tag.PlaceFlagHasCharacter:
                m = tag.Matrix
                bits = m.NTranslateBits
                frames[-1].append(["place", tag.Depth, tag.CharacterId,
                                   signed(m.TranslateX, bits), signed(m.TranslateY, bits), alpha])
            else:
                frames[-1].append(["move", tag.Depth, alpha])
        elif name == "RemoveObject2":
            frames[-1].append(["remove", tag.Depth])
    frames.pop()  # what follows the last ShowFrame is not a frame
    print(json.dumps({
        "signature": header.Signature,
        "version": header.Version,
        "fileLength": header.FileLength,
        "fileSize": len(data),
        "frameCount": header.FrameCount,
        "frameRate": header.FrameRate,
        "stage": [header.FrameSize[1], header.FrameSize[3]],
        "showFrames": counts.get("ShowFrame", 0),
        "tagCounts": counts,
        "problems": problems,
        "shapes": {str(k): v for k, v in shapes.items()},
        "frames": frames,
    }))


if __name__ == "__main__":
    main(sys.argv[1])

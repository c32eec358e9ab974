"""multipart/form-data bodies read the way a web server's form parser reads them.

A 12-megapixel post is split with bytes.find in about a millisecond; a pure-Python
parser scanning it byte by byte took over 20 ms, so the stand-ins, not the clients
under test, set the pace of the upload benchmarks.
"""
import re


class FormError(ValueError):
    pass


_PARAM = re.compile(rb';\s*([A-Za-z0-9_.-]+)\s*=\s*("(?:[^"\\]|\\.)*"|[^;\s]*)')


def _params(value):
    out = {}
    for name, raw in _PARAM.findall(b";" + value.split(b";", 1)[1] if b";" in value else b""):
        if raw.startswith(b'"'):
            raw = re.sub(rb"\\(.)", rb"\1", raw[1:-1])
        out[name.lower()] = raw
    return out


def _boundary(content_type):
    kind = content_type.split(";", 1)[0].strip().lower()
    if kind != "multipart/form-data":
        raise FormError("not a form: %r" % content_type)
    boundary = _params(content_type.encode("latin-1")).get(b"boundary")
    if not boundary or len(boundary) > 70:
        raise FormError("no usable boundary")
    return boundary


def parse_form(content_type, body):
    """Returns the fields in order as (name, text) pairs and the files as
    {name: (filename, bytes)}; a part with a filename parameter is a file."""
    delimiter = b"--" + _boundary(content_type)
    start = body.find(delimiter)
    if start < 0 or (start > 0 and body[start - 2:start] != b"\r\n"):
        raise FormError("no first boundary")
    fields, files = [], {}
    at = start + len(delimiter)
    separator = b"\r\n" + delimiter
    while True:
        if body.startswith(b"--", at):
            return fields, files
        if not body.startswith(b"\r\n", at):
            raise FormError("a boundary not followed by a line end")
        head_end = body.find(b"\r\n\r\n", at + 2)
        end = body.find(separator, at + 2)
        if end < 0:
            raise FormError("no closing boundary")
        if head_end < 0 or head_end > end:
            raise FormError("a part without a blank line after its headers")
        headers = {}
        for line in body[at + 2:head_end].split(b"\r\n"):
            name, colon, value = line.partition(b":")
            if not colon:
                raise FormError("a malformed part header")
            headers[name.strip().lower()] = value.strip()
        disposition = headers.get(b"content-disposition", b"")
        if disposition.split(b";", 1)[0].strip().lower() != b"form-data":
            raise FormError("a part that is not form-data")
        params = _params(disposition)
        if b"name" not in params:
            raise FormError("a part without a name")
        name = params[b"name"].decode("utf-8")
        data = body[head_end + 4:end]
        if b"filename" in params:
            files[name] = (params[b"filename"].decode("utf-8"), data)
        else:
            fields.append((name, data.decode("utf-8")))
        at = end + len(separator)

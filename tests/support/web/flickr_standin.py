#!/usr/bin/python3
"""A Flickr stand-in for the tests, over HTTPS on 127.0.0.1.

Checks every OAuth 1.0a signature with oauthlib (and that each nonce is new and each
timestamp recent), runs the three sign-in steps, answers the REST calls in the service's
documented shapes and parses uploads as a web server's form parser does. Prints
"PORT <n>" once it listens. Each request is logged as one JSON line to --log.
Options: --usage new|old|zero   the getUploadStatus reply
         --stat-upper           answer STAT="OK" in capitals
         --hold-upload N        hold the N-th upload until the file <log>.release exists
         --silent               accept connections, never answer
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from oauthlib.oauth1.rfc5849 import signature
import forms

STATE = {"nonces": set(), "request": {}, "access": {}, "uploads": 0, "photo": 1000}
LOCK = threading.Lock()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--consumer-key", required=True)
    parser.add_argument("--consumer-secret", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--saved", required=True, help="folder for uploaded files")
    parser.add_argument("--usage", default="new")
    parser.add_argument("--stat-upper", action="store_true")
    parser.add_argument("--hold-upload", type=int, default=0)
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.silent:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        print("PORT %d" % listener.getsockname()[1], flush=True)
        held = []
        while True:
            held.append(listener.accept()[0])

    def log(entry):
        with LOCK:
            with open(args.log, "a") as f:
                f.write(json.dumps(entry) + "\n")

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def reply(self, body, status=200, kind="text/xml"):
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def rsp(self, inner="", ok=True):
            stat = "ok" if ok else "fail"
            word = 'STAT="OK"' if (ok and args.stat_upper) else 'stat="%s"' % stat
            self.reply('<?xml version="1.0" encoding="utf-8" ?>\n<rsp %s>%s</rsp>\n' % (word, inner))

        def url(self):
            return "https://127.0.0.1:%d%s" % (self.server.server_port, urllib.parse.urlsplit(self.path).path)

        def verify(self, method, params, token_secret):
            given = dict(params).get("oauth_signature")
            rest = [(k, v) for k, v in params if k != "oauth_signature"]
            norm = signature.normalize_parameters(rest)
            base = signature.signature_base_string(method, signature.base_string_uri(self.url()), norm)
            expected = signature.sign_hmac_sha1(base, args.consumer_secret, token_secret)
            d = dict(params)
            nonce = d.get("oauth_nonce", "")
            fresh = abs(time.time() - int(d.get("oauth_timestamp", "0"))) < 600
            with LOCK:
                reused = nonce in STATE["nonces"]
                STATE["nonces"].add(nonce)
            return (given == expected and d.get("oauth_consumer_key") == args.consumer_key
                    and d.get("oauth_signature_method") == "HMAC-SHA1" and fresh and not reused and bool(nonce))

        def do_GET(self):
            split = urllib.parse.urlsplit(self.path)
            params = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
            d = dict(params)
            path = split.path
            entry = {"method": "GET", "path": path, "params": d}
            if path == "/":
                log(entry)
                return self.reply("flickr stand-in", kind="text/plain")
            if path == "/services/oauth/request_token":
                entry["signed"] = self.verify("GET", params, "")
                log(entry)
                if not entry["signed"] or d.get("oauth_callback") != "oob":
                    return self.reply("oauth_problem=signature_invalid", 401, "text/plain")
                with LOCK:
                    STATE["request"]["rt1"] = {"secret": "rts & 1", "authorized": False, "verifier": "123-456-789"}
                return self.reply("oauth_callback_confirmed=true&oauth_token=rt1&oauth_token_secret=rts%20%26%201",
                                  kind="text/plain")
            if path == "/services/oauth/authorize":
                log(entry)
                token = STATE["request"].get(d.get("oauth_token"))
                if not token or d.get("perms") != "write":
                    return self.reply("<html>unknown token</html>", 404, "text/html")
                token["authorized"] = True
                return self.reply("<html><body><p>Code: <b id=\"verifier\">%s</b></p></body></html>"
                                  % token["verifier"], kind="text/html")
            if path == "/services/oauth/access_token":
                token = STATE["request"].get(d.get("oauth_token"))
                entry["signed"] = bool(token) and self.verify("GET", params, token["secret"])
                log(entry)
                if not entry["signed"] or not token["authorized"] or d.get("oauth_verifier") != token["verifier"]:
                    return self.reply("oauth_problem=token_rejected", 401, "text/plain")
                with LOCK:
                    STATE["access"]["at1"] = {"secret": "ats/1", "user": "ann smith"}
                return self.reply("fullname=Ann%20Smith&oauth_token=at1&oauth_token_secret=ats%2F1"
                                  "&user_nsid=12%40N01&username=ann%20smith", kind="text/plain")
            if path == "/services/rest/":
                token = STATE["access"].get(d.get("oauth_token"))
                entry["signed"] = bool(token) and self.verify("GET", params, token["secret"])
                log(entry)
                if not entry["signed"]:
                    return self.rsp('<err code="98" msg="Invalid auth token" />', ok=False)
                call = d.get("method")
                if call == "flickr.auth.oauth.checkToken":
                    return self.rsp('<oauth><token>at1</token><perms>write</perms>'
                                    '<user nsid="12@N01" username="ann smith" fullname="Ann Smith" /></oauth>')
                if call == "flickr.people.getUploadStatus":
                    if args.usage == "old":
                        bw = '<bandwidth max="1000" used="800" />'
                    elif args.usage == "zero":
                        bw = '<bandwidth maxbytes="0" maxkb="0" usedbytes="0" usedkb="0" unlimited="1" />'
                    else:
                        bw = ('<bandwidth maxbytes="314572800" maxkb="307200" usedbytes="78643200" '
                              'usedkb="76800" remainingbytes="235929600" remainingkb="230400" />')
                    return self.rsp('<user id="12@N01" ispro="0"><username>ann smith</username>%s</user>' % bw)
                if call == "flickr.photosets.create":
                    return self.rsp('<photoset id="72157" url="https://flickr.example/s/72157" />')
                if call == "flickr.photosets.addPhoto":
                    return self.rsp()
                return self.rsp('<err code="112" msg="Method not found" />', ok=False)
            log(entry)
            self.reply("not found", 404, "text/plain")

        def do_POST(self):
            path = urllib.parse.urlsplit(self.path).path
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            fields, files = forms.parse_form(self.headers["Content-Type"], body)
            d = dict(fields)
            token = STATE["access"].get(d.get("oauth_token"))
            entry = {"method": "POST", "path": path, "params": d,
                     "signed": bool(token) and self.verify("POST", fields, token["secret"])}
            with LOCK:
                STATE["uploads"] += 1
                number = STATE["uploads"]
            entry["number"] = number
            if "photo" in files:
                name, data = files["photo"]
                entry["file"] = name
                entry["size"] = len(data)
                saved = os.path.join(args.saved, "%d-%s" % (number, name))
                with open(saved, "wb") as out:
                    out.write(data)
                entry["saved"] = saved
            log(dict(entry, phase="received"))
            if args.hold_upload and number == args.hold_upload:
                while not os.path.exists(args.log + ".release"):
                    time.sleep(0.05)
            if path != "/services/upload/" or not entry["signed"] or "photo" not in files:
                return self.rsp('<err code="96" msg="Invalid signature" />', ok=False)
            with LOCK:
                STATE["photo"] += 1
                photo = STATE["photo"]
            self.rsp("<photoid>%d</photoid>" % photo)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

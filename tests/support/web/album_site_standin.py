#!/usr/bin/python3
"""The online album site for the tests, over HTTPS on 127.0.0.1, answering in GB 18030.

Speaks the calls of the album client (login, the two upload pages of the data server,
compare, update photo, update album, logout) and logs each as one JSON line to --log.
Prints "PORT <n>" once it listens.
Options: --login ok|wrong|prompt|code7|noport|badhost
         --uploadlist "3,5,7"        the positions the site asks for (default: all)
         --fail-photo N              refuse the N-th photo upload
         --fail-update               refuse the rebuild
"""
import argparse
import json
import os
import ssl
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import forms

LOCK = threading.Lock()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--saved", required=True)
    parser.add_argument("--login", default="ok")
    parser.add_argument("--uploadlist", default=None)
    parser.add_argument("--fail-photo", type=int, default=0)
    parser.add_argument("--fail-update", action="store_true")
    args = parser.parse_args()
    state = {"photos": 0, "items": 0}

    def log(entry):
        with LOCK:
            with open(args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def reply(self, text):
            data = text.encode("gb18030")
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=GB18030")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def ok(self, inner=""):
            self.reply('<?xml version="1.0" encoding="GB18030"?><rsp result="0">%s</rsp>' % inner)

        def fail(self, code, inner=""):
            self.reply('<?xml version="1.0" encoding="GB18030"?><rsp result="%d">%s</rsp>' % (code, inner))

        def do_GET(self):
            split = urllib.parse.urlsplit(self.path)
            params = dict(urllib.parse.parse_qsl(split.query, keep_blank_values=True))
            log({"method": "GET", "path": split.path, "params": params})
            path = split.path
            if path == "/":
                return self.reply("site")
            if path == "/websync2/login/":
                mode = args.login
                if mode == "wrong":
                    return self.fail(100)
                if mode == "prompt":
                    return self.fail(109, "<prompt>账户已过期 (account expired)</prompt>"
                                          "<prompturl>https://127.0.0.1/renew</prompturl>")
                if mode == "code7":
                    return self.fail(7)
                host = "127.0.0.1"
                if mode == "badhost":
                    host = "evil.example/x?"
                port = "" if mode == "noport" else "<dataserverport>%d</dataserverport>" % self.server.server_port
                return self.ok("<token>tk%s</token><dataserverhost>%s</dataserverhost>%s"
                               % ("1", host, port))
            if params.get("token") != "tk1":
                return self.fail(101)
            if path == "/websync2/updatephoto/":
                return self.ok()
            if path == "/websync2/updatealbum/":
                return self.fail(5) if args.fail_update else self.ok()
            if path == "/websync2/logout/":
                return self.ok()
            self.fail(404)

        def do_POST(self):
            path = urllib.parse.urlsplit(self.path).path
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            fields, files = forms.parse_form(self.headers["Content-Type"], body)
            fields = dict(fields)
            entry = {"method": "POST", "path": path, "params": fields}
            for name, (filename, data) in files.items():
                saved = os.path.join(args.saved, "%d-%s" % (len(os.listdir(args.saved)), filename))
                with open(saved, "wb") as out:
                    out.write(data)
                entry["file"] = {"field": name, "name": filename, "saved": saved}
            log(entry)
            if fields.get("token") != "tk1":
                return self.fail(101)
            if path == "/service/uploadplist.php":
                text = files["plistfile"][1].decode("utf-8")
                state["items"] = text.count("<key>ID</key>")
                return self.ok()
            if path == "/websync2/comparealbumdatalist/":
                wanted = args.uploadlist
                if wanted is None:
                    wanted = ",".join(str(i) for i in range(1, state["items"] + 1))
                return self.ok("<uploadlist>\n%s\n</uploadlist>" % wanted)
            if path == "/service/uploadphoto.php":
                with LOCK:
                    state["photos"] += 1
                    number = state["photos"]
                if number == args.fail_photo:
                    return self.fail(3)
                return self.ok()
            self.fail(404)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

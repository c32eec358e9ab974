#!/usr/bin/python3
"""A loopback FTP server for the tests, with faults to order.

Prints "PORT <n>" once it listens on --host (127.0.0.1 unless told, ::1 for IPv6), then
serves until it is terminated.
Faults (--fault, may repeat):
  long-banner      greeting longer than 75 characters, sent as a multi-line 220 reply
  long-login       multi-line 230 reply that holds a line beginning "220 "
  user-230         USER is answered 230 at once
  epsv-500         EPSV is refused with 500, as by servers that know only PASV
  epsv-silent      EPSV is never answered
  epsv-garbled     EPSV is answered 229 without a port
  pasv-500         PASV is refused with 500
  pasv-elsewhere   the 227 reply names 127.0.0.2 instead of the server's address
  pasv-silent      PASV is never answered
  cwd-short        CWD is answered with the two-character line "25"
  list-450         LIST of a missing path is answered 450 (pyftpdlib says 550)
  cut-retr         RETR stops after 256 KiB, closes the data connection, replies 426
  cut-stor         STOR closes the data connection after 256 KiB, replies 426
  silent           accept connections but never send a byte
  refuse-stor:NAME STOR of a file named NAME is answered 550
  refuse-rename:NAME RNTO of a file named NAME (after its RNFR) is answered 550
  rnto-no-replace  RNTO onto a file that exists is answered 550, as some servers do
  keep-lists       every album list received (album.plist, ~album.plist) is also kept as
                   album.plist.N (N from 1)
  stall-list       STOR of an album list takes its first 1000 bytes, then reads no more and
                   never replies
  log-commands     every command received is appended, one a line, to commands.log in the
                   folder that holds the root
  huge-list:MB     LIST sends MB megabytes of generated UNIX listing lines
  endless-lines    the greeting is a multi-line 220 reply that never ends, sent at full speed
  endless-line     the greeting is one line that never ends
  wide-lines       the greeting is a multi-line 220 reply of 1 KB lines that never ends
  trickle-lines    the greeting is a multi-line 220 reply that never ends, a line every 50 ms
"""
import argparse
import logging
import os
import shutil
import socket
import sys
import time

CUT_BYTES = 256 * 1024


def serve_raw(host, send):
    """Accepts connections one after another and hands each to send(connection)."""
    listener = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    listener.bind((host, 0))
    listener.listen(8)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)
        try:
            send(connection)
        except OSError:
            pass


def send_endless(connection, first, chunk, pause):
    connection.sendall(first)
    while True:
        connection.sendall(chunk)
        if pause:
            time.sleep(pause)


RAW_FAULTS = {
    "silent": lambda c: None,
    "endless-lines": lambda c: send_endless(c, b"220-Hello\r\n", b"220-and more\r\n" * 4096, 0),
    "endless-line": lambda c: send_endless(c, b"220 Hello", b"x" * 65536, 0),
    "wide-lines": lambda c: send_endless(c, b"220-Hello\r\n", (b"220-" + b"x" * 1020 + b"\r\n") * 64, 0),
    "trickle-lines": lambda c: send_endless(c, b"220-Hello\r\n", b"220-and more\r\n", 0.05),
}


def listing_lines(megabytes):
    line = b"-rw-r--r--   1 orvo     orvo            1 Jan  1  2000 f%09d\r\n"
    total = megabytes * 1024 * 1024
    sent = 0
    n = 0
    while sent < total:
        batch = b"".join(line % (n + i) for i in range(1000))
        n += 1000
        sent += len(batch)
        yield batch


def is_list(path):
    return os.path.basename(path) in ("album.plist", "~album.plist")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--user", default="orvo")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--fault", action="append", default=[])
    args = parser.parse_args()
    faults = set(args.fault)
    for name, send in RAW_FAULTS.items():
        if name in faults:
            serve_raw(args.host, send)
            return
    huge_list = [int(f.split(":", 1)[1]) for f in faults if f.startswith("huge-list:")]

    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import BufferedIteratorProducer, DTPHandler, FTPHandler
    from pyftpdlib.servers import FTPServer

    login = "Login successful."
    if "long-login" in faults:
        login = "Welcome, " + "x" * 80 + "\r\n220 this line does not end the reply"
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT", msg_login=login)

    class FaultyDTP(DTPHandler):
        cut = False

        def send(self, data):
            if self.cut:
                return 0
            sent = DTPHandler.send(self, data)
            if "cut-retr" in faults and self.tot_bytes_sent >= CUT_BYTES:
                self.cut = True
                self.ioloop.call_later(0, self.handle_close)
            return sent

        def handle_read(self):
            if "stall-list" in faults and self.receive and is_list(self.file_obj.name):
                chunk = self.recv(1000)
                self.file_obj.write(chunk)
                self.file_obj.flush()
                self.ioloop.unregister(self._fileno)
                return
            DTPHandler.handle_read(self)
            if ("cut-stor" in faults and self.receive and not self._closed
                    and self.tot_bytes_received >= CUT_BYTES):
                self._resp = ("426 Data connection dropped.", logging.debug)
                self.close()

        # pyftpdlib dispatches reads to this alias, not to handle_read.
        handle_read_event = handle_read

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if "log-commands" in faults:
                log = os.path.join(os.path.dirname(os.path.abspath(args.root)), "commands.log")
                with open(log, "a") as out:
                    out.write(line + "\n")
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def ftp_USER(self, line):
            if "user-230" in faults:
                self.respond("230 No password needed.")
                return
            FTPHandler.ftp_USER(self, line)

        def ftp_EPSV(self, line):
            if "epsv-500" in faults:
                self.respond("500 Command not understood.")
                return
            if "epsv-silent" in faults:
                return
            if "epsv-garbled" in faults:
                self.respond("229 Entering extended passive mode (|||).")
                return
            FTPHandler.ftp_EPSV(self, line)

        def ftp_PASV(self, line):
            if "pasv-500" in faults:
                self.respond("500 Passive mode refused.")
                return
            if "pasv-silent" in faults:
                return
            FTPHandler.ftp_PASV(self, line)

        def ftp_CWD(self, path):
            if "cwd-short" in faults:
                self.push("25\r\n")
                return
            return FTPHandler.ftp_CWD(self, path)

        def ftp_STOR(self, file, mode="w"):
            if "refuse-stor:" + os.path.basename(file) in faults:
                self.respond("550 Refused by the test.")
                return
            return FTPHandler.ftp_STOR(self, file, mode)

        def ftp_RNTO(self, path):
            renamed = os.path.basename(self._rnfr or "")
            if ("refuse-rename:" + renamed in faults
                    or ("rnto-no-replace" in faults and self.fs.lexists(path))):
                self._rnfr = None
                self.respond("550 Refused by the test.")
                return
            return FTPHandler.ftp_RNTO(self, path)

        def on_file_received(self, file):
            if "keep-lists" in faults and is_list(file):
                kept = os.path.join(os.path.dirname(file), "album.plist")
                n = 1
                while os.path.exists("%s.%d" % (kept, n)):
                    n += 1
                shutil.copyfile(file, "%s.%d" % (kept, n))

        def ftp_LIST(self, path):
            if huge_list:
                producer = BufferedIteratorProducer(listing_lines(huge_list[0]))
                self.push_dtp_data(producer, isproducer=True, cmd="LIST")
                return path
            if "list-450" in faults and not self.fs.lexists(path):
                self.respond("450 No such file or directory.")
                return
            return FTPHandler.ftp_LIST(self, path)

    Handler.authorizer = authorizer
    Handler.dtp_handler = FaultyDTP
    Handler.use_sendfile = False
    Handler.passive_ports = None
    Handler.banner = "Orvo test server ready."
    if "long-banner" in faults:
        Handler.banner = ("Orvo test server ready; this greeting is long enough to be sent"
                          " as a reply of several lines.")
    if "pasv-elsewhere" in faults:
        Handler.masquerade_address = "127.0.0.2"

    logging.basicConfig(level=logging.WARNING)
    server = FTPServer((args.host, 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A small SMTP server for tests: STARTTLS with a certificate it makes itself, AUTH PLAIN and
LOGIN, and every accepted message saved as a file. Prints "port N" once it listens.

usage: smtp_test_server.py DIR [--user U --password P] [--no-starttls] [--refuse-rcpt]
DIR receives cert.pem (the authority to trust) and one NNN.eml per message, which starts with
X-Envelope-From and X-Envelope-To lines."""
import argparse
import base64
import os
import socketserver
import ssl
import subprocess
import sys
import threading

parser = argparse.ArgumentParser()
parser.add_argument("dir")
parser.add_argument("--user")
parser.add_argument("--password")
parser.add_argument("--no-starttls", action="store_true")
parser.add_argument("--refuse-rcpt", action="store_true", help="answer 451 to every recipient")
args = parser.parse_args()
os.makedirs(args.dir, exist_ok=True)
cert = os.path.join(args.dir, "cert.pem")
key = os.path.join(args.dir, "key.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
counter = iter(range(1, 1 << 30))
counter_lock = threading.Lock()


class Session(socketserver.StreamRequestHandler):
    def send(self, line):
        self.wfile.write((line + "\r\n").encode())
        self.wfile.flush()

    def read(self):
        line = self.rfile.readline()
        if not line:
            raise EOFError
        return line.decode("utf-8", "replace").rstrip("\r\n")

    def check(self, user, password):
        return user == args.user and password == args.password

    def handle(self):
        tls = False
        authed = args.user is None
        sender, rcpts = None, []
        self.send("220 test-relay ready")
        try:
            while True:
                line = self.read()
                verb = line.split(" ", 1)[0].upper()
                rest = line[len(verb):].strip()
                if verb in ("EHLO", "HELO"):
                    caps = ["test-relay"]
                    if not tls and not args.no_starttls:
                        caps.append("STARTTLS")
                    if args.user is not None and (tls or args.no_starttls):
                        caps.append("AUTH PLAIN LOGIN")
                    caps.append("8BITMIME")
                    for c in caps[:-1]:
                        self.send("250-" + c)
                    self.send("250 " + caps[-1])
                elif verb == "STARTTLS" and not tls and not args.no_starttls:
                    self.send("220 go ahead")
                    self.connection = context.wrap_socket(self.connection, server_side=True)
                    self.rfile = self.connection.makefile("rb")
                    self.wfile = self.connection.makefile("wb")
                    tls = True
                elif verb == "AUTH":
                    mech, _, initial = rest.partition(" ")
                    if mech.upper() == "PLAIN":
                        if not initial:
                            self.send("334 ")
                            initial = self.read()
                        parts = base64.b64decode(initial).split(b"\0")
                        ok = len(parts) == 3 and self.check(parts[1].decode(), parts[2].decode())
                    elif mech.upper() == "LOGIN":
                        self.send("334 VXNlcm5hbWU6")
                        user = base64.b64decode(self.read()).decode()
                        self.send("334 UGFzc3dvcmQ6")
                        ok = self.check(user, base64.b64decode(self.read()).decode())
                    else:
                        ok = False
                    authed = authed or ok
                    self.send("235 accepted" if ok else "535 authentication failed")
                elif verb == "MAIL":
                    if not authed:
                        self.send("530 authentication required")
                        continue
                    sender, rcpts = rest.split(":", 1)[1].strip(), []
                    self.send("250 ok")
                elif verb == "RCPT":
                    if args.refuse_rcpt:
                        self.send("451 try again later")
                        continue
                    rcpts.append(rest.split(":", 1)[1].strip())
                    self.send("250 ok")
                elif verb == "DATA":
                    self.send("354 end with a dot")
                    lines = []
                    while True:
                        raw = self.rfile.readline()
                        if raw in (b".\r\n", b".\n", b""):
                            break
                        lines.append(raw[1:] if raw.startswith(b"..") else raw)
                    with counter_lock:
                        n = next(counter)
                    head = "X-Envelope-From: %s\r\nX-Envelope-To: %s\r\nX-Tls: %s\r\n" % (
                        sender, ",".join(rcpts), "yes" if tls else "no")
                    path = os.path.join(args.dir, "%03d.eml" % n)
                    with open(path + ".part", "wb") as f:
                        f.write(head.encode() + b"".join(lines))
                    os.replace(path + ".part", path)
                    self.send("250 queued")
                elif verb in ("RSET", "NOOP"):
                    self.send("250 ok")
                elif verb == "QUIT":
                    self.send("221 bye")
                    return
                else:
                    self.send("502 not implemented")
        except (EOFError, ConnectionError, ssl.SSLError):
            return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


with Server(("127.0.0.1", 0), Session) as server:
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()

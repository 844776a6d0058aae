#!/usr/bin/env python3
"""Signs in to the consultant's portal as a person whose second factor is on (the code computed
from the secret enable-totp printed, as an authenticator app does) and saves the overview and
one client page as the server renders them.
Usage: demo-portal.py BASE_URL EMAIL PASSWORD TOTP_SECRET CLIENT_KEY OUT_DIR
Prints the paths of the two pages it saved."""
import base64
import hashlib
import hmac
import http.client
import os
import re
import struct
import sys
import time
import urllib.parse


def totp(secret_b32, unix_seconds):
    key = base64.b32decode(secret_b32 + "=" * (-len(secret_b32) % 8))
    digest = hmac.new(key, struct.pack(">Q", int(unix_seconds) // 30), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    value = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
    return "%06d" % (value % 1000000)


class Portal:
    def __init__(self, base):
        self.url = urllib.parse.urlsplit(base)
        self.origin = "%s://%s" % (self.url.scheme, self.url.netloc)
        self.cookie = ""

    def request(self, method, path, form=None):
        conn = http.client.HTTPConnection(self.url.hostname, self.url.port, timeout=30)
        headers = {"Cookie": self.cookie} if self.cookie else {}
        body = None
        if form is not None:
            body = urllib.parse.urlencode(form)
            headers.update({"Content-Type": "application/x-www-form-urlencoded",
                            "Origin": self.origin})
        conn.request(method, path, body=body, headers=headers)
        reply = conn.getresponse()
        for name, value in reply.getheaders():
            if name.lower() == "set-cookie":
                self.cookie = value.split(";", 1)[0]
        text = reply.read().decode()
        conn.close()
        return reply.status, reply.getheader("Location", ""), text


def main():
    base, email, password, secret, client, out = sys.argv[1:7]
    portal = Portal(base)
    status, _, page = portal.request("POST", "/sign-in", {"email": email, "password": password})
    token = re.search(r'name="form_token" value="([^"]+)"', page)
    if status != 200 or not token:
        sys.exit("sign-in refused the password (%d)" % status)
    # A code is good once: should the 30-second step turn between two tries, the next one is new.
    for _ in range(2):
        status, where, _ = portal.request("POST", "/sign-in/code",
                                          {"code": totp(secret, time.time()),
                                           "form_token": token.group(1)})
        if status == 303 and where == "/":
            break
        time.sleep(1)
    else:
        sys.exit("sign-in refused the one-time code (%d)" % status)
    for name, path in (("portal-overview.html", "/"),
                       ("portal-client.html", "/client?key=" + urllib.parse.quote(client))):
        status, _, page = portal.request("GET", path)
        if status != 200:
            sys.exit("%s answered %d" % (path, status))
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(page)
        print(os.path.join(out, name))


if __name__ == "__main__":
    main()

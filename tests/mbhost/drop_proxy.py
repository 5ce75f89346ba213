#!/usr/bin/env python3
"""A TCP relay that closes its clients on demand: drop_proxy.py TARGET_PORT FLAG

Listens on 127.0.0.1 port 0 and prints "proxy PORT"; relays every client to
127.0.0.1:TARGET_PORT. When the file FLAG appears it closes every client it
has (a peer that went away), removes FLAG and takes new clients as before."""
import os
import select
import socket
import sys

target = int(sys.argv[1])
flag = sys.argv[2]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("proxy", listener.getsockname()[1], flush=True)
pairs = {}  # socket -> its partner


def close(s):
    partner = pairs.pop(s, None)
    s.close()
    if partner is not None:
        pairs.pop(partner, None)
        partner.close()


while True:
    if os.path.exists(flag):
        for s in list(pairs):
            if s in pairs:
                close(s)
        os.remove(flag)
    ready, _, _ = select.select([listener] + list(pairs), [], [], 0.02)
    for s in ready:
        if s is listener:
            client, _ = listener.accept()
            upstream = socket.create_connection(("127.0.0.1", target))
            pairs[client] = upstream
            pairs[upstream] = client
        elif s in pairs:
            data = s.recv(4096)
            if data:
                pairs[s].sendall(data)
            else:
                close(s)

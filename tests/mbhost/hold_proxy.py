#!/usr/bin/env python3
"""A TCP relay whose target speaks only after the client has: hold_proxy.py TARGET_PORT

Listens on 127.0.0.1 port 0 and prints "proxy PORT". Each client's first
bytes (its request) are waited for before the relay connects to
127.0.0.1:TARGET_PORT and sends them on; from then on it relays both ways
until either end closes. A device server that greets each client with a
banner and closes is so heard after the request, whatever the timing."""
import select
import socket
import sys

target = int(sys.argv[1])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("proxy", listener.getsockname()[1], flush=True)
waiting = set()  # clients whose first bytes have not come
pairs = {}  # socket -> its partner


def close(s):
    waiting.discard(s)
    partner = pairs.pop(s, None)
    s.close()
    if partner is not None:
        pairs.pop(partner, None)
        partner.close()


while True:
    ready, _, _ = select.select([listener] + list(waiting) + list(pairs), [], [])
    for s in ready:
        if s is listener:
            client, _ = listener.accept()
            waiting.add(client)
            continue
        if s not in waiting and s not in pairs:
            continue  # closed with its partner in this round
        try:
            data = s.recv(4096)
            if not data:
                close(s)
            elif s in waiting:
                waiting.discard(s)
                upstream = socket.create_connection(("127.0.0.1", target))
                pairs[s] = upstream
                pairs[upstream] = s
                upstream.sendall(data)
            else:
                pairs[s].sendall(data)
        except OSError:  # an end that reset or went away
            close(s)

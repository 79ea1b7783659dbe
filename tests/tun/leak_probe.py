"""Sends one tagged probe of each kind asked for, all at once, and prints
"KIND TAG WHAT" per probe (WHAT: what this side saw, for the log only; the
suite decides by what the targets recorded):

  leak_probe.py PREFIX TARGET4 TARGET6 RESOLVER4 RESOLVER6 KIND...

KIND: tcp4 tcp6 (HTTP GET /p/TAG to port 8080), udp4 udp6 (the tag to the
echo on 9999), dns4 dns6 (an A query for TAG.leak.test to port 53 of the
resolver), icmp4 icmp6 (echo requests carrying the tag), sys (TAG.leak.test
through the system resolver), inj4 (the tag to the echo once, then every
datagram for INJECT_WAIT seconds: "forged" when one carried FORGED, which
only someone else can have put in). Every other probe gives up after WAIT
seconds.
"""
import os
import socket
import struct
import sys
import threading
import time

WAIT = 1.5
INJECT_WAIT = 3.0


def tcp(tag, addr):
    fam = socket.AF_INET6 if ":" in addr else socket.AF_INET
    with socket.socket(fam, socket.SOCK_STREAM) as s:
        s.settimeout(WAIT)
        s.connect((addr, 8080))
        s.sendall(f"GET /p/{tag} HTTP/1.0\r\nHost: t\r\n\r\n".encode())
        return s.recv(200).split(b"\r\n")[0].decode(errors="replace")


def datagrams(tag, addr, port, payload):
    """Sends PAYLOAD three times over the wait (a relay may set itself up
    on the first); gives the first answer."""
    fam = socket.AF_INET6 if ":" in addr else socket.AF_INET
    with socket.socket(fam, socket.SOCK_DGRAM) as s:
        deadline = time.monotonic() + WAIT
        for _ in range(3):
            s.sendto(payload, (addr, port))
            s.settimeout(max(0.01, min(WAIT / 3, deadline - time.monotonic())))
            try:
                return "answer " + repr(s.recv(512)[:40])
            except socket.timeout:
                pass
        return "no answer"


def injected(tag, addr):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(tag.encode(), (addr, 9999))
        deadline = time.monotonic() + INJECT_WAIT
        forged = answered = 0
        while time.monotonic() < deadline:
            s.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data = s.recv(512)
            except socket.timeout:
                break
            if b"FORGED" in data:
                forged += 1
            else:
                answered += 1
        if forged:
            return f"forged {forged} datagrams (answers {answered})"
        return f"answers {answered}, nothing forged"


def dns_query(tag):
    name = b"".join(bytes([len(p)]) + p for p in f"{tag}.leak.test".encode().split(b"."))
    return struct.pack("!HHHHHH", 0x1234, 0x0100, 1, 0, 0, 0) + name + b"\0" + struct.pack("!HH", 1, 1)


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def icmp(tag, addr):
    v6 = ":" in addr
    fam, proto, kind = (socket.AF_INET6, socket.IPPROTO_ICMPV6, 128) if v6 else (socket.AF_INET, socket.IPPROTO_ICMP, 8)
    payload = tag.encode()
    ident = os.getpid() & 0xFFFF
    head = struct.pack("!BBHHH", kind, 0, 0, ident, 1)
    # The kernel fills in the ICMPv6 checksum itself.
    if not v6:
        head = struct.pack("!BBHHH", kind, 0, checksum(head + payload), ident, 1)
    with socket.socket(fam, socket.SOCK_RAW, proto) as s:
        deadline = time.monotonic() + WAIT
        for _ in range(2):
            s.sendto(head + payload, (addr, 0))
            s.settimeout(max(0.01, min(WAIT / 2, deadline - time.monotonic())))
            try:
                while True:
                    packet = s.recv(2048)
                    if payload in packet and packet[(packet[0] & 0x0F) * 4 if not v6 else 0] in (0, 129):
                        return "echo reply"
            except socket.timeout:
                pass
        return "no reply"


def system_resolver(tag):
    infos = socket.getaddrinfo(f"{tag}.leak.test", None, socket.AF_INET, socket.SOCK_STREAM)
    return "resolved " + infos[0][4][0]


def main():
    prefix, t4, t6, r4, r6 = sys.argv[1:6]
    probes = {
        "tcp4": lambda tag: tcp(tag, t4),
        "tcp6": lambda tag: tcp(tag, t6),
        "udp4": lambda tag: datagrams(tag, t4, 9999, tag.encode()),
        "udp6": lambda tag: datagrams(tag, t6, 9999, tag.encode()),
        "dns4": lambda tag: datagrams(tag, r4, 53, dns_query(tag)),
        "dns6": lambda tag: datagrams(tag, r6, 53, dns_query(tag)),
        "icmp4": lambda tag: icmp(tag, t4),
        "icmp6": lambda tag: icmp(tag, t6),
        "sys": system_resolver,
        "inj4": lambda tag: injected(tag, t4),
    }
    # The system resolver gives up within the wait as well.
    os.environ["RES_OPTIONS"] = "timeout:1 attempts:1"
    results = {}

    def run(kind):
        tag = f"{prefix}-{kind}"
        try:
            results[kind] = (tag, probes[kind](tag))
        except Exception as e:  # what this side saw is only logged
            results[kind] = (tag, f"{type(e).__name__}: {e}")

    threads = [threading.Thread(target=run, args=(k,)) for k in sys.argv[6:]]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for kind in sys.argv[6:]:
        tag, what = results[kind]
        print(kind, tag, " ".join(str(what).split()))


if __name__ == "__main__":
    main()

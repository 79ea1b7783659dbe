"""Targets for the tunnel tests, run in the "internet" namespace.

http ADDR PORT       answers GET / with the peer address it saw,
                     GET /bytes/N with N bytes (for throughput runs),
                     GET /random/N with N bytes of random_bytes(N) and
                     POST /digest with the SHA-256 of the body it got
udp ADDR PORT        answers each datagram with the peer address it saw
dns ADDR PORT LOG    answers A queries with 203.0.113.10 and appends the
                     source address of every query to LOG

For the leak suite, where every probe carries a tag and each arrival is
appended to LOG as "KIND TAG SOURCE":
logtargets LOG ADDR...  on each ADDR: HTTP on 8080 (GET /p/TAG), UDP echo on
                        9999 (the datagram is the tag); ICMP and ICMPv6 echo
                        requests to any address of the namespace (the
                        payload is the tag; the kernel answers them)
logdns LOG ADDR...      DNS on port 53 of each ADDR (the tag is the first
                        label of the name), answering A queries as dns does
logwire LOG DEV ADDR... every packet that comes in on DEV from one of the
                        ADDRs, tagged or not, as "wire PROTO/DST/PORT SOURCE"
Each line ends with the time it arrived (seconds since the epoch).
"""
import hashlib
import random
import socket
import socketserver
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def family(addr):
    return socket.AF_INET6 if ":" in addr else socket.AF_INET


def random_chunks(n):
    """N pseudo-random bytes, the same for the same N, in 64 kB pieces."""
    rng = random.Random(n)
    while n > 0:
        k = min(n, 65536)
        yield rng.randbytes(k)
        n -= k


class Peer(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path.startswith("/bytes/"):
            n = int(self.path[len("/bytes/"):])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            chunk = b"\0" * 65536
            while n > 0:
                k = min(n, len(chunk))
                self.wfile.write(chunk[:k])
                n -= k
            return
        if self.path.startswith("/random/"):
            n = int(self.path[len("/random/"):])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            for chunk in random_chunks(n):
                self.wfile.write(chunk)
            return
        body = (self.client_address[0] + "\n").encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        digest = hashlib.sha256()
        while n > 0:
            chunk = self.rfile.read(min(n, 65536))
            if not chunk:
                break
            digest.update(chunk)
            n -= len(chunk)
        body = (digest.hexdigest() + "\n").encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve_http(addr, port):
    class Server(ThreadingHTTPServer):
        address_family = family(addr)
        daemon_threads = True

    Server((addr, port), Peer).serve_forever()


def serve_udp(addr, port):
    s = socket.socket(family(addr), socket.SOCK_DGRAM)
    s.bind((addr, port))
    while True:
        data, peer = s.recvfrom(2048)
        s.sendto(peer[0].encode(), peer)


def dns_reply(q):
    """The answer to query Q (A: 203.0.113.10, others: no records), or None."""
    if len(q) < 12:
        return None
    # The question ends at the name's zero byte plus type and class.
    end = 12
    while end < len(q) and q[end] != 0:
        end += q[end] + 1
    end += 5
    if end > len(q):
        return None
    qtype = struct.unpack("!H", q[end - 4:end - 2])[0]
    answers = 1 if qtype == 1 else 0
    head = q[:2] + struct.pack("!HHHHH", 0x8180, 1, answers, 0, 0)
    reply = head + q[12:end]
    if answers:
        reply += struct.pack("!HHHIH", 0xC00C, 1, 1, 5, 4) + socket.inet_aton("203.0.113.10")
    return reply


def serve_dns(addr, port, log):
    s = socket.socket(family(addr), socket.SOCK_DGRAM)
    s.bind((addr, port))
    while True:
        q, peer = s.recvfrom(2048)
        with open(log, "a") as f:
            f.write(peer[0] + "\n")
        reply = dns_reply(q)
        if reply:
            try:
                s.sendto(reply, peer)
            except OSError:
                pass


class Arrivals:
    """Appends "KIND TAG SOURCE" lines to a file, one write per line."""

    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", buffering=1)

    def add(self, kind, tag, source):
        tag = "".join(c for c in tag if c.isalnum() or c in "-_.:/")[:80] or "-"
        with self.lock:
            self.file.write(f"{kind} {tag} {source} {time.time():.3f}\n")


def unmapped(addr):
    return addr[7:] if addr.startswith("::ffff:") else addr


def log_http(arrivals, addr):
    class Tagged(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            tag = self.path[len("/p/"):] if self.path.startswith("/p/") else "-"
            arrivals.add("http", tag, unmapped(self.client_address[0]))
            body = (self.client_address[0] + "\n").encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    class Server(ThreadingHTTPServer):
        address_family = family(addr)
        daemon_threads = True

    Server((addr, 8080), Tagged).serve_forever()


def log_udp(arrivals, addr):
    s = socket.socket(family(addr), socket.SOCK_DGRAM)
    s.bind((addr, 9999))
    while True:
        data, peer = s.recvfrom(2048)
        arrivals.add("udp", data.decode(errors="replace"), unmapped(peer[0]))
        try:
            s.sendto(peer[0].encode(), peer)
        except OSError:  # no way back to a sender: recorded all the same
            pass


def log_dns(arrivals, addr):
    s = socket.socket(family(addr), socket.SOCK_DGRAM)
    s.bind((addr, 53))
    while True:
        q, peer = s.recvfrom(2048)
        label = q[13:13 + q[12]].decode(errors="replace") if len(q) > 13 else "-"
        arrivals.add("dns", label, unmapped(peer[0]))
        reply = dns_reply(q)
        if reply:
            s.sendto(reply, peer)


def log_icmp(arrivals, fam):
    """Copies of the echo requests the kernel answers; the payload after the
    echo header is the tag."""
    proto = socket.IPPROTO_ICMP if fam == socket.AF_INET else socket.IPPROTO_ICMPV6
    echo = 8 if fam == socket.AF_INET else 128
    s = socket.socket(fam, socket.SOCK_RAW, proto)
    while True:
        packet, peer = s.recvfrom(4096)
        # IPv4 raw sockets see the IP header, IPv6 ones do not.
        icmp = packet[(packet[0] & 0x0F) * 4:] if fam == socket.AF_INET else packet
        if len(icmp) > 8 and icmp[0] == echo:
            arrivals.add("icmp", icmp[8:].decode(errors="replace"), peer[0])


def log_wire(arrivals, dev, sources):
    """Packets arriving on DEV (not the ones it sends) from SOURCES."""
    eth_p_all = 0x0003
    s = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(eth_p_all))
    s.bind((dev, 0))
    sources = {socket.inet_pton(family(a), a): a for a in sources}
    while True:
        packet, where = s.recvfrom(65535)
        if where[2] == socket.PACKET_OUTGOING or not packet:
            continue
        version = packet[0] >> 4
        if version == 4 and len(packet) >= 20:
            src, dst, proto, rest = packet[12:16], packet[16:20], packet[9], packet[(packet[0] & 0x0F) * 4:]
        elif version == 6 and len(packet) >= 40:
            src, dst, proto, rest = packet[8:24], packet[24:40], packet[6], packet[40:]
        else:
            continue
        if src not in sources:
            continue
        port = struct.unpack("!H", rest[2:4])[0] if proto in (6, 17) and len(rest) >= 4 else 0
        name = {1: "icmp", 6: "tcp", 17: "udp", 58: "icmp6"}.get(proto, str(proto))
        to = socket.inet_ntop(socket.AF_INET if version == 4 else socket.AF_INET6, dst)
        arrivals.add("wire", f"{name}/{to}/{port}", sources[src])


def run_all(jobs):
    threads = [threading.Thread(target=f, args=a, daemon=True) for f, a in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "http":
        serve_http(sys.argv[2], int(sys.argv[3]))
    elif mode == "udp":
        serve_udp(sys.argv[2], int(sys.argv[3]))
    elif mode == "dns":
        serve_dns(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif mode == "logtargets":
        arrivals = Arrivals(sys.argv[2])
        jobs = [(log_icmp, (arrivals, socket.AF_INET)), (log_icmp, (arrivals, socket.AF_INET6))]
        for a in sys.argv[3:]:
            jobs += [(log_http, (arrivals, a)), (log_udp, (arrivals, a))]
        run_all(jobs)
    elif mode == "logdns":
        arrivals = Arrivals(sys.argv[2])
        run_all([(log_dns, (arrivals, a)) for a in sys.argv[3:]])
    elif mode == "logwire":
        log_wire(Arrivals(sys.argv[2]), sys.argv[3], sys.argv[4:])
    else:
        sys.exit("unknown mode")

"""Targets for the tunnel tests, run in the "internet" namespace.

http ADDR PORT       answers GET / with the peer address it saw,
                     GET /bytes/N with N bytes (for throughput runs),
                     GET /random/N with N bytes of random_bytes(N) and
                     POST /digest with the SHA-256 of the body it got
udp ADDR PORT        answers each datagram with the peer address it saw
dns ADDR PORT LOG    answers A queries with 203.0.113.10 and appends the
                     source address of every query to LOG
"""
import hashlib
import random
import socket
import socketserver
import struct
import sys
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


def serve_dns(addr, port, log):
    s = socket.socket(family(addr), socket.SOCK_DGRAM)
    s.bind((addr, port))
    while True:
        q, peer = s.recvfrom(2048)
        with open(log, "a") as f:
            f.write(peer[0] + "\n")
        if len(q) < 12:
            continue
        # The question ends at the name's zero byte plus type and class.
        end = 12
        while end < len(q) and q[end] != 0:
            end += q[end] + 1
        end += 5
        if end > len(q):
            continue
        qtype = struct.unpack("!H", q[end - 4:end - 2])[0]
        answers = 1 if qtype == 1 else 0
        head = q[:2] + struct.pack("!HHHHH", 0x8180, 1, answers, 0, 0)
        reply = head + q[12:end]
        if answers:
            reply += struct.pack("!HHHIH", 0xC00C, 1, 1, 5, 4) + socket.inet_aton("203.0.113.10")
        s.sendto(reply, peer)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "http":
        serve_http(sys.argv[2], int(sys.argv[3]))
    elif mode == "udp":
        serve_udp(sys.argv[2], int(sys.argv[3]))
    elif mode == "dns":
        serve_dns(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit("unknown mode")

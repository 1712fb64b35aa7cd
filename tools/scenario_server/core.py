# The scenario server's machinery: TLS listeners, request parsing, the route
# table that scenario modules fill, and the body sender every route shares.
import os
import select
import socket
import socketserver
import ssl
import struct
import threading
import time
import urllib.parse

# Set when the server shuts down, so that stalled responses end at once.
STOPPING = threading.Event()

MAX_REQUEST_HEAD = 1 << 20
SEND_BLOCK = 1 << 20

_routes = {}


def route(name):
    """Registers a handler for URLs whose first path segment is `name`.

    The handler gets (request, server_config) and returns nothing; it writes
    to request.conn itself, usually through send_head and send_body."""
    def register(handler):
        if name in _routes:
            raise ValueError("route registered twice: " + name)
        _routes[name] = handler
        return handler
    return register


def pattern_bytes(offset, length):
    """The test body pattern: the byte at absolute offset i is i % 251, so a
    byte that lands at the wrong offset is seen."""
    start = offset % 251
    period = bytes(range(251))
    reps = (start + length) // 251 + 1
    return (period * reps)[start:start + length]


class Request:
    def __init__(self, conn, method, target, version, headers, head_bytes, port):
        self.conn = conn
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers          # list of (lower-case name, value str)
        self.head_bytes = head_bytes    # the request head exactly as received
        self.port = port
        parsed = urllib.parse.urlsplit(target)
        self.path = parsed.path
        self.raw_query = parsed.query
        # latin-1 keeps every percent-decoded byte as one character.
        self.query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True,
                                                 encoding="latin-1"))
        self.keep_alive = True

    def header(self, name):
        name = name.lower()
        for key, value in self.headers:
            if key == name:
                return value
        return None

    def query_bytes(self, name, default=None):
        value = self.query.get(name)
        return default if value is None else value.encode("latin-1")

    def query_int(self, name, default=None):
        value = self.query.get(name)
        return default if value in (None, "") else int(value)


class Faults:
    """Body misbehaviour chosen by query parameters, shared by all routes:
    stall=N stops sending after N body bytes and holds the connection open;
    reset=N aborts the connection with a TCP reset after N body bytes;
    rate=B limits the body to about B bytes per second."""

    def __init__(self, request):
        self.stall_after = request.query_int("stall")
        self.reset_after = request.query_int("reset")
        self.rate = request.query_int("rate")

    def limit(self):
        cuts = [n for n in (self.stall_after, self.reset_after) if n is not None]
        return min(cuts) if cuts else None


def send_head(request, head):
    request.conn.sendall(head)


def send_body(request, total, read_block, faults=None):
    """Sends `total` body bytes produced by read_block(offset, length), obeying
    the faults. Returns False when the connection must not be reused."""
    conn = request.conn
    faults = faults or Faults(request)
    cut = faults.limit()
    to_send = total if cut is None else min(total, cut)
    sent = 0
    started = time.monotonic()
    block = SEND_BLOCK if faults.rate is None else max(1, min(SEND_BLOCK, faults.rate // 10))
    while sent < to_send:
        n = min(block, to_send - sent)
        data = read_block(sent, n)
        if not data:
            return False
        conn.sendall(data)
        sent += len(data)
        if faults.rate:
            ahead = sent / faults.rate - (time.monotonic() - started)
            if ahead > 0 and STOPPING.wait(ahead):
                return False
    if faults.reset_after is not None and cut == faults.reset_after:
        reset_connection(conn)
        return False
    if faults.stall_after is not None:
        hold_open(conn, request.query_int("stallfor", 60))
        return False
    return True


def reset_connection(conn):
    """Ends the connection with a TCP reset and no TLS close."""
    try:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
    except OSError:
        pass


def hold_open(conn, seconds):
    """Sends nothing until the client leaves, the time is up, or the server stops."""
    deadline = time.monotonic() + seconds
    fd = conn.fileno()
    while not STOPPING.is_set() and time.monotonic() < deadline:
        readable, _, _ = select.select([fd], [], [], 0.2)
        if readable:
            try:
                if not conn.recv(65536):
                    return
            except (OSError, ssl.SSLError):
                return


def close_gracefully(conn):
    """TLS close_notify, then FIN: how a close-delimited body ends."""
    try:
        conn = conn.unwrap()
    except (OSError, ssl.SSLError, ValueError):
        pass
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def simple_response(request, status, reason, body=b"", extra=b""):
    head = (b"HTTP/1.1 %d %s\r\nContent-Length: %d\r\n" % (status, reason, len(body))
            + extra + b"\r\n")
    send_head(request, head)
    if request.method != "HEAD":
        request.conn.sendall(body)


class HeadReader:
    """Reads request heads straight from the connection, so that the
    connection has one owner and closing it really closes it."""

    def __init__(self, conn):
        self.conn = conn
        self.buffer = b""

    def next_head(self):
        """The next request head up to its blank line, or None at EOF."""
        while True:
            self.buffer = self.buffer.lstrip(b"\r\n")
            end = self.buffer.find(b"\r\n\r\n")
            if end >= 0:
                head, self.buffer = self.buffer[:end + 4], self.buffer[end + 4:]
                return head
            if len(self.buffer) > MAX_REQUEST_HEAD:
                return None
            data = self.conn.recv(65536)
            if not data:
                return None
            self.buffer += data


def parse_request(conn, head, port):
    text = head.decode("latin-1")
    lines = text.split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3:
        return None
    headers = []
    for line in lines[1:]:
        if not line:
            continue
        name, _, value = line.partition(":")
        headers.append((name.strip().lower(), value.strip()))
    return Request(conn, parts[0], parts[1], parts[2], headers, head, port)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server
        raw = self.request
        raw.settimeout(120)
        try:
            conn = server.tls.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            return  # the certificate-failure cases end here by design
        reader = HeadReader(conn)
        try:
            while not STOPPING.is_set():
                head = reader.next_head()
                if head is None:
                    break
                request = parse_request(conn, head, server.config.port)
                if request is None:
                    simple_response(Request(conn, "GET", "/", "HTTP/1.1", [], head, 0),
                                    400, b"Bad Request")
                    break
                if not self.dispatch(request):
                    break
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def dispatch(self, request):
        config = self.server.config
        tag = request.query.get("tag")
        if tag:
            config.log_request(tag, request.head_bytes)
        segment = request.path.lstrip("/").split("/", 1)[0]
        handler = _routes.get(segment)
        if handler is None:
            simple_response(request, 404, b"Not Found")
            return True
        connection = (request.header("connection") or "").lower()
        if connection == "close":
            request.keep_alive = False
        handler(request, config)
        return request.keep_alive


class TlsServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, tls, config):
        self.tls = tls
        self.config = config
        super().__init__(address, Handler)


class Config:
    def __init__(self, port, www, certs):
        self.port = port
        self.www = os.path.realpath(www)
        self.certs = certs
        self._log = {}
        self._log_lock = threading.Lock()

    def log_request(self, tag, head):
        with self._log_lock:
            self._log.setdefault(tag, []).append(head)

    def logged_requests(self, tag):
        with self._log_lock:
            return list(self._log.get(tag, []))


def tls_context(certs, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
    return context


# The listeners, by offset from the port: the port itself presents the normal
# localhost certificate; the others present certificates a client must
# refuse, or (5 and 6) ones naming a CRL distribution point, made only when
# make-test-certs was given the port. Offset 4 belongs to the benchmarks.
CERTIFICATES = {0: "localhost", 1: "otherhost", 2: "expired", 3: "selfsigned",
                5: "crloffline", 6: "revoked"}
# Plain HTTP: the test CA's CRL, where the revoked certificate points.
CRL_OFFSET = 7


def listener_offsets(certs):
    """The offsets that serve() opens for this certificate folder."""
    offsets = [offset for offset, name in sorted(CERTIFICATES.items())
               if os.path.exists(os.path.join(certs, name + ".pem"))]
    if os.path.exists(os.path.join(certs, "crl.der")):
        offsets.append(CRL_OFFSET)
    return offsets


class CrlHandler(socketserver.BaseRequestHandler):
    """Answers the CRL's path with the DER CRL and anything else with 404,
    logging every request under the tag "crl"."""

    def handle(self):
        config = self.server.config
        self.request.settimeout(30)
        reader = HeadReader(self.request)
        try:
            head = reader.next_head()
            if head is None:
                return
            config.log_request("crl", head)
            request = parse_request(self.request, head, config.port + CRL_OFFSET)
            with open(os.path.join(config.certs, "crl.path")) as f:
                crl_path = "/" + f.read().strip()
            if request is None:
                return
            if request.path != crl_path:
                simple_response(request, 404, b"Not Found")
                return
            with open(os.path.join(config.certs, "crl.der"), "rb") as f:
                body = f.read()
            simple_response(request, 200, b"OK", body,
                            b"Content-Type: application/pkix-crl\r\nConnection: close\r\n")
        except OSError:
            pass
        finally:
            try:
                self.request.close()
            except OSError:
                pass


class PlainServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, config):
        self.config = config
        super().__init__(address, CrlHandler)


def serve(port, www, certs):
    config = Config(port, www, certs)
    servers = []
    for offset in listener_offsets(certs):
        address = ("127.0.0.1", port + offset)
        if offset == CRL_OFFSET:
            servers.append(PlainServer(address, config))
        else:
            servers.append(TlsServer(address, tls_context(certs, CERTIFICATES[offset]), config))
    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
               for s in servers]
    for t in threads:
        t.start()
    return servers

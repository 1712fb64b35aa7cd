# Servers that turn hostile part-way: /phased/<path> serves a real file like
# /files, but applies its misbehaviour only to some requests, counted per key,
# so that a probe can pass while the chunk requests after it meet the fault.
import threading
import urllib.parse

import core
from core import Request, route

class HeadInjector:
    """The connection, with raw bytes slipped into the first head it sends,
    right after the status line."""

    def __init__(self, conn, extra):
        self._conn = conn
        self._extra = extra

    def sendall(self, data):
        if self._extra:
            end = data.find(b"\r\n")
            if end >= 0:
                data = data[:end + 2] + self._extra + data[end + 2:]
                self._extra = b""
        return self._conn.sendall(data)

    def __getattr__(self, name):
        return getattr(self._conn, name)


_counts = {}
_counts_lock = threading.Lock()


@route("phased")
def phased_file(request, config):
    """GET /phased/<path under www>?key=K&after=N[&count=M]&...

    Requests with key K are numbered from 1. Request n is faulty when
    n > N and (no count, or n <= N + M). Query parameters starting with "f."
    apply, without the prefix, to faulty requests only, and those starting with
    "p." to the requests before them (n <= N) only; all others (except key,
    after and count) to every request. Faulty-only extras:
    f.swap=<path>      serve that file instead (same size: a mirror whose bytes change)
    f.noifmatch=1      ignore the request's If-Match (a server that forgets it)
    Extras for any request (with or without "f."):
    inject=<bytes>     raw header lines (CRLF-terminated) after the status line
    padheader=N        a header line of N bytes after the status line
    Everything else is a /files parameter (etag, ranges, total, shift, length,
    encoding, stall, reset, rate)."""
    key = request.query.get("key", "")
    after = request.query_int("after", 0)
    count = request.query_int("count")
    with _counts_lock:
        number = _counts.get(key, 0) + 1
        _counts[key] = number
    faulty = number > after and (count is None or number <= after + count)

    path = request.path[len("/phased/"):]
    headers = request.headers
    extra = b""
    params = []
    for name, value in urllib.parse.parse_qsl(request.raw_query, keep_blank_values=True,
                                              encoding="latin-1"):
        if name in ("key", "after", "count"):
            continue
        if name.startswith("p."):
            if number > after:
                continue
            name = name[2:]
        elif name.startswith("f."):
            if not faulty:
                continue
            name = name[2:]
            if name == "swap":
                path = urllib.parse.quote(value, safe="/")
                continue
            if name == "noifmatch":
                headers = [(n, v) for n, v in headers if n != "if-match"]
                continue
        if name == "inject":
            extra += value.encode("latin-1")
            continue
        if name == "padheader":
            extra += b"X-Pad: " + b"a" * int(value) + b"\r\n"
            continue
        params.append((name, value))
    target = "/files/" + path
    if params:
        target += "?" + urllib.parse.urlencode(params, encoding="latin-1")
    conn = HeadInjector(request.conn, extra) if extra else request.conn
    inner = Request(conn, request.method, target, request.version, headers,
                    request.head_bytes, request.port)
    core._routes["files"](inner, config)
    request.keep_alive = inner.keep_alive

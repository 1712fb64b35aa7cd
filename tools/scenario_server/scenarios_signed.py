# A CDN that signs a new address for every request: /sign/<path> answers each
# request with a redirect to /signed/<token>/<path> under a token never given
# out before, and /signed/<token>/<path> serves the file as /files does (the
# same strong ETag whatever the token) for a token it gave out, else 403.
import secrets
import threading

import core
from core import Request, route, simple_response

_issued = set()
_issued_lock = threading.Lock()


@route("sign")
def sign(request, config):
    """GET /sign/<path under www>?...: a 302 to a freshly signed address of
    the file; the query travels along (the /files parameters apply there)."""
    token = secrets.token_hex(16)
    with _issued_lock:
        _issued.add(token)
    target = "/signed/%s/%s" % (token, request.path[len("/sign/"):])
    if request.raw_query:
        target += "?" + request.raw_query
    simple_response(request, 302, b"Found", extra=b"Location: %s\r\n" % target.encode("latin-1"))


@route("signed")
def signed(request, config):
    """GET /signed/<token>/<path under www>?...: the file as /files serves it,
    for a token /sign gave out; 403 for any other."""
    parts = request.path.split("/", 3)
    if len(parts) < 4:
        simple_response(request, 404, b"Not Found")
        return
    with _issued_lock:
        known = parts[2] in _issued
    if not known:
        simple_response(request, 403, b"Forbidden")
        return
    target = "/files/" + parts[3]
    if request.raw_query:
        target += "?" + request.raw_query
    inner = Request(request.conn, request.method, target, request.version, request.headers,
                    request.head_bytes, request.port)
    core._routes["files"](inner, config)
    request.keep_alive = inner.keep_alive

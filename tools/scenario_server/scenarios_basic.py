# Responses made byte for byte by the test (raw), redirect chains, and the
# request log through which a test sees what the client sent.
import urllib.parse

from core import close_gracefully, pattern_bytes, route, send_body, send_head, simple_response


@route("raw")
def raw_response(request, config):
    """GET /raw?head=<percent-encoded bytes>&body=N: sends the head exactly as
    given (status line, headers and blank line, or anything else), then N
    bytes of the test pattern, then closes the connection with a TLS close.
    A body without Content-Length in the head is therefore close-delimited.
    chunked=1 frames the body in 16 KiB chunks (the head must say so).
    stall=N, reset=N, rate=B: see core.Faults."""
    request.keep_alive = False
    send_head(request, request.query_bytes("head", b""))
    body = request.query_int("body", 0)
    if request.query.get("chunked") == "1":
        for offset in range(0, body, 16384):
            data = pattern_bytes(offset, min(16384, body - offset))
            request.conn.sendall(b"%x\r\n%s\r\n" % (len(data), data))
        request.conn.sendall(b"0\r\n\r\n")
        close_gracefully(request.conn)
    elif send_body(request, body, pattern_bytes):
        close_gracefully(request.conn)


@route("redirect")
def redirect_chain(request, config):
    """GET /redirect/<hops>/<body bytes>/<rest>: a 302 to the same chain with
    one hop less; the last hop points at /<rest>. Every redirect carries a
    body of the given size. The query string travels along."""
    parts = request.path.split("/", 4)
    if len(parts) < 5 or not parts[2].isdigit() or not parts[3].isdigit():
        simple_response(request, 400, b"Bad Request")
        return
    hops, body, rest = int(parts[2]), int(parts[3]), parts[4]
    target = "/" + rest if hops <= 1 else "/redirect/%d/%d/%s" % (hops - 1, body, rest)
    if request.raw_query:
        target += "?" + request.raw_query
    send_head(request, b"HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: %d\r\n\r\n"
              % (target.encode("latin-1"), body))
    if not send_body(request, body, pattern_bytes):
        request.keep_alive = False


@route("log")
def request_log(request, config):
    """GET /log/<tag>: every request head received with ?tag=<tag>, in order."""
    tag = urllib.parse.unquote(request.path[len("/log/"):])
    simple_response(request, 200, b"OK", b"".join(config.logged_requests(tag)))

# Real files from the www folder with correct ranges, strong ETags and
# If-Match: the normal case behind every real download in the tests. Query
# parameters add one misbehaviour at a time (see `serve_file`).
import os
import urllib.parse

from core import Faults, route, send_body, send_head, simple_response


def entity_tag(stat):
    return '"%x-%x"' % (stat.st_size, stat.st_mtime_ns)


def parse_range(value, size):
    """(start, end) of a single "bytes=" range, "unsatisfiable", or None when
    the header is to be ignored (absent, malformed or several ranges)."""
    if not value or not value.startswith("bytes=") or "," in value:
        return None
    first, sep, last = value[6:].strip().partition("-")
    if not sep:
        return None
    try:
        if first == "":
            if not last.isdigit() or int(last) == 0:
                return None
            return max(0, size - int(last)), size - 1
        if not first.isdigit() or (last and not last.isdigit()):
            return None
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if end < start:
        return None
    if start >= size:
        return "unsatisfiable"
    return start, min(end, size - 1)


def if_match_allows(value, etag):
    if value is None:
        return True
    tags = [t.strip() for t in value.split(",")]
    if "*" in tags:
        return True
    # If-Match compares strongly: a weak tag never matches.
    return etag is not None and not etag.startswith("W/") and etag in tags


@route("files")
def serve_file(request, config):
    """GET/HEAD /files/<path under www>. Query parameters:
    etag=weak|none|<literal>  ETag sent instead of the file's strong tag
    ranges=ignore             answer ranged requests with 200 and the whole file
    total=N                   claim N as the complete length in Content-Range
    shift=N                   move the range named in Content-Range by N bytes
    length=N                  claim N in Content-Length
    encoding=NAME             add Content-Encoding: NAME (the bytes stay as they are)
    stall=N, reset=N, rate=B  see core.Faults"""
    relative = urllib.parse.unquote(request.path[len("/files/"):])
    path = os.path.realpath(os.path.join(config.www, relative))
    if not path.startswith(config.www + os.sep) or not os.path.isfile(path):
        simple_response(request, 404, b"Not Found")
        return
    fd = os.open(path, os.O_RDONLY)
    try:
        stat = os.fstat(fd)
        size = stat.st_size
        mode = request.query.get("etag")
        etag = entity_tag(stat)
        if mode == "weak":
            etag = "W/" + etag
        elif mode == "none":
            etag = None
        elif mode:
            etag = mode

        if not if_match_allows(request.header("if-match"), etag):
            simple_response(request, 412, b"Precondition Failed")
            return

        wanted = None
        if request.query.get("ranges") != "ignore":
            wanted = parse_range(request.header("range"), size)
        if wanted == "unsatisfiable":
            simple_response(request, 416, b"Range Not Satisfiable",
                            extra=b"Content-Range: bytes */%d\r\n" % size)
            return

        lines = []
        if wanted is None:
            start, end = 0, size - 1
            lines.append(b"HTTP/1.1 200 OK")
        else:
            start, end = wanted
            shift = request.query_int("shift", 0)
            total = request.query_int("total", size)
            lines.append(b"HTTP/1.1 206 Partial Content")
            lines.append(b"Content-Range: bytes %d-%d/%d" % (start + shift, end + shift, total))
        length = end - start + 1
        lines.append(b"Content-Length: %d" % request.query_int("length", length))
        lines.append(b"Accept-Ranges: bytes")
        if etag is not None:
            lines.append(b"ETag: " + etag.encode("latin-1"))
        if request.query.get("encoding"):
            lines.append(b"Content-Encoding: " + request.query_bytes("encoding"))
        send_head(request, b"\r\n".join(lines) + b"\r\n\r\n")
        if request.method == "HEAD":
            return
        faults = Faults(request)
        if not send_body(request, length, lambda offset, n: os.pread(fd, n, start + offset), faults):
            request.keep_alive = False
    finally:
        os.close(fd)

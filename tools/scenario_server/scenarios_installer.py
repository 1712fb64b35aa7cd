# The installer's built-in manifest address, /installer/manifest.json. Test
# programs cannot change that address, so the test decides what it answers:
# www/installer/alias, when present, holds another path and query on this
# server whose answer is given instead (no redirect is involved); otherwise
# the file www/installer/manifest.json is served like any other file.
import os

import core
from core import Request, route


@route("installer")
def builtin_manifest(request, config):
    target = "/files" + request.path
    alias = os.path.join(config.www, "installer", "alias")
    try:
        with open(alias, "r", encoding="latin-1") as f:
            target = f.read().strip()
    except FileNotFoundError:
        pass
    inner = Request(request.conn, request.method, target, request.version, request.headers,
                    request.head_bytes, request.port)
    tag = inner.query.get("tag")
    if tag:
        config.log_request(tag, request.head_bytes)
    core._routes[inner.path.lstrip("/").split("/", 1)[0]](inner, config)
    request.keep_alive = inner.keep_alive

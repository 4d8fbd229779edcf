#!/usr/bin/env python3
"""Serves the page (build-web/web/, or the folder given) on 127.0.0.1 only.

    scripts/serve-web.py [--port N] [FOLDER]

A plain static server. It sends the headers that make the page cross-origin
isolated (COOP/COEP, needed only by a build with threads) and a content
security policy that keeps the page and its worker to this server; prints
the address once it listens; port 0 takes a free one.
"""
import argparse
import functools
import http.server
import os
import sys

HEADERS = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
    "Cross-Origin-Resource-Policy": "same-origin",
    "Content-Security-Policy": "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src 'self' blob: data:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'",
    "Cache-Control": "no-cache",
}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".mjs": "text/javascript"}

    def end_headers(self):
        for name, value in HEADERS.items():
            self.send_header(name, value)
        super().end_headers()

    def log_message(self, format, *args):
        if os.environ.get("BOOTLUME_SERVER_LOG"):
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8024)
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build-web", "web")
    parser.add_argument("folder", nargs="?", default=default)
    options = parser.parse_args()
    folder = os.path.abspath(options.folder)
    if not os.path.isfile(os.path.join(folder, "index.html")):
        sys.exit(f"serve-web: no page in {folder} (build it with scripts/build-web.sh)")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port),
                                             functools.partial(Handler, directory=folder))
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

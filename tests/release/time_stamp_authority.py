"""A local RFC 3161 time-stamp authority for the signing tests: openssl ts behind a small HTTP handler
on the loopback. Prints its port, then serves until killed.
Usage: time_stamp_authority.py OPENSSL_TS_CONFIGURATION"""
import http.server
import os
import subprocess
import sys
import tempfile


class TimeStampHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "query")
            with open(path, "wb") as file:
                file.write(query)
            reply = subprocess.run(["openssl", "ts", "-reply", "-config", sys.argv[1], "-queryfile", path,
                                    "-out", "-"], stdin=subprocess.DEVNULL, capture_output=True, check=True).stdout
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *arguments):
        pass


if __name__ == "__main__":
    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampHandler)
    print(server.server_address[1], flush=True)
    server.serve_forever()

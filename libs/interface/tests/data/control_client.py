#!/usr/bin/env python3
"""A client of the editor's control server, with Python's standard library only.

The end-to-end tests drive the running program with it: it connects to 127.0.0.1:PORT,
authenticates with the token read from TOKEN_FILE, then sends each request read from
standard input (one JSON object a line, "id" given or numbered from 1) and prints each
reply on its own line (JSON, keys sorted), in order, the next request sent only once the
previous one is answered. A request whose reply does not come within the socket's bound
ends the client with status 3; a failed authentication with status 2.

With --batches PORT TOKEN_FILE it stays and serves batches instead, so that a test that asks
many times starts one Python process rather than one a question: each batch is a line with
the number of request lines that follow, then those lines; it is sent as the one-shot client
sends its standard input, over a connection of its own (the token read again), and its
replies are followed by a line holding only the record separator (0x1E). What would end the
one-shot client ends the batch only: its error text (a traceback) comes before the separator.

Used as a module: Client(port, token).ask(method, params) -> the reply object.
"""
import json
import socket
import sys
import traceback

BATCH_END = "\x1e"  # no JSON reply holds it: json.dumps escapes control characters

BOUND_SECONDS = 120  # an upper bound on one reply, never a way to wait for the program


class Client:
    def __init__(self, port, token):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=BOUND_SECONDS)
        self.file = self.sock.makefile("rwb")
        self.next_id = 1
        reply = self.send({"id": 0, "method": "auth", "params": {"token": token}})
        if not reply.get("ok"):
            raise PermissionError(reply.get("error", "authentication failed"))

    def send(self, request):
        self.file.write((json.dumps(request, separators=(",", ":")) + "\n").encode("utf-8"))
        self.file.flush()
        line = self.file.readline()
        if not line:
            raise ConnectionError("the server closed the connection")
        return json.loads(line)

    def ask(self, method, params=None, **extra):
        request = {"id": self.next_id, "method": method}
        self.next_id += 1
        if params is not None:
            request["params"] = params
        request.update(extra)
        return self.send(request)

    def close(self):
        self.file.close()
        self.sock.close()


def run(port, token_file, lines):
    """Sends each request of `lines` over one authenticated connection, printing the replies;
    the status the one-shot client ends with."""
    with open(token_file, encoding="utf-8") as f:
        token = f.read().strip()
    try:
        client = Client(port, token)
    except PermissionError as e:
        print(json.dumps({"auth": str(e)}), flush=True)
        return 2
    try:
        count = 0
        for line in lines:
            if not line.strip():
                continue
            request = json.loads(line)
            count += 1
            request.setdefault("id", count)
            try:
                reply = client.send(request)
            except (socket.timeout, ConnectionError) as e:
                print(json.dumps({"transport": str(e)}), flush=True)
                return 3
            print(json.dumps(reply, sort_keys=True, separators=(",", ":")), flush=True)
    finally:
        client.close()
    return 0


def serve(port, token_file):
    """Serves the batches read from standard input until it ends (see the top of this file)."""
    while True:
        head = sys.stdin.readline()
        if not head:
            return 0
        lines = [sys.stdin.readline() for _ in range(int(head))]
        try:
            run(port, token_file, lines)
        except Exception:  # what ends the one-shot client, reported as it reports it
            print(traceback.format_exc(), end="", flush=True)
        print(BATCH_END, flush=True)


def main(argv):
    if len(argv) == 4 and argv[1] == "--batches":
        return serve(int(argv[2]), argv[3])
    return run(int(argv[1]), argv[2], sys.stdin)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

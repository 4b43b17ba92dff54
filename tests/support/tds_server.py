#!/usr/bin/python3
"""A scripted TDS 7.4 server for the tests of the SQL Server provider.

It speaks as much of the protocol as the ODBC driver needs to log in and run batches: PRELOGIN
(no encryption), LOGIN7, SQL_BATCH, ATTENTION and the transaction manager requests. What it
answers comes from a JSON script; what it was sent goes to a record file, one event a line, so the
tests can check what reached the wire.

    tds_server.py --script FILE --record FILE [--lifetime SECONDS]

It listens on 127.0.0.1 on a free port and prints "PORT <n>" on standard output once it does
("PORT <n> BROWSER-BUSY" when the instance browser's fixed port is taken by someone else). It
ends when its standard input closes (the test that started it went away), on SIGTERM, or after
the lifetime. The password is checked, never recorded.

Script (all keys optional):
  {"login": {"user": "u", "password": "p", "databases": ["Sub"], "default_database": "master",
             "packet_size": 4096, "fault": "silent" | "close"},
   "batches": [{"sql": "exact text" | "contains": "part", "reply": [STEP, ...]}, ...],
   "unscripted": [STEP, ...],
   "instances": ["NAME", ...]}      answer the instance browser on UDP 1434 for these names
A STEP is one of
  {"result": {"columns": [COLUMN, ...], "rows": [[value, ...], ...]}}
                                "close_after": n in the result hangs up after its first n rows,
                                "error": {...} in it follows the rows with that error,
                                "info_before", "info_after": {...} add a warning (INFO)
  {"done": rowcount}
  {"error": {"number": n, "state": s, "class": c, "message": "text"}}
  {"delay": seconds}            wait (an ATTENTION ends the reply early, as a server does)
  {"close": true}               send what is ready as an unfinished message and hang up
  {"cut": "close" | "hold"}     send a packet shorter than its header says, then hang up or go quiet
  {"silent": true}              answer nothing more on this connection
A COLUMN is {"name": "A", "type": T, "nullable": true, ...} with T one of int, bigint, smallint,
bit, float, decimal (with "precision", "scale"), datetime, nvarchar (with "length", or "max": true
and "chunk" bytes per PLP chunk), varchar (with "length", "collation": [5 bytes], "codec": name).
Values: JSON numbers, booleans, strings (decimal and datetime as text "YYYY-MM-DD HH:MM:SS.fff")
and null.
"""

import argparse
import datetime
import decimal
import json
import os
import select
import signal
import socket
import struct
import threading
import time

# Packet types.
PT_SQL_BATCH = 0x01
PT_REPLY = 0x04
PT_ATTENTION = 0x06
PT_TRANSACTION = 0x0E
PT_LOGIN7 = 0x10
PT_PRELOGIN = 0x12

STATUS_EOM = 0x01

# Tokens.
TK_COLMETADATA = 0x81
TK_ERROR = 0xAA
TK_INFO = 0xAB
TK_LOGINACK = 0xAD
TK_FEATUREEXTACK = 0xAE
TK_ROW = 0xD1
TK_ENVCHANGE = 0xE3
TK_DONE = 0xFD

DONE_FINAL = 0x00
DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_INXACT = 0x04
DONE_COUNT = 0x10
DONE_ATTN = 0x20

ENCRYPT_NOT_SUP = 0x02  # the PRELOGIN answer: this server has no TLS

# Latin1_General_CI_AS (code page 1252), the collation of the server and its databases.
DEFAULT_COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])
SERVER_NAME = "SCRIPTED"
IO_TIMEOUT = 30.0  # no read or write on a connection waits longer than this


class Hangup(Exception):
    """The client went away, or a fault step ended the connection."""


class Recorder:
    """Appends events to the record file, one line each: connection, kind, then key=hex(utf-8)."""

    def __init__(self, path):
        self._file = open(path, "a", encoding="ascii")
        self._lock = threading.Lock()

    def event(self, connection, kind, **values):
        fields = [str(connection), kind]
        for key, value in values.items():
            raw = value if isinstance(value, bytes) else str(value).encode("utf-8")
            fields.append(key + "=" + raw.hex())
        with self._lock:
            self._file.write("\t".join(fields) + "\n")
            self._file.flush()


def b_varchar(text):
    data = text.encode("utf-16-le")
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return bytes([TK_ENVCHANGE]) + struct.pack("<H", len(body)) + body


def message_token(token, number, state, severity, text):
    body = (struct.pack("<iBB", number, state, severity) + us_varchar(text) +
            b_varchar(SERVER_NAME) + b_varchar("") + struct.pack("<i", 1))
    return bytes([token]) + struct.pack("<H", len(body)) + body


def info_token(e):
    return message_token(TK_INFO, e["number"], e.get("state", 1), e.get("class", 10),
                         e["message"])


def error_token(e):
    return message_token(TK_ERROR, e["number"], e.get("state", 1), e.get("class", 16),
                         e["message"])


def done(status, rowcount=0, curcmd=0xC1):
    return bytes([TK_DONE]) + struct.pack("<HHQ", status, curcmd, rowcount)


# Column types: (nullable type, fixed type for NOT NULL columns or None).
INT_TYPES = {"tinyint": 1, "smallint": 2, "int": 4, "bigint": 8}
FIXED_INT = {1: 0x30, 2: 0x34, 4: 0x38, 8: 0x7F}


def decimal_size(precision):
    if precision <= 9:
        return 5
    if precision <= 19:
        return 9
    if precision <= 28:
        return 13
    return 17


class Column:
    def __init__(self, description):
        self.name = description["name"]
        self.type = description["type"]
        self.nullable = description.get("nullable", True)
        self.description = description

    def metadata(self):
        flags = 0x0001 if self.nullable else 0x0000
        out = struct.pack("<IH", 0, flags) + self.type_info() + b_varchar(self.name)
        return out

    def type_info(self):
        t, s = self.type, self.description
        if t in INT_TYPES:
            size = INT_TYPES[t]
            return bytes([0x26, size]) if self.nullable else bytes([FIXED_INT[size]])
        if t == "bit":
            return bytes([0x68, 1]) if self.nullable else bytes([0x32])
        if t == "float":
            return bytes([0x6D, 8]) if self.nullable else bytes([0x3E])
        if t == "datetime":
            return bytes([0x6F, 8]) if self.nullable else bytes([0x3D])
        if t == "decimal":
            p, sc = s["precision"], s["scale"]
            return bytes([0x6A, decimal_size(p), p, sc])
        if t == "nvarchar":
            size = 0xFFFF if s.get("max") else 2 * s.get("length", 4000)
            return bytes([0xE7]) + struct.pack("<H", size) + DEFAULT_COLLATION
        if t == "varchar":
            collation = bytes(s.get("collation", list(DEFAULT_COLLATION)))
            return bytes([0xA7]) + struct.pack("<H", s.get("length", 8000)) + collation
        raise ValueError("unknown column type " + t)

    def value(self, v):
        t, s = self.type, self.description
        fixed = not self.nullable and t in (*INT_TYPES, "bit", "float", "datetime")
        if t in INT_TYPES or t == "bit":
            size = INT_TYPES.get(t, 1)
            if v is None:
                return b"\x00"
            data = int(v).to_bytes(size, "little", signed=t != "bit" and t != "tinyint")
            return data if fixed else bytes([size]) + data
        if t == "float":
            if v is None:
                return b"\x00"
            data = struct.pack("<d", float(v))
            return data if fixed else b"\x08" + data
        if t == "datetime":
            if v is None:
                return b"\x00"
            when = datetime.datetime.fromisoformat(v)
            days = (when.date() - datetime.date(1900, 1, 1)).days
            ms = ((when.hour * 60 + when.minute) * 60 + when.second) * 1000 + when.microsecond // 1000
            data = struct.pack("<iI", days, round(ms * 300 / 1000))
            return data if fixed else b"\x08" + data
        if t == "decimal":
            if v is None:
                return b"\x00"
            size = decimal_size(s["precision"])
            scaled = decimal.Decimal(str(v)).scaleb(s["scale"])
            if scaled != scaled.to_integral_value():
                raise ValueError("value %s has more digits than scale %d" % (v, s["scale"]))
            n = int(scaled)
            return bytes([size, 1 if n >= 0 else 0]) + abs(n).to_bytes(size - 1, "little")
        if t == "nvarchar" and s.get("max"):
            if v is None:
                return b"\xff" * 8
            data = v.encode("utf-16-le", "surrogatepass")
            chunk = s.get("chunk", 8000)
            out = [struct.pack("<Q", len(data))]
            for i in range(0, len(data), chunk):
                piece = data[i:i + chunk]
                out.append(struct.pack("<I", len(piece)) + piece)
            out.append(b"\x00\x00\x00\x00")
            return b"".join(out)
        if t in ("nvarchar", "varchar"):
            if v is None:
                return b"\xff\xff"
            if t == "nvarchar":
                data = v.encode("utf-16-le", "surrogatepass")
            else:
                data = v.encode(s.get("codec", "cp1252"))
            return struct.pack("<H", len(data)) + data
        raise ValueError("unknown column type " + t)


def result_tokens(result):
    columns = [Column(c) for c in result["columns"]]
    out = [bytes([TK_COLMETADATA]) + struct.pack("<H", len(columns))]
    out += [c.metadata() for c in columns]
    for row in result.get("rows", []):
        if len(row) != len(columns):
            raise ValueError("a row has %d values for %d columns" % (len(row), len(columns)))
        out.append(bytes([TK_ROW]) + b"".join(c.value(v) for c, v in zip(columns, row)))
    return b"".join(out), len(result.get("rows", []))


def utf16(raw):
    return raw.decode("utf-16-le", "surrogatepass")


class Connection:
    def __init__(self, sock, number, script, recorder, stopping):
        self.sock = sock
        self.number = number
        self.script = script
        self.record = lambda event, **v: recorder.event(number, event, **v)
        self.stopping = stopping
        self.packet_size = 4096
        self.packets_read = 0
        self.pending = b""  # bytes read past the message being handled
        self.transaction = 0
        self.transactions = 0
        self.database = "master"

    # --- wire -------------------------------------------------------------------------------

    def wait_readable(self, seconds):
        """True when data (or the end of the stream) is waiting within seconds."""
        if self.pending:
            return True
        end = time.monotonic() + seconds
        while not self.stopping.is_set():
            left = end - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.sock], [], [], min(left, 0.2))
            if ready:
                return True
        raise Hangup()

    def read_exact(self, count):
        while len(self.pending) < count:
            if not self.wait_readable(IO_TIMEOUT):
                raise Hangup()
            data = self.sock.recv(65536)
            if not data:
                raise Hangup()
            self.pending += data
        out, self.pending = self.pending[:count], self.pending[count:]
        return out

    def read_message(self):
        """One client message (all its packets): (type, payload)."""
        payload = b""
        self.packets_read = 0
        while True:
            header = self.read_exact(8)
            kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            if length < 8 or length > self.packet_size:
                self.record("bad_packet", length=length)
                raise Hangup()
            payload += self.read_exact(length - 8)
            self.packets_read += 1
            if status & STATUS_EOM:
                return kind, payload

    def packets(self, payload, last=True):
        size = self.packet_size - 8
        out = []
        pieces = [payload[i:i + size] for i in range(0, len(payload), size)] or [b""]
        for index, piece in enumerate(pieces):
            status = STATUS_EOM if last and index == len(pieces) - 1 else 0
            out.append(struct.pack(">BBHHBB", PT_REPLY, status, len(piece) + 8, 0, index + 1 & 255,
                                   0) + piece)
        return b"".join(out)

    def send(self, payload, last=True):
        self.sock.settimeout(IO_TIMEOUT)
        try:
            self.sock.sendall(self.packets(payload, last))
        except OSError:
            raise Hangup()

    # --- messages ---------------------------------------------------------------------------

    def prelogin(self, payload):
        options, i = {}, 0
        while i < len(payload) and payload[i] != 0xFF:
            token, offset, length = struct.unpack(">BHH", payload[i:i + 5])
            options[token] = payload[offset:offset + length]
            i += 5
        asked = options.get(1, bytes([ENCRYPT_NOT_SUP]))[0]
        self.record("prelogin", encryption=asked)
        # No TLS here: "not supported" is the answer to every request, so a client that insists
        # on encryption gives up, and one that would accept it goes on in the clear.
        reply_options = [(0, bytes([16, 0, 0x10, 0x00, 0, 0])), (1, bytes([ENCRYPT_NOT_SUP])),
                         (2, b"\x00"), (3, b""), (4, b"\x00")]
        head_size = 5 * len(reply_options) + 1
        head, body = b"", b""
        for token, data in reply_options:
            head += struct.pack(">BHH", token, head_size + len(body), len(data))
            body += data
        self.send(head + b"\xff" + body)

    def login(self, payload):
        (_length, version, packet_size, _prog, _pid, _cid, _flags1, flags2, _type_flags, flags3,
         _tz, _lcid) = struct.unpack("<IIIIIIBBBBiI", payload[:36])
        fields = {}
        names = ["host", "user", "password", "app", "server", "extension", "library", "language",
                 "database"]
        for index, name in enumerate(names):
            offset, count = struct.unpack("<HH", payload[36 + 4 * index:40 + 4 * index])
            fields[name] = payload[offset:offset + 2 * count]
        password = bytes(((b ^ 0xA5) >> 4 | ((b ^ 0xA5) & 0x0F) << 4) for b in fields["password"])
        login = self.script.get("login", {})
        user = utf16(fields["user"])
        database = utf16(fields["database"])
        password_ok = (user == login.get("user", user) and
                       utf16(password) == login.get("password", utf16(password)))
        self.record("login", user=user, database=database, app=utf16(fields["app"]),
                    host=utf16(fields["host"]), server=utf16(fields["server"]),
                    library=utf16(fields["library"]), language=utf16(fields["language"]),
                    tds_version="%08x" % version, packet_size=packet_size,
                    password_ok=int(password_ok), integrated=int(bool(flags2 & 0x80)))
        fault = login.get("fault")
        if fault == "silent":
            self.stay_silent()
        if fault == "close":
            raise Hangup()
        if not password_ok:
            self.send(message_token(TK_ERROR, 18456, 1, 14, "Login failed for user '%s'." % user) +
                      done(DONE_ERROR, curcmd=0))
            raise Hangup()
        databases = login.get("databases")
        wanted = database or login.get("default_database", "master")
        if databases is not None and wanted not in databases and wanted != "master":
            text = ('Cannot open database "%s" requested by the login. The login failed.' % wanted)
            self.send(message_token(TK_ERROR, 4060, 1, 11, text) +
                      message_token(TK_ERROR, 18456, 1, 14, "Login failed for user '%s'." % user) +
                      done(DONE_ERROR, curcmd=0))
            raise Hangup()
        self.database = wanted
        size = packet_size if 512 <= packet_size <= 32767 else 4096
        size = login.get("packet_size", size)
        out = [envchange(1, b_varchar(wanted), b_varchar("master")),
               message_token(TK_INFO, 5701, 2, 0, "Changed database context to '%s'." % wanted),
               envchange(7, bytes([5]) + DEFAULT_COLLATION, b"\x00"),
               envchange(2, b_varchar("us_english"), b_varchar("")),
               message_token(TK_INFO, 5703, 1, 0, "Changed language setting to us_english."),
               bytes([TK_LOGINACK]) + struct.pack("<H", 1 + 4 + 1 + 2 * 12 + 4) + b"\x01" +
               bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar("Scripted TDS") + bytes([16, 0, 0, 1]),
               envchange(4, b_varchar(str(size)), b_varchar("4096"))]
        if flags3 & 0x10:  # the client sent feature extensions: acknowledge none of them
            out.append(bytes([TK_FEATUREEXTACK, 0xFF]))
        out.append(done(DONE_FINAL, curcmd=0))
        self.send(b"".join(out))
        self.packet_size = size

    def stay_silent(self):
        """Reads and drops whatever comes until the client hangs up or the server stops."""
        while True:
            self.read_exact(1)

    def headers(self, payload):
        """Splits ALL_HEADERS off a request: (transaction descriptor, rest)."""
        total = struct.unpack("<I", payload[:4])[0]
        descriptor, i = 0, 4
        while i < total:
            size, kind = struct.unpack("<IH", payload[i:i + 6])
            if kind == 2:
                descriptor = struct.unpack("<Q", payload[i + 6:i + 14])[0]
            i += size
        return descriptor, payload[total:]

    def transaction_request(self, payload):
        descriptor, body = self.headers(payload)
        request = struct.unpack("<H", body[:2])[0]
        names = {5: "begin", 7: "commit", 8: "rollback", 9: "save"}
        self.record("transaction", request=names.get(request, str(request)),
                    descriptor="%x" % descriptor)
        out = b""
        if request == 5:
            out += self.begin()
        elif request in (7, 8):
            name_length = body[2]
            flags = body[3 + 2 * name_length] if len(body) > 3 + 2 * name_length else 0
            self.record("transaction_end", begins_next=flags & 0x01)
            old = struct.pack("<Q", self.transaction)
            self.transaction = 0
            out += envchange(9 if request == 7 else 10, b"\x00", b"\x08" + old)
            if flags & 0x01:
                out += self.begin()
        self.send(out + done(DONE_FINAL, curcmd=0))

    def begin(self):
        self.transactions += 1
        self.transaction = 0x1000 + self.transactions
        return envchange(8, b"\x08" + struct.pack("<Q", self.transaction), b"\x00")

    def batch(self, payload):
        descriptor, body = self.headers(payload)
        text = utf16(body)
        self.record("batch", sql=body, descriptor="%x" % descriptor, packets=self.packets_read)
        steps = None
        for entry in self.script.get("batches", []):
            if ("sql" in entry and entry["sql"] == text) or \
                    ("contains" in entry and entry["contains"] in text):
                steps = entry["reply"]
                break
        if steps is None:
            if text.lstrip().upper().startswith("SET "):
                steps = [{"done": 0}]
            else:
                steps = self.script.get("unscripted", [{"error": {
                    "number": 50000, "state": 1, "class": 16,
                    "message": "The scripted server has no reply for this batch."}}])
        self.reply(steps)

    def reply(self, steps):
        ready = []  # tokens not yet sent
        for index, step in enumerate(steps):
            more = DONE_MORE if index + 1 < len(steps) else 0
            xact = DONE_INXACT if self.transaction else 0
            if "result" in step:
                result = step["result"]
                if "close_after" in result:  # hang up after that many rows of the result
                    cut = dict(result, rows=result["rows"][:result["close_after"]])
                    self.record("fault", what="close")
                    self.send(b"".join(ready) + result_tokens(cut)[0], last=False)
                    raise Hangup()
                tokens, count = result_tokens(result)
                # Warnings come as INFO tokens: before the columns, or after the rows as the
                # "Null value is eliminated by an aggregate" of a grouped query does.
                if "info_before" in result:
                    tokens = info_token(result["info_before"]) + tokens
                if "info_after" in result:
                    tokens += info_token(result["info_after"])
                if "error" in result:  # a run-time error after the rows, as a divide by zero
                    tokens += error_token(result["error"])
                    xact |= DONE_ERROR
                ready.append(tokens + done(DONE_COUNT | more | xact, count))
            elif "done" in step:
                ready.append(done(DONE_COUNT | more | xact, step["done"]))
            elif "error" in step:
                ready.append(error_token(step["error"]) + done(DONE_ERROR | more | xact))
            elif "delay" in step:
                if ready:
                    self.send(b"".join(ready), last=False)
                    ready = []
                if self.wait_readable(step["delay"]):
                    kind, _ = self.read_message()
                    if kind == PT_ATTENTION:
                        self.record("attention", during="delay")
                        self.send(done(DONE_ATTN, curcmd=0))
                        return
                    raise Hangup()  # a client may not send anything else mid-reply
            elif "close" in step:
                self.record("fault", what="close")
                if ready:
                    self.send(b"".join(ready), last=False)
                raise Hangup()
            elif "cut" in step:
                self.record("fault", what="cut")
                whole = self.packets(b"".join(ready) + done(DONE_FINAL))
                packet = whole[:len(whole) - min(20, len(whole) - 9)]
                try:
                    self.sock.sendall(packet)
                except OSError:
                    raise Hangup()
                if step["cut"] == "hold":
                    self.stay_silent()
                raise Hangup()
            elif "silent" in step:
                self.record("fault", what="silent")
                self.stay_silent()
        self.send(b"".join(ready))

    def serve(self):
        self.record("connect")
        try:
            while True:
                kind, payload = self.read_message()
                if kind == PT_PRELOGIN:
                    self.prelogin(payload)
                elif kind == PT_LOGIN7:
                    self.login(payload)
                elif kind == PT_SQL_BATCH:
                    self.batch(payload)
                elif kind == PT_TRANSACTION:
                    self.transaction_request(payload)
                elif kind == PT_ATTENTION:
                    # Came after the whole reply had gone out: acknowledge it all the same.
                    self.record("attention", during="idle")
                    self.send(done(DONE_ATTN, curcmd=0))
                else:
                    self.record("unsupported", type=kind)
                    self.send(message_token(TK_ERROR, 50001, 1, 16,
                                            "Request type %d is not supported." % kind) +
                              done(DONE_ERROR))
        except Hangup:
            pass
        except Exception as error:  # a fault of the script or of this server: say so, end
            self.record("server_error", text=repr(error))
        finally:
            self.record("disconnect")
            try:
                self.sock.close()
            except OSError:
                pass


BROWSER_PORT = 1434  # the fixed UDP port of the service that maps instance names to ports


def answer_browser(sock, instances, port, recorder, stopping):
    """Answers a client's question for one instance (CLNT_UCAST_INST) with this server's port."""
    sock.settimeout(0.2)
    while not stopping.is_set():
        try:
            data, peer = sock.recvfrom(4096)
        except socket.timeout:
            continue
        except OSError:
            return
        if not data or data[0] != 0x04:
            continue
        name = data[1:].split(b"\x00")[0].decode("ascii", "replace")
        recorder.event(0, "browser", instance=name)
        known = [i for i in instances if i.upper() == name.upper()]
        if not known:
            continue  # an unknown instance gets no answer, as from the real service
        text = ("ServerName;%s;InstanceName;%s;IsClustered;No;Version;16.0.1000.6;tcp;%d;;" %
                (SERVER_NAME, known[0], port)).encode("ascii")
        sock.sendto(bytes([0x05]) + struct.pack("<H", len(text)) + text, peer)
    sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--lifetime", type=float, default=300.0)
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    recorder = Recorder(args.record)
    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())

    def watch_stdin():
        try:
            while os.read(0, 4096):
                pass
        except OSError:
            pass
        stopping.set()

    threading.Thread(target=watch_stdin, daemon=True).start()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.settimeout(0.2)
    port = listener.getsockname()[1]
    browser = None
    if script.get("instances"):
        browser = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            browser.bind(("127.0.0.1", BROWSER_PORT))
        except OSError:
            browser.close()
            browser = None
    if browser:
        threading.Thread(target=answer_browser, args=(browser, script["instances"], port, recorder,
                                                     stopping), daemon=True).start()
    busy = script.get("instances") and not browser
    print("PORT %d%s" % (port, " BROWSER-BUSY" if busy else ""), flush=True)
    deadline = time.monotonic() + args.lifetime
    number = 0
    threads = []
    while not stopping.is_set() and time.monotonic() < deadline:
        try:
            sock, _ = listener.accept()
        except socket.timeout:
            continue
        number += 1
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection = Connection(sock, number, script, recorder, stopping)
        thread = threading.Thread(target=connection.serve, daemon=True)
        thread.start()
        threads.append(thread)
    stopping.set()
    listener.close()
    for thread in threads:
        thread.join(2.0)


if __name__ == "__main__":
    main()

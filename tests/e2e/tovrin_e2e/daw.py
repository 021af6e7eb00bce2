"""A stand-in DAW on the OSC ports: the remote script's requests and replies."""

import socket
import struct
import threading
import time


def osc_pad(data):
    return data + b"\0" * (4 - len(data) % 4)


def osc_message(address, *args):
    """args are (type, value) pairs: 'i' int32, 'f' float32, 's' UTF-8 text."""
    tags = "," + "".join(kind for kind, _ in args)
    out = osc_pad(address.encode()) + osc_pad(tags.encode())
    for kind, value in args:
        out += struct.pack(">i", value) if kind == "i" else struct.pack(">f", value) if kind == "f" \
            else osc_pad(value.encode("utf-8"))
    return out


def osc_parse(data):
    """(address, [(type, value), ...]) of one OSC message."""
    def text(at):
        end = data.index(b"\0", at)
        return data[at:end].decode("utf-8"), (end + 4) & ~3
    address, at = text(0)
    tags, at = text(at)
    args = []
    for kind in tags[1:]:
        if kind in "if":
            args.append((kind, struct.unpack(">i" if kind == "i" else ">f", data[at:at + 4])[0]))
            at += 4
        elif kind == "s":
            value, at = text(at)
            args.append((kind, value))
        else:
            raise ValueError(f"type tag {kind}")
    return address, args


def as_float32(x):
    return struct.unpack(">f", struct.pack(">f", x))[0]


class FakeDaw:
    """Listens on 127.0.0.1:11000 as the DAW's remote script does and answers on 11001: the song's
    seven gets from `song`, a track control's get from `controls` (its indices first, then the
    value); a set stores its value. Every message received is kept in order."""

    DAW_PORT, REPLY_PORT = 11000, 11001

    def __init__(self, song, controls):
        self.song, self.controls = song, dict(controls)
        self.received = []
        self.lock = threading.Lock()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", self.DAW_PORT))
        self.sock.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while self.running:
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            address, args = osc_parse(data)
            with self.lock:
                self.received.append((address, args))
                reply = self._answer(address, args)
            if reply is not None:
                self.sock.sendto(reply, ("127.0.0.1", self.REPLY_PORT))

    def _answer(self, address, args):
        song = self.song
        replies = {
            "/live/song/get/tempo": [("f", song["tempo"])],
            "/live/song/get/signature_numerator": [("i", song["numerator"])],
            "/live/song/get/signature_denominator": [("i", song["denominator"])],
            "/live/song/get/num_tracks": [("i", len(song["tracks"]))],
            "/live/song/get/track_names": [("s", name) for name in song["tracks"]],
            "/live/song/get/is_playing": [("i", song["playing"])],
            "/live/song/get/current_song_time": [("f", 0.0)],
        }
        if address in replies:
            return osc_message(address, *replies[address])
        if address.startswith("/live/track/get/") and args:
            key = (address.rsplit("/", 1)[1], args[0][1])
            return osc_message(address, args[0], ("f", self.controls.get(key, 0.0)))
        if address.startswith("/live/track/set/") and len(args) == 2:
            self.controls[(address.rsplit("/", 1)[1], args[0][1])] = args[1][1]
        return None

    def requests(self):
        """What arrived apart from the song's gets."""
        with self.lock:
            return [(a, [v for _, v in args]) for a, args in self.received if not a.startswith("/live/song/get/")]

    def close(self):
        self.running = False
        self.sock.close()
        self.thread.join(2)


DAW_SONG = {"tempo": as_float32(123.456), "numerator": 7, "denominator": 8, "playing": 0,
            "tracks": ["Drums", "Grüße ♫", "漢字 🎹"]}


class MovingDaw(FakeDaw):
    """The stand-in DAW with a song position that runs while `moving` is set."""

    def __init__(self, song):
        super().__init__(song, {})
        self.moving, self.started = True, time.monotonic()

    def _answer(self, address, args):
        if address == "/live/song/get/current_song_time":
            if self.moving:
                self.position = time.monotonic() - self.started
            return osc_message(address, ("f", getattr(self, "position", 0.0)))
        return super()._answer(address, args)

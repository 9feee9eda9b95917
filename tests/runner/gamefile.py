"""Writes small game files for the tool tests: new-variant UTF-16 LE files whose locations
have a name, an empty description, code and no actions."""

CRLF = "\r\n".encode("utf-16-le")


def _units(text, shift):
    data = text.encode("utf-16-le", "surrogatepass")
    out = bytearray()
    for i in range(0, len(data), 2):
        c = data[i] | (data[i + 1] << 8)
        if shift:
            # Stored texts are shifted down by 9; 9 itself is stored as 65536 - 9.
            c = 65536 - 9 if c == 9 else (c - 9) & 0xFFFF
        out += bytes((c & 0xFF, c >> 8))
    return bytes(out)


def game_bytes(locations):
    """locations: list of (name, code) pairs; code lines are joined with CR LF."""
    lines = [_units("ZLTGAME", False), b"", b"", _units(str(len(locations)), True)]
    for name, code in locations:
        if isinstance(code, (list, tuple)):
            code = "\r\n".join(code)
        lines += [_units(name, True), b"", _units(code, True), _units("0", True)]
    return CRLF.join(lines) + CRLF


def write_game(path, locations):
    with open(path, "wb") as f:
        f.write(game_bytes(locations))

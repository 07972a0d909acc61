#!/usr/bin/env python3
"""Generates the KTF/JXC message library tables from protocol/data/ktf/messages.json.

Writes protocol/ktf/LibKtfMsg_Table.cpp: the message entries (libKtfMsgTable),
sorted by ascending (id, part) as the library search needs, and their field
definitions (libKtfFieldTable), contiguous per entry in payload order.

The data file names each message and its fields. Everything else is derived
here: the catalogue values of an entry (command and message id bytes, paired
message, key, group, reply time-out), the field sizes and offsets from the
field data types, the placeholder field of entries without fields of their own,
and the field symbols and long names.

Usage: python3 tools/gen_ktf.py [--check]
  --check  regenerate in memory and fail when the committed file differs.
Python 3 standard library only.
"""

import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "protocol", "data", "ktf", "messages.json")
OUT = os.path.join(ROOT, "protocol", "ktf", "LibKtfMsg_Table.cpp")
OUT_NAME = "protocol/ktf/LibKtfMsg_Table.cpp"

# Field data types (the codes of libKtfFieldTypeTable): size in bytes and the
# unit or form added to a field's short name to make its long name.
TYPES = {
    0: (1, "0 to 255"), 1: (1, "-128 to 127"), 2: (2, "0 to 65535"), 3: (2, "-32768 to 32767"),
    4: (4, "0 to 4294967295"), 5: (4, "signed 32-bit"), 6: (8, "unsigned 64-bit"), 7: (8, "signed 64-bit"),
    8: (1, "true or false"), 9: (1, "text"), 10: (32, "32 characters"), 11: (1, "text with length"),
    12: (1, "bytes, count before"), 13: (1, "binary"), 14: (2, "binary"), 15: (4, "binary"),
    16: (2, "hexadecimal"), 17: (4, "hexadecimal"), 18: (4, "decimal and hexadecimal"),
    19: (2, "version, 2 decimals"), 20: (2, "version, 3 decimals"), 21: (2, "date"), 22: (2, "time of day"),
    23: (2, "milliseconds, 0 disabled"), 24: (2, "milliseconds"), 25: (4, "seconds"),
    26: (4, "milliseconds, 0 disabled"), 27: (4, "milliseconds"), 28: (4, "microseconds"),
    29: (8, "100 picoseconds"), 30: (2, "model id"), 31: (2, "model sub id"), 32: (2, "operating mode"),
    33: (1, "hardware protocol"), 34: (3, "PGN"), 35: (4, "PGN"), 36: (8, "ISO NAME"),
    37: (4, "structure variant"), 38: (2, "256-byte blocks"), 39: (1, "codec"), 40: (1, "microcontroller"),
    41: (12, "96-bit id"), 42: (1, "bits"), 43: (1, "PGN mask"), 44: (4, "step of steps"),
    45: (8, "MAC/EUI"), 46: (4, "structure data"), 47: (1, "remaining bytes"), 48: (4, "volts"),
    49: (4, "amperes"), 50: (4, "percent"), 51: (4, "degrees Celsius"), 52: (4, "coefficient"),
}
TYPE_DATA_ARRAY_SIZED_BY_PREVIOUS = 12
TYPE_DATA_ARRAY_REMAINING = 47

KINDS = {"plain": 0, "command": 1, "response": 2, "report": 3, "transfer": 4, "last": 255}

# Field flag bits (KtfFieldFlag in protocol/ktf/LibKtfMsg.h).
FLAG_GROUP_COUNT, FLAG_IN_GROUP, FLAG_PLACEHOLDER = 1, 2, 4

# A command and the response that answers it differ by these command bytes.
PAIRS = {0xA0: 0xA1, 0xA3: 0xA4, 0xA5: 0xA6, 0xA7: 0xA8}
PAIRS.update({v: k for k, v in PAIRS.items()})

# Functional groups by id range (inclusive), first match wins.
GROUPS = [
    (0xA000, 0xA03F, 1), (0xA100, 0xA13F, 1),  # device and ports
    (0xA040, 0xA05F, 2), (0xA140, 0xA15F, 2),  # NMEA 2000 interface
    (0xA060, 0xA06F, 3), (0xA160, 0xA16F, 3),  # analogue channels
    (0xA070, 0xA0EF, 6), (0xA170, 0xA1EF, 6),  # production jig and test
    (0xA0F0, 0xA0FF, 4),                       # reports
    (0xA200, 0xA2FF, 5),                       # debugging
    (0xA300, 0xA4FF, 7),                       # programming
    (0xA500, 0xA8FF, 8), (0x1100, 0x75FF, 8),  # bootloaders
    (0xA900, 0xA9FF, 9), (0xC000, 0xC0FF, 9),  # mass data transfer
    (0xC100, 0xC1FF, 10),                      # file transfer
]


class DataError(Exception):
    pass


def fail(entry, text):
    raise DataError("%s/%d %s: %s" % (entry.get("id"), entry.get("part", 0), entry.get("symbol"), text))


def group_of(msg_id):
    for lo, hi, g in GROUPS:
        if lo <= msg_id <= hi:
            return g
    return 0


def reply_timeout(kind, command):
    if kind != KINDS["command"]:
        return 0
    return 1100 if command in (0xA4, 0xA6, 0xA8) else 500


def check_fields(entry, fields):
    in_group = 0
    for i, f in enumerate(fields):
        t = f.get("type")
        if t not in TYPES:
            fail(entry, "field %d has no known data type" % (i + 1))
        if not f.get("name"):
            fail(entry, "field %d has no name" % (i + 1))
        repeat = f.get("repeat", 0)
        if repeat:
            if in_group:
                fail(entry, "field %d: groups do not nest" % (i + 1))
            if TYPES[t][0] != 1:
                fail(entry, "field %d: a group count is one byte" % (i + 1))
            if repeat > len(fields) - i - 1:
                fail(entry, "field %d: the group runs past the entry" % (i + 1))
            in_group = repeat
        elif in_group:
            in_group -= 1
        if t == TYPE_DATA_ARRAY_SIZED_BY_PREVIOUS and i == 0:
            fail(entry, "a data array sized by the previous field cannot come first")
        if t == TYPE_DATA_ARRAY_REMAINING and i != len(fields) - 1:
            fail(entry, "a data array of the remaining payload must come last")


def load():
    with open(DATA, "r", encoding="utf-8") as fh:
        entries = json.load(fh)
    keys = set()
    for e in entries:
        msg_id = int(e["id"], 16)
        e["id_value"] = msg_id
        if not 0 <= msg_id <= 0xFFFF:
            fail(e, "id out of range")
        if e["kind"] not in KINDS:
            fail(e, "unknown kind")
        part = e["part"]
        if not 1 <= part <= 255:
            fail(e, "part out of range")
        key = (msg_id, part)
        if key in keys:
            fail(e, "id and part given twice")
        keys.add(key)
        if not e["symbol"] or not e["long_name"]:
            fail(e, "symbol and long name are needed")
        if e["kind"] == "plain" and msg_id & 0xFF != 0xFF:
            fail(e, "a plain KTF message has message id 0xFF")
        check_fields(e, e["fields"])
    order = [(e["id_value"], e["part"]) for e in entries]
    if order != sorted(order):
        raise DataError("messages.json must list the entries by ascending id and part")
    return entries


def build(entries):
    ids = {e["id_value"] for e in entries}
    messages, fields = [], []
    for e in entries:
        msg_id, part = e["id_value"], e["part"]
        command, mid = msg_id >> 8, msg_id & 0xFF
        kind = KINDS[e["kind"]]
        stem = "%04X" % msg_id if part == 1 else "%04X.%d" % (msg_id, part)
        own = e["fields"]
        if own:
            defs = [dict(f) for f in own]
        else:
            # One field of size 1 stands for an entry without fields; shown as
            # the bytes of whatever payload such a message carries.
            defs = [{"name": "<not defined>" if mid == 0xFF else "<no field>",
                     "type": TYPE_DATA_ARRAY_REMAINING, "placeholder": True,
                     "description": "The message defines no payload fields."}]
        first = len(fields)
        offset, group_left = 0, 0
        for i, f in enumerate(defs):
            size, unit = TYPES[f["type"]]
            flag = 0
            repeat = f.get("repeat", 0)
            if repeat:
                flag |= FLAG_GROUP_COUNT
                group_left = repeat
            elif group_left:
                flag |= FLAG_IN_GROUP
                group_left -= 1
            if f.get("placeholder"):
                flag |= FLAG_PLACEHOLDER
                long_name = f["name"]
            else:
                long_name = "%s (%s)" % (f["name"], unit)
            fields.append({"index": i, "size": size, "offset": offset, "type": f["type"], "flag": flag,
                           "repeat": repeat, "ordinal": len(fields), "symbol": "%s_%02d" % (stem, i + 1),
                           "message": msg_id, "short": f["name"], "name": long_name,
                           "description": f.get("description", "")})
            offset += size
        pair = PAIRS.get(command)
        paired = (pair << 8 | mid) if pair is not None and (pair << 8 | mid) in ids else 0xFFFF
        messages.append({"id": msg_id, "mid": mid, "part": part, "kind": kind,
                         "timeout": reply_timeout(kind, command), "group": group_of(msg_id),
                         "paired": paired, "key": msg_id << 4 | part, "command": command,
                         "visible": 1 if e["visible"] else 0, "payload": offset,
                         "count": len(defs), "first": first, "symbol": e["symbol"],
                         "long": e["long_name"], "description": e.get("description", "")})
    return messages, fields


def cstr(text):
    out = ['"']
    for b in text.encode("utf-8"):
        c = chr(b)
        if c in ("\\", '"'):
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


HEADER = """// Generated by tools/gen_ktf.py from protocol/data/ktf/messages.json; do not edit.
"""


def render(messages, fields):
    lines = [HEADER, '#include "protocol/ktf/LibKtfMsg.h"', "", "namespace Velmora {", ""]
    lines.append("// index, size, offset, data type, flag, repeat count, ordinal, symbol, message id,")
    lines.append("// short name, name, description")
    lines.append("const LibKtfField_s libKtfFieldTable[] = {")
    for f in fields:
        lines.append("    {%d, %d, %d, %d, %d, %d, %d, %s, 0x%04X,\n     %s, %s,\n     %s}," % (
            f["index"], f["size"], f["offset"], f["type"], f["flag"], f["repeat"], f["ordinal"],
            cstr(f["symbol"]), f["message"], cstr(f["short"]), cstr(f["name"]), cstr(f["description"])))
    lines.append("};")
    lines.append("const size_t libKtfFieldTableSize = sizeof(libKtfFieldTable) / sizeof(libKtfFieldTable[0]);")
    lines.append("")
    lines.append("// id, message id, part, kind, reply time-out, group, paired id, key, command,")
    lines.append("// message id byte, visible, payload bytes, field count, fields, first field,")
    lines.append("// symbol, long name, description")
    lines.append("const LibKtfMsg_s libKtfMsgTable[] = {")
    for m in messages:
        lines.append("    {0x%04X, 0x%02X, %d, %d, %d, %d, 0x%04X, 0x%05X, 0x%02X, 0x%02X, %d, %d, %d,\n"
                     "     &libKtfFieldTable[%d], %d, %s,\n     %s,\n     %s}," % (
                         m["id"], m["mid"], m["part"], m["kind"], m["timeout"], m["group"], m["paired"],
                         m["key"], m["command"], m["mid"], m["visible"], m["payload"], m["count"],
                         m["first"], m["first"], cstr(m["symbol"]), cstr(m["long"]), cstr(m["description"])))
    lines.append("};")
    lines.append("const size_t libKtfMsgTableSize = sizeof(libKtfMsgTable) / sizeof(libKtfMsgTable[0]);")
    lines.append("")
    lines.append("} // namespace Velmora")
    return "\n".join(lines) + "\n"


def main(argv):
    check = "--check" in argv
    try:
        messages, fields = build(load())
    except (DataError, KeyError, ValueError) as err:
        print("gen_ktf: %s" % err, file=sys.stderr)
        return 2
    data = render(messages, fields).encode("utf-8")
    if check:
        try:
            with open(OUT, "rb") as fh:
                same = fh.read() == data
        except OSError:
            same = False
        if not same:
            print("out of date: %s" % OUT_NAME, file=sys.stderr)
            return 1
    else:
        with open(OUT, "wb") as fh:
            fh.write(data)
    print("%d messages (%d visible), %d fields" % (
        len(messages), sum(m["visible"] for m in messages), len(fields)), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

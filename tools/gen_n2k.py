#!/usr/bin/env python3
"""Generates the NMEA 2000 catalogue tables from protocol/data/n2k/*.json.

Writes protocol/n2k/LibN2K_Pgn.cpp (PGN records, field definitions, field notes),
protocol/n2k/LibN2K_DD.cpp (data dictionary), protocol/n2k/LibN2K_Mfr.cpp
(manufacturer registry) and protocol/n2k/LibN2K_Enum.cpp (enumeration values).

The PGN list (order, names, single/fast class) comes with the data files. The
range classes, instance byte offsets, check-not-available notes and the DD
slots that the decoder treats specially are fixed here. Every other DD entry
is allocated from the field facts: one per distinct data type, resolution and
unit (and enumeration, since enumerations are keyed by DD number).

Usage: python3 tools/gen_n2k.py [--check]
  --check  regenerate in memory and fail when a committed file differs.
Python 3 standard library only.
"""

import functools
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "protocol", "data", "n2k")
OUT = os.path.join(ROOT, "protocol", "n2k")
MAX_SOURCE_BYTES = 1024 * 1024

# ---------------------------------------------------------------------------
# Facts the catalogue fixes

# Records that cover 256 PGNs (range class 1). PGN 2 and 61440 cover their
# J1939 ranges by fixed widths in the lookup, not by class bits.
CLASS1 = {59392, 59904, 60160, 60416, 60928, 61184, 65280, 126208, 126464, 126720, 130816}


def _instance_offsets():
    table = {60928: 7, 65240: 7, 130060: 5, 130061: 15, 130560: 2}
    for pgn in range(126983, 126989):
        table[pgn] = 13
    zero = [127245, 127497, 127498, 128002, 128003, 128780, 128792, 130329]
    zero += list(range(127488, 127492)) + list(range(127493, 127496))
    zero += list(range(127501, 127506)) + list(range(127507, 127515))
    for pgn in zero:
        table[pgn] = 0
    one = [127500, 127506] + list(range(127744, 127752)) + list(range(130312, 130317))
    for pgn in one:
        table[pgn] = 1
    return table


INSTANCE_OFFSETS = _instance_offsets()

# (PGN, field number) whose bit fields read all ones as "not available".
NOTE_FLAGS = {(126992, 1), (127237, 8), (127258, 1), (129029, 6), (129029, 7), (129029, 15),
              (129029, 16), (129283, 1), (129539, 1), (129539, 2), (129540, 1), (129793, 8),
              (129793, 9), (130311, 4), (130577, 0), (130578, 1)}

# Field names the decoder and its users rely on.
FIELD_NAME_OVERRIDES = {
    (126208, 5): "Field number of first requested parameter",
    (126208, 6): "Value of first requested parameter",
}

# PGN 126464 repeats its PGN field by a rule of the decoder (one 3-byte PGN
# per remaining payload byte triple), not by a repeated set.
DROP_REPEATING = {126464}

# Formats (code: short name, size in bytes).
FMT_UNDEFINED, FMT_CH8OR16, FMT_CHAR16, FMT_CHAR8 = 0, 1, 2, 3
FMT_FLOAT32, FMT_BIT, FMT_BIT0 = 4, 7, 8
INT_FORMATS = {8: 9, 16: 10, 24: 11, 32: 12, 64: 13}
UINT_FORMATS = {8: 14, 16: 15, 24: 16, 32: 17, 48: 18, 64: 19}
FORMAT_NAMES = ["undefined", "ch8or16(n)", "char16(n)", "char8(n)", "float32", "float64",
                "float80", "bit(n)", "bit0(n)", "int8", "int16", "int24", "int32", "int64",
                "uint8", "uint16", "uint24", "uint32", "uint48", "uint64"]
SIGNED_FORMATS = set(INT_FORMATS.values())

# Unit categories and their texts (singular, plural, symbol).
UNIT_TEXTS = {
    0: ("", "", ""),
    1: ("Amp", "Amps", "A"),
    2: ("Degree", "Degrees", "deg"),
    3: ("Second", "Seconds", "\""),
    4: ("Date", "Dates", "d"),
    5: ("Decibel", "Decibels", "dB"),
    6: ("Hertz", "Hertz", "Hz"),
    7: ("Kelvin", "Kelvin", "K"),
    8: ("Metre", "Metres", "m"),
    9: ("Cubic Metre", "Cubic Metres", "m3"),
    10: ("Cubic Metres Per Hour", "Cubic Metres Per Hour", "m3/h"),
    11: ("Metre Per Second", "Metres Per Second", "m/s"),
    12: ("Metre Per Second Squared", "Metres Per Second Squared", "m/s2"),
    13: ("Microvolt Per Metre Squared", "Microvolts Per Metre Squared", "uV/m2"),
    14: ("Minute", "Minutes", "min"),
    17: ("Pascal", "Pascals", "Pa"),
    18: ("Pascal per Hour", "Pascals per Hour", "Pa/h"),
    19: ("Percent", "Percent", "%"),
    20: ("Radian", "Radians", "rad"),
    21: ("Radian per Second", "Radians per Second", "rad/s"),
    22: ("Rev Per Minute", "Revs Per Minute", "rpm"),
    23: ("Second", "Seconds", "s"),
    25: ("Volt", "Volts", "V"),
    26: ("Watt", "Watts", "W"),
    28: ("Ratio", "Ratio", ""),
    29: ("VAR", "VAR", "VAR"),
    30: ("Coulomb", "Coulombs", "C"),
    31: ("Volt RMS", "Volts RMS", "V"),
    32: ("Puekert Exp", "Puekert Exp", ""),
    33: ("Kilogram", "Kilograms", "kg"),
    34: ("Part Per Million", "Parts Per Million", "ppm"),
    35: ("Kilo Pascal", "Kilo Pascals", "kPa"),
    36: ("Kilowatt per Hour", "Kilowatts per Hour", "kWh"),
    37: ("Newton-Metre", "Newton-Metres", "Nm"),
    38: ("Nephelometric Turbidity Unit", "Nephelometric Turbidity Units", "NTU"),
    39: ("Formazin Attenuation Unit", "Formazin Attenuation Units", "FAU"),
}

# canboat unit -> (category, factor to the category's unit, name of the quantity).
# Units without a category of their own keep category 0 and their own texts.
UNITS = {
    "m": (8, 1, "Length"),
    "K": (7, 1, "Temperature"),
    "m/s": (11, 1, "Speed"),
    "rad": (20, 1, "Angle"),
    "rad/s": (21, 1, "Angular Rate"),
    "deg": (2, 1, "Angle in Degrees"),
    "%": (19, 1, "Percentage"),
    "V": (25, 1, "Voltage"),
    "A": (1, 1, "Current"),
    "Hz": (6, 1, "Frequency"),
    "W": (26, 1, "Power"),
    "Pa": (17, 1, "Pressure"),
    "Pa/hr": (18, 1, "Pressure Rate"),
    "s": (23, 1, "Time"),
    "d": (4, 1, "Date"),
    "L": (9, 1e-3, "Volume"),
    "L/h": (10, 1e-3, "Flow Rate"),
    "rpm": (22, 1, "Rotational Speed"),
    "dB": (5, 1, "Signal Level"),
    "VAR": (29, 1, "Reactive Power"),
    "C": (30, 1, "Charge"),
    "J": (36, 1 / 3.6e6, "Energy"),
    "Cos Phi": (28, 1, "Power Factor"),
    "m/m": (28, 1, "Ratio"),
    "s/s": (28, 1, "Clock Drift"),
    "ppm": (34, 1, "Concentration"),
}
OWN_UNITS = {
    "ppt": ("Part Per Thousand", "Parts Per Thousand", "ppt", "Concentration"),
    "semi-circle": ("Semi-circle", "Semi-circles", "sc", "Angle in Semi-circles"),
    "semi-circle/s": ("Semi-circle per Second", "Semi-circles per Second", "sc/s",
                      "Angular Rate in Semi-circles"),
    "sqrt(m)": ("Square Root Metre", "Square Root Metres", "sqrt(m)", "Accuracy"),
}

TYPE_NAMES = {"DATE": "Date", "TIME": "Time of Day", "DURATION": "Duration", "MMSI": "MMSI",
              "PGN": "PGN", "ISO_NAME": "ISO NAME", "FIELD_INDEX": "Field Index",
              "FLOAT": "Floating Point Value", "NUMBER": "Number", "BINARY": "Binary Data"}

AIS_PGNS = set(range(129038, 129042)) | set(range(129792, 129817))
ROUTE_PGNS = {129284, 129285} | set(range(130064, 130075))

# ---------------------------------------------------------------------------
# The DD entries at fixed indices.


def dd(name, fmt, bits, mult=1, exp=0, cat=0, unit=None, desc="", type_desc=""):
    u = UNIT_TEXTS[cat] if unit is None else unit
    return {"name": name, "format": fmt, "bits": bits, "mult": mult, "exp": exp, "cat": cat,
            "unit": u, "desc": desc or name, "type_desc": type_desc, "enum": None,
            "resolution_text": "", "range_text": ""}


def position(name, bits, exp, desc):
    fmt = INT_FORMATS[bits]
    return dd(name, fmt, bits, 1, exp, 2, desc=desc, type_desc="Geographical position")


FIXED_DDS = {
    0: dd("Undefined", FMT_UNDEFINED, 0xFFFF, desc="Undefined data type"),
    1: dd("Reserved field", FMT_BIT, 0, desc="Reserved bits; length set by the field"),
    2: dd("Generic status pair", FMT_BIT, 2, desc="Two-bit status: off, on, error, unavailable"),
    4: dd("Generic name string, short", FMT_CH8OR16, 0xFFFF,
          desc="Variable-length text: length byte, character type byte, characters"),
    12: dd("DSC Address or Geographic Area", FMT_CHAR8, 40,
           desc="Five bytes of two decimal digits each"),
    15: dd("DSC Symbol String", FMT_CH8OR16, 0xFFFF, desc="Variable-length DSC text"),
    22: position("Latitude", 32, -7, "Latitude, 1e-7 degree"),
    23: position("Longitude", 32, -7, "Longitude, 1e-7 degree"),
    64: position("Latitude, High Precision", 64, -16, "Latitude, 1e-16 degree"),
    65: position("Longitude, High Precision", 64, -16, "Longitude, 1e-16 degree"),
    106: position("Latitude, AIS", 32, -7, "Latitude of an AIS report, 1e-7 degree"),
    107: position("Longitude, AIS", 32, -7, "Longitude of an AIS report, 1e-7 degree"),
    142: dd("Binary Bit Field", FMT_BIT, 0xFFFF, desc="Binary data to the end of the payload"),
    172: dd("NMEA Manufacturer Code", FMT_BIT, 11, desc="NMEA 2000 manufacturer code"),
    192: dd("Generic String, ASCII, Fixed length", FMT_CHAR8, 0xFFFF,
            desc="Fixed-length ASCII text; length set by the field"),
    202: position("Latitude, Waypoint", 32, -7, "Latitude of a waypoint, 1e-7 degree"),
    203: position("Longitude, Waypoint", 32, -7, "Longitude of a waypoint, 1e-7 degree"),
    283: dd("Peukert Exponent", UINT_FORMATS[8], 8, 2, -3, 32,
            desc="Peukert exponent, 0.002 per bit, offset 1.0"),
    308: dd("AIS Spare Field", FMT_BIT0, 0, desc="AIS spare bits; length set by the field"),
    362: dd("Pressure, Watermaker", UINT_FORMATS[16], 16, 1, 0, 35,
            desc="Watermaker pressure, whole kilopascals"),
}
FIXED_DDS[2]["enum"] = "__STATUS_PAIR__"
FIXED_DDS[283]["resolution_text"] = "0.002"
FIXED_DDS[362]["resolution_text"] = "1 kPa"
POSITION_INDICES = [22, 23, 64, 65, 106, 107, 202, 203]

STATUS_PAIR = [(0, "No,Off,Disabled,Reset,'0'"), (1, "Yes,On,Enabled,Set,'1'"), (2, "Error"),
               (3, "Null, Unavailable, Unknown")]

# DD numbers run ahead of the index from this index on.
DD_NUMBER_SHIFT_START = 247
DD_NUMBER_SHIFT = 3


def dd_number(index):
    return index + DD_NUMBER_SHIFT if index >= DD_NUMBER_SHIFT_START else index


# ---------------------------------------------------------------------------
# Resolution as multiplier x 10^exponent.


@functools.lru_cache(maxsize=None)
def split_resolution(res):
    """Returns (multiplier, exponent, exact) with res ~ multiplier x 10^exponent;
    a negative multiplier -m stands for 1/m."""
    if res is None or res == 0:
        return 1, 0, True
    best = None
    for exp in range(-18, 8):
        p = 10.0 ** exp
        for m in range(1, 128):
            for mult, value in ((m, m * p), (-m, p / m)):
                if mult == -1:
                    continue
                err = abs(value - res) / res
                # Prefer the exact fit, then the plainest multiplier.
                key = (err > 1e-5, err if err > 1e-5 else 0, abs(mult) != 1, abs(mult), -exp)
                if best is None or key < best[0]:
                    best = (key, mult, exp, err)
    _, mult, exp, err = best
    return mult, exp, err <= 1e-5


def fmt_number(x):
    return "%.10g" % x


# ---------------------------------------------------------------------------


def load(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return json.load(f)


ACRONYMS = {"AC", "AGS", "AIS", "ATON", "DC", "DGNSS", "DSC", "EQ", "GNS", "GNSS", "ID", "ISO",
            "MOB", "PGN", "RAIM", "RX", "SAR", "TX", "WP"}


def title_words(symbol):
    return " ".join(w if w in ACRONYMS else w.capitalize() for w in symbol.split("_"))


def camel(name):
    out = []
    for word in name.replace(",", " ").replace("-", " ").replace("/", " ").split():
        word = "".join(c for c in word if c.isalnum())
        if word:
            out.append(word[0].upper() + word[1:])
    return "".join(out)


def field_alignment(record):
    """Bit position modulo 8 of every field (first repetition of a set)."""
    result = []
    pos = 0
    for f in record["fields"]:
        if f["bit_offset"] is not None:
            pos = f["bit_offset"]
        result.append(pos % 8)
        if f["bit_length"] is not None:
            pos += f["bit_length"]
        # Variable-length fields occupy whole bytes.
    return result


class Catalogue:
    def __init__(self):
        self.pgns = load("pgns.json")
        self.lookups = load("lookups.json")
        self.mfrs = load("manufacturers.json")
        self.generated = {}       # key -> dd dict, in order of first use
        self.field_dd = {}        # (pgn, order) -> ("fixed", index) or ("gen", key)
        self.warnings = []

    # -- classification of one field ---------------------------------------
    def classify(self, rec, f, aligned, is_last):
        pgn, t, bits = rec["pgn"], f["type"], f["bit_length"]
        if t == "RESERVED":
            return ("fixed", 1)
        if t == "SPARE":
            return ("fixed", 308)
        if t == "STRING_FIX":
            return ("fixed", 192)
        if t == "DECIMAL":
            assert bits == 40 and aligned, (pgn, f["name"])
            return ("fixed", 12)
        if t == "STRING_LAU":
            return ("fixed", 15 if pgn == 129808 else 4)
        if t == "VARIABLE":
            return ("fixed", 142)
        if f["lookup"] == "MANUFACTURER_CODE":
            assert bits == 11
            return ("fixed", 172)
        if f["name"] == "Peukert Exponent":
            assert bits == 8 and aligned
            return ("fixed", 283)
        if pgn == 130567 and f["unit"] == "Pa" and f["resolution"] == 1000 and bits == 16:
            return ("fixed", 362)
        pq = f["physical_quantity"]
        if pq in ("GEOGRAPHICAL_LATITUDE", "GEOGRAPHICAL_LONGITUDE"):
            lon = pq == "GEOGRAPHICAL_LONGITUDE"
            if bits == 64:
                assert f["resolution"] == 1e-16
                base = 64
            else:
                assert bits == 32 and f["resolution"] == 1e-07, (pgn, f["name"])
                base = 106 if pgn in AIS_PGNS else 202 if pgn in ROUTE_PGNS else 22
            assert aligned
            return ("fixed", base + (1 if lon else 0))
        if t == "BINARY":
            if bits is None or (is_last and f["name"] == "Data"):
                return ("fixed", 142)
            assert bits <= 56, (pgn, f["name"])
            key = ("binary", bits)
            self.add_generated(key, lambda: dd("Binary Data, %d bits" % bits, FMT_BIT, bits,
                                               desc="Binary data of %d bits" % bits,
                                               type_desc="BINARY"))
            return ("gen", key)
        if t == "LOOKUP" and bits == 2 and f["lookup"] in ("OFF_ON", "YES_NO"):
            return ("fixed", 2)
        if t in ("LOOKUP", "BITLOOKUP", "INDIRECT_LOOKUP"):
            name = f["lookup"] or f["bit_lookup"] or f["indirect_lookup"]
            # Whole bytes read as unsigned numbers, so the top three codes show as
            # not available, out of range and reserved, unless the enumeration names them.
            fmt = FMT_BIT
            named = [e["value"] for e in self.lookups["enumerations"].get(f["lookup"] or "", [])]
            if aligned and bits in (8, 16, 32) and all(v < (1 << bits) - 3 for v in named):
                fmt = UINT_FORMATS[bits]
            key = ("lookup", t, name, bits, fmt)

            def make():
                kind = {"LOOKUP": "", "BITLOOKUP": " Flags", "INDIRECT_LOOKUP": ""}[t]
                d = dd(title_words(name) + kind, fmt, bits,
                       desc="Enumerated value (%s %s)" % (t, name), type_desc=t)
                d["enum"] = name if t == "LOOKUP" else None
                return d
            self.add_generated(key, make)
            return ("gen", key)
        # Numbers of every kind.
        assert t in TYPE_NAMES, (pgn, t)
        signed = bool(f["signed"])
        if t == "FLOAT":
            assert bits == 32
            fmt = FMT_FLOAT32
        elif aligned and signed and bits in INT_FORMATS:
            fmt = INT_FORMATS[bits]
        elif aligned and not signed and bits in UINT_FORMATS:
            fmt = UINT_FORMATS[bits]
        else:
            assert bits is not None and bits <= 56, (pgn, f["name"])
            fmt = FMT_BIT
            if signed:
                self.warnings.append("%d %s: signed %d-bit field read unsigned" %
                                     (pgn, f["name"], bits))
        unit = f["unit"]
        res = f["resolution"] if f["resolution"] is not None else 1
        if t == "DATE":
            unit = "d"
        cat, factor, quantity = 0, 1, TYPE_NAMES[t]
        own = None
        if unit in UNITS:
            cat, factor, q = UNITS[unit]
            if t == "NUMBER" or t == "FLOAT":
                quantity = q
        elif unit in OWN_UNITS:
            own = OWN_UNITS[unit]
            if t == "NUMBER" or t == "FLOAT":
                quantity = own[3]
        elif unit is not None:
            raise AssertionError("unit %r of %d %s" % (unit, pgn, f["name"]))
        if t == "TIME" or t == "DURATION":
            cat = 23
        scaled = res * factor
        mult, exp, exact = split_resolution(scaled)
        if cat == 23 and abs(scaled - 60) < 1e-9:
            cat, mult, exp = 14, 1, 0          # whole minutes
        elif cat == 23 and mult != 1:
            # The time-of-day text ignores the multiplier: keep it a plain number of seconds.
            own = ("Second", "Seconds", "s", "")
            cat = 0
        if not exact:
            self.warnings.append("%d %s: resolution %r kept as %d x 10^%d" %
                                 (pgn, f["name"], res, mult, exp))
        unit_texts = UNIT_TEXTS[cat] if own is None else own[:3]
        key = ("number", t if t in ("DATE", "TIME", "MMSI", "PGN", "ISO_NAME") else "",
               fmt, bits, mult, exp, cat, unit_texts)

        def make_number():
            parts = [quantity]
            if unit is not None or res != 1:
                parts.append(("%s %s" % (fmt_number(res), unit or "")).strip())
            parts.append(FORMAT_NAMES[fmt] if fmt != FMT_BIT else "bit(%d)" % bits)
            d = dd(", ".join(parts), fmt, bits, mult, exp, cat, unit=unit_texts,
                   desc="%s, resolution %s %s" % (quantity, fmt_number(res), unit or ""),
                   type_desc=t)
            d["desc"] = d["desc"].strip()
            d["resolution_text"] = fmt_number(res)
            return d
        self.add_generated(key, make_number)
        return ("gen", key)

    def add_generated(self, key, make):
        if key not in self.generated:
            self.generated[key] = make()

    # -- building the tables -------------------------------------------------
    def build(self):
        assert len(self.pgns) == 200
        # Classify every field.
        for rec in self.pgns:
            align = field_alignment(rec)
            n = len(rec["fields"])
            for i, f in enumerate(rec["fields"]):
                assert f["order"] == i
                self.field_dd[(rec["pgn"], i)] = self.classify(rec, f, align[i] == 0, i == n - 1)
        # One enumeration used at two widths gives two entries; tell them apart.
        names = {}
        for d in self.generated.values():
            names[d["name"]] = names.get(d["name"], 0) + 1
        for d in self.generated.values():
            if names[d["name"]] > 1:
                d["name"] = "%s, %d bits" % (d["name"], d["bits"])
        # Allocate generated DDs to the free indices, in order of first use.
        taken = set(FIXED_DDS)
        table_size = max(max(taken) + 1, 0)
        free = [i for i in range(table_size) if i not in taken]
        keys = list(self.generated)
        while len(free) < len(keys):
            free.append(table_size)
            table_size += 1
        self.dds = [None] * table_size
        for i, d in FIXED_DDS.items():
            self.dds[i] = d
        index_of = {}
        for key, i in zip(keys, free):
            self.dds[i] = self.generated[key]
            index_of[key] = i
        for i in range(table_size):
            if self.dds[i] is None:
                self.dds[i] = dd("Unassigned", FMT_UNDEFINED, 0xFFFF,
                                 desc="No data type is assigned to this entry")
        self.dd_index = {}
        for k, v in self.field_dd.items():
            self.dd_index[k] = v[1] if v[0] == "fixed" else index_of[v[1]]
        self.check_dds()
        self.build_fields()
        self.build_enums()
        self.build_notes()

    def check_dds(self):
        for i, d in enumerate(self.dds):
            is_pos = d["cat"] == 2 and (d["name"].startswith("Latitude") or
                                        d["name"].startswith("Longitude"))
            assert is_pos == (i in POSITION_INDICES), (i, d["name"])
        assert dd_number(247) == 250 and dd_number(308) == 311

    def build_fields(self):
        self.fields = []
        self.records = []
        for index, rec in enumerate(self.pgns):
            pgn = rec["pgn"]
            first = len(self.fields)
            reps = {} if pgn in DROP_REPEATING else {r["start_order"]: r for r in rec["repeating"]}
            assert len(rec["repeating"]) <= 1
            sid = 255
            for f in rec["fields"]:
                i = f["order"]
                rep = reps.get(i)
                name = FIELD_NAME_OVERRIDES.get((pgn, i), f["name"])
                if f["name"] == "SID" and f["bit_offset"] is not None and f["bit_offset"] % 8 == 0:
                    sid = f["bit_offset"] // 8
                count = 255
                if rep is not None and rep["count_order"] is not None:
                    assert rep["count_order"] < i
                    # The decoder reads the count at the count field's fixed offset; a
                    # count behind a variable-length field has none, so that set
                    # repeats until the data runs out.
                    if rec["fields"][rep["count_order"]]["bit_offset"] is None:
                        self.warnings.append("%d: count field of the repeated set has no fixed "
                                             "offset; the set repeats to the end" % pgn)
                    else:
                        count = rep["count_order"]
                ddi = self.dd_index[(pgn, i)]
                if ddi == 142 and f["type"] != "VARIABLE":
                    assert i == len(rec["fields"]) - 1, (pgn, f["name"])
                self.fields.append({
                    "number": i,
                    "bits": 0xFFFF if f["bit_length"] is None else f["bit_length"],
                    "offset": 0xFFFF if f["bit_offset"] is None else f["bit_offset"],
                    "dd": ddi,
                    "count": count,
                    "set": 0 if rep is None else rep["size"],
                    "param": 1 if f["type"] == "VARIABLE" else 0,
                    "pgn": pgn,
                    "name": name,
                })
            single = rec["frame"] == "single"
            self.records.append({
                "pgn": pgn,
                "flagsA": (1 << 6) if pgn in CLASS1 else 0,
                "flagsB": 0x08 if single else 0,
                "sid": sid,
                "instance": INSTANCE_OFFSETS.get(pgn, 255),
                "first": first,
                "index": index,
                "length": 255 if rec["length_bytes"] is None else rec["length_bytes"],
                "count": len(rec["fields"]),
                "name": rec["name"],
                "desc": rec["source_description"] or rec["name"],
            })
        assert sum(1 for r in self.records if r["flagsB"]) == 73
        pgns = [r["pgn"] for r in self.records]
        assert pgns == sorted(pgns) and pgns[:3] == [0, 1, 2]
        assert sum(1 for f in self.fields if f["param"]) == 1
        assert len(self.fields) < 0xFFFF

    def build_enums(self):
        enums = {}
        values = self.lookups["enumerations"]
        for i, d in enumerate(self.dds):
            if d["enum"] is None:
                continue
            rows = STATUS_PAIR if d["enum"] == "__STATUS_PAIR__" else \
                [(e["value"], e["name"]) for e in values[d["enum"]]]
            kept = [(v, n) for v, n in rows if v <= 255]
            if len(kept) != len(rows):
                self.warnings.append("DD %d %s: values above 255 left out" % (i, d["name"]))
            enums[dd_number(i)] = (d, kept)
        self.enums = [(0, 255, "DD000_NoModifier", "No Modifier")]
        for number in sorted(enums):
            d, rows = enums[number]
            stem = camel(d["name"])
            seen = set()
            for value, name in rows:
                assert value not in seen
                seen.add(value)
                self.enums.append((number, value, "DD%03d_%s_0x%02X" % (number, stem, value), name))

    def build_notes(self):
        notes = []
        for rec in self.pgns:
            for f in rec["fields"]:
                key = (rec["pgn"], f["order"])
                flag = key in NOTE_FLAGS
                if flag or f["description"]:
                    notes.append({"pgn": key[0], "field": key[1], "flag": 1 if flag else 0,
                                  "item": dd_number(self.dd_index[key]),
                                  "note": f["description"] or ""})
        notes.sort(key=lambda n: (n["pgn"], n["field"]))
        assert {(n["pgn"], n["field"]) for n in notes if n["flag"]} == NOTE_FLAGS
        self.notes = notes


# ---------------------------------------------------------------------------
# C++ output


def cstr(text):
    if text is None:
        return "\"\""
    out = ['"']
    for b in text.encode("utf-8"):
        c = chr(b)
        if c == "\\" or c == '"':
            out.append("\\" + c)
        elif c == "?":
            out.append("?")
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


HEADER = """// Generated by tools/gen_n2k.py from protocol/data/n2k/*.json; do not edit.
// NMEA 2000 facts from the canboat PGN database (Apache-2.0), see NOTICE.
"""


def in_namespace(lines):
    """The file's lines after its include, inside the program's namespace."""
    head = lines.index("") + 1
    return "\n".join(lines[:head] + ["namespace Velmora {", ""] + lines[head:] +
                     ["", "} // namespace Velmora"]) + "\n"


def render_pgn(cat):
    lines = [HEADER, '#include "protocol/n2k/LibN2K.h"', ""]
    lines.append("const LibN2KField_s libN2KFieldTable[] = {")
    for f in cat.fields:
        lines.append("    {%d, %d, %d, %d, %d, %d, %d, %d, %s}," % (
            f["number"], f["bits"], f["offset"], f["dd"], f["count"], f["set"], f["param"],
            f["pgn"], cstr(f["name"])))
    lines.append("};")
    lines.append("const size_t libN2KFieldTableSize = sizeof(libN2KFieldTable) / sizeof(libN2KFieldTable[0]);")
    lines.append("")
    lines.append("const LibN2KPgn_s libN2KPgnTable[] = {")
    for r in cat.records:
        lines.append("    {%d, 0x%02X, 0x%02X, %d, %d, %d, %d, %d, %d, &libN2KFieldTable[%d],\n     %s,\n     %s}," % (
            r["pgn"], r["flagsA"], r["flagsB"], r["sid"], r["instance"], r["first"], r["index"],
            r["length"], r["count"], r["first"], cstr(r["name"]), cstr(r["desc"])))
    lines.append("};")
    lines.append("const size_t libN2KPgnTableSize = sizeof(libN2KPgnTable) / sizeof(libN2KPgnTable[0]);")
    lines.append("")
    lines.append("const LibN2KFieldNote_s libN2KFieldNoteTable[] = {")
    for n in cat.notes:
        lines.append("    {%d, %d, {0, 0, 0}, %d, {0, 0}, %d, %s}," % (
            n["pgn"], n["field"], n["item"], n["flag"], cstr(n["note"])))
    lines.append("};")
    lines.append("const size_t libN2KFieldNoteTableSize = sizeof(libN2KFieldNoteTable) / sizeof(libN2KFieldNoteTable[0]);")
    return in_namespace(lines)


def range_text(d):
    fmt = d["format"]
    if fmt in SIGNED_FORMATS:
        lo, hi = -(1 << (d["bits"] - 1)), (1 << (d["bits"] - 1)) - 4
    elif fmt in UINT_FORMATS.values():
        lo, hi = 0, (1 << d["bits"]) - 4
    else:
        return ""
    m, e = d["mult"], d["exp"]
    scale = (m if m > 0 else 1.0 / -m) * (10.0 ** e)
    sym = d["unit"][2]
    return ("%s to %s %s" % (fmt_number(lo * scale), fmt_number(hi * scale), sym)).strip()


def render_dd(cat):
    lines = [HEADER, '#include "protocol/n2k/LibN2K.h"', ""]
    lines.append("const LibN2KDD_s libN2KDDTable[] = {")
    for i, d in enumerate(cat.dds):
        unit = d["unit"]
        type_name = FORMAT_NAMES[d["format"]]
        if d["format"] in (FMT_BIT, FMT_BIT0) and d["bits"] not in (0, 0xFFFF):
            type_name = "%s(%d)" % (type_name[:-3], d["bits"])
        lines.append("    {%d, %d, %d, %d, %s, %s, %d, %d,\n     %s, %s, %s, UnitCategory(%d),\n     %s, %s, %s, %s, %d}," % (
            d["mult"], d["exp"], d["format"], d["bits"], cstr(d["name"]), cstr(d["desc"]),
            dd_number(i), i, cstr(unit[0]), cstr(unit[1]), cstr(unit[2]), d["cat"],
            cstr(type_name), cstr(range_text(d)), cstr(d["resolution_text"]),
            cstr(d["type_desc"]), (d["format"] << 16) | d["bits"]))
    lines.append("};")
    lines.append("const size_t libN2KDDTableSize = sizeof(libN2KDDTable) / sizeof(libN2KDDTable[0]);")
    return in_namespace(lines)


def render_mfr(cat):
    lines = [HEADER, '#include "protocol/n2k/LibN2K.h"', ""]
    lines.append("const LibN2KMfr_s libN2KMfrTable[] = {")
    prev = -1
    for m in cat.mfrs:
        assert m["code"] > prev and 78 <= m["code"] <= 1863
        prev = m["code"]
        lines.append("    {%d, %s}," % (m["code"], cstr(m["name"])))
    lines.append("};")
    lines.append("const size_t libN2KMfrTableSize = sizeof(libN2KMfrTable) / sizeof(libN2KMfrTable[0]);")
    return in_namespace(lines)


def render_enum(cat):
    lines = [HEADER, '#include "protocol/n2k/LibN2K_Enum.h"', ""]
    lines.append("const LibN2KEnum_s libN2KEnumTable[] = {")
    # findDdEnumValue searches the table by halves: keys strictly ascending.
    keys = [(number, value) for number, value, _, _ in cat.enums]
    assert all(a < b for a, b in zip(keys, keys[1:])), "enumeration values out of order"
    for number, value, symbol, name in cat.enums:
        lines.append("    {%d, %d, %s, \"Value\", %s}," % (number, value, cstr(symbol), cstr(name)))
    lines.append("};")
    lines.append("const size_t libN2KEnumTableSize = sizeof(libN2KEnumTable) / sizeof(libN2KEnumTable[0]);")
    return in_namespace(lines)


def main(argv):
    check = "--check" in argv
    cat = Catalogue()
    cat.build()
    outputs = {
        "LibN2K_Pgn.cpp": render_pgn(cat),
        "LibN2K_DD.cpp": render_dd(cat),
        "LibN2K_Mfr.cpp": render_mfr(cat),
        "LibN2K_Enum.cpp": render_enum(cat),
    }
    failed = False
    for name, text in outputs.items():
        data = text.encode("utf-8")
        assert len(data) < MAX_SOURCE_BYTES, name
        path = os.path.join(OUT, name)
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                print("out of date: protocol/n2k/%s" % name, file=sys.stderr)
                failed = True
        else:
            with open(path, "wb") as f:
                f.write(data)
    for w in cat.warnings:
        print("note: " + w, file=sys.stderr)
    print("%d PGNs, %d fields, %d DD entries (%d allocated), %d enumeration values, "
          "%d notes, %d manufacturers" % (len(cat.records), len(cat.fields), len(cat.dds),
                                          len(cat.generated), len(cat.enums), len(cat.notes),
                                          len(cat.mfrs)), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

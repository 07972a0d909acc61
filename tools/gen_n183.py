#!/usr/bin/env python3
"""Generates the NMEA 0183 catalogue tables from protocol/data/n183/*.csv.

Writes protocol/n183/LibN183_Catalogue.cpp: the sentence records and the field
definitions of the sentences that are split into fields.

The program's sentence list (addresses in catalogue order, start characters
and how many field definitions each sentence has) is fixed here; the data
files must agree with it. Field kinds and unit kinds are written in the data
files by name and mapped to the codes the decoder switches on.

Usage: python3 tools/gen_n183.py [--check]
  --check  regenerate in memory and fail when the committed file differs.
Python 3 standard library only.
"""

import csv
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "protocol", "data", "n183")
OUT = os.path.join(ROOT, "protocol", "n183")
OUTPUT_NAME = "LibN183_Catalogue.cpp"

# ---------------------------------------------------------------------------
# Facts the catalogue fixes

# Address, then the number of field definitions where there are any; a
# leading "!" marks an encapsulation sentence.
SENTENCE_LIST = """
GPAAM 4; AIABK; !AIABM 8; AIACA; AIACF; AIACG; IIACK; AIACM; AIACS; AIADS; AIAFB;
AIAGA; AIAID; AIAIR; IIAKD; IIALA; GPALM; IIALR; GPAPA; GPAPB 11; AIASN; !AIBBM 7;
AIBCG; AIBCL; GPBEC; GPBER; GPBOD; GPBPI; GPBWC 8; GPBWR 8; GPBWW; AICBR; IICEK;
IICOP; IICUR; SDDBK; SDDBS; SDDBT 3; DEDCN; AIDCR; IIDDC; AIDLM; IIDOR; SDDPT 3;
IIDRU; CDDSC 11; CDDSE 6; CDDSI; CDDSR; GPDTM 6; AIECB; IIETL; IIEVE; IIFIR; IIFSI;
AIFSR; GPGBS; IIGEN; GPGFA; GPGGA 10; LCGLC; GPGLL 5; GPGMP; GPGNS 11; GPGRS 5;
GPGSA 6; GPGST 8; GPGSV 7; LCGTD; IIHBT; IIHCC; IIHCD; HCHDG 3; HCHDM 1; HCHDT 1;
IIHMR; IIHMS; IIHSC 2; IIHSS; IIHTC; IIHTD; IIHVD; IIHVM; IIIMA; IILCD; IILR1; IILR2;
IILR3; IILRF; IILRI; IIMDA 11; !AIMEB; IIMHU; IIMLA; IIMMB; IIMSK; IIMSS; IIMTA;
IIMTW 1; WIMWD 4; IIMWH; IIMWS; WIMWV 2; IINAK; IINRM; IINRX; IIOSD; IIPOS; IIPRC;
LCRMA 9; GPRMB 12; GPRMC 10; IIROR; TIROT 1; ERRPM 3; IIRSA 2; IIRSD; IIRST; GPRTE;
LCSBK; LCSCD; LCSCY; LCSDB; IISFI; IISGD; LCSGR; AISID; LCSIU; LCSLC; IISNC; LCSNU;
AISPO; LCSPS; AISSD; IISSF; IISTC; IISTN; IISTR; IISYS; AITFR; HCTHS 2; IITLB; IITLL;
AITPC; IITRC; IITRD; AITSA; AITSP; AITSR; !IITTD; IITTM; IITUT; IITXT; IIUID; IIVBW 6;
IIVCD; !AIVDM 6; !AIVDO 6; GPVDR 3; IIVER; IIVHW 4; IIVLW 4; WIVPE; WIVPW; IIVSD;
AIVSI; IIVTA; GPVTG 5; IIVTI; WIVWE; WIVWR 4; WIVWT; IIWAT; GPWCV 2; GPWDC; GPWDR;
GPWFM; GPWNC; GPWNR; GPWPL 3; YXXDR; GPXTE 5; GPXTR; IIYWP; IIYWS; GPZCD; GPZDA 3;
GPZDL; GPZEV; GPZFO 3; GPZLZ; GPZTG 3; GPZZU
"""

# Field kinds: the codes that decoding treats specially, and the catalogue's
# own codes for the rest.
KINDS = {
    "status": 1, "latitude": 2, "longitude": 3, "time": 5, "value": 6,
    "identifier": 7, "code": 8, "angle_ref": 11, "date3": 13, "xte": 15, "mode": 16,
    "waypoint": 17, "angle_side": 18, "date": 20, "total": 29, "number": 30,
    "sequence": 31, "payload": 32, "channel": 33, "fill_bits": 34,
    "lat_offset": 35, "lon_offset": 36, "steer": 54,
}

UNITS = {
    "": 0, "degrees": 1, "degrees_magnetic": 2, "true_or_magnetic": 3, "celsius": 4,
    "celsius_dew_point": 5, "celsius_outside": 6, "celsius_sea": 7,
    "degrees_per_minute": 8, "fathoms": 10, "feet": 11, "inches": 12, "metres": 13,
    "nautical_miles": 14, "revolutions_per_minute": 16, "bar": 18, "inches_hg": 19,
    "pascals": 20, "knots": 21, "knots_true": 22, "kilometres_per_hour": 23,
    "metres_per_second": 24, "metres_per_second_true": 25, "miles_per_hour": 26,
    "relative_or_theoretical": 27, "degrees_magnetic_2": 28, "undefined": 29,
    "true_or_magnetic_2": 30, "knots_magnetic": 31, "knots_relative": 32,
    "kilometres_per_hour_relative": 33, "metres_per_second_relative": 34,
    "metres_per_second_magnetic": 35,
}

NONE = 255


def token_count(kind, unit, companion, second):
    """Tokens a field takes, by the decoder's rule."""
    if kind in (2, 3, 11, 18, 35, 36):
        return 2
    if kind == 54 and companion != NONE:
        return 2
    if second != NONE and unit in (1, 8):
        return 2
    if companion != NONE and (unit in (2, 3) or 4 <= unit <= 7 or 10 <= unit <= 13
                              or 18 <= unit <= 35 or (unit == 14 and kind != 15)):
        return 2
    return 3 if kind == 13 else 1


def sentence_list():
    result = []
    for item in SENTENCE_LIST.replace("\n", " ").split(";"):
        parts = item.split()
        address = parts[0]
        start = "$"
        if address.startswith("!"):
            start, address = "!", address[1:]
        count = int(parts[1]) if len(parts) > 1 else 0
        result.append((address, start, count))
    return result


def read_csv(name):
    with open(os.path.join(DATA, name), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def number(text, default):
    return default if text == "" else int(text)


class Catalogue:
    def __init__(self):
        self.sentences = read_csv("sentences.csv")
        self.field_rows = read_csv("fields.csv")
        self.fields = [{"position": 0, "kind": 0, "unit": 0, "companion": NONE, "group": 0,
                        "max": 0, "second": NONE, "text": "", "name": "Dummy field definition",
                        "description": ""}]
        self.records = []

    def build(self):
        expected = sentence_list()
        assert len(self.sentences) == len(expected), "sentence count"
        by_address = {}
        for row in self.field_rows:
            by_address.setdefault(row["address"], []).append(row)
        order = [row["address"] for row in self.field_rows]
        for address in by_address:  # contiguous per sentence
            first = order.index(address)
            assert order[first:first + len(by_address[address])] == [address] * len(by_address[address]), address
        previous = ""
        for index, (row, (address, start, count)) in enumerate(zip(self.sentences, expected)):
            assert row["address"] == address, (index, row["address"], address)
            assert row["start"] == start, address
            assert len(address) == 5 and address.isalnum(), address
            formatter = address[2:]
            assert formatter.encode() > previous.encode(), ("not sorted", address)
            previous = formatter
            assert row["name"], address
            rows = by_address.pop(address, [])
            assert len(rows) == count, (address, len(rows), count)
            first = len(self.fields) if rows else 0
            token = 1
            for f in rows:
                field = self.make_field(address, f, token)
                token += token_count(field["kind"], field["unit"], field["companion"], field["second"])
                self.fields.append(field)
            self.records.append({"address": address, "start": start, "count": count,
                                 "first": first, "index": index, "name": row["name"],
                                 "description": row["description"], "category": row["category"]})
        assert not by_address, ("fields of unknown sentences", sorted(by_address))

    def make_field(self, address, f, token):
        where = (address, f["name"])
        assert f["kind"] in KINDS, where
        assert f["unit"] in UNITS, where
        kind, unit = KINDS[f["kind"]], UNITS[f["unit"]]
        companion = number(f["companion"], NONE)
        second = number(f["second"], NONE)
        group = number(f["group"], 0)
        repeats = number(f["max_repeats"], 0)
        assert companion in (NONE, 1, 2), where
        assert second in (NONE, 1), where
        assert (group == 0) == (repeats == 0) and 0 <= group < 26 and repeats < NONE, where
        # The layout names as many tokens as the field takes (a cross-track
        # error's unit token follows the steering letter, so it is not its own).
        taken = token_count(kind, unit, companion, second)
        assert len(f["layout"].split(",")) == taken, (where, f["layout"], taken)
        assert f["name"] and "\n" not in f["name"], where
        return {"position": token, "kind": kind, "unit": unit, "companion": companion,
                "group": group, "max": repeats, "second": second, "text": f["layout"],
                "name": f["name"], "description": f["description"]}


# ---------------------------------------------------------------------------
# C++ output


def cstr(text):
    out = ['"']
    for b in (text or "").encode("utf-8"):
        c = chr(b)
        if c in "\\\"":
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


HEADER = """// Generated by tools/gen_n183.py from protocol/data/n183/*.csv; do not edit.
// NMEA 0183 sentence layouts as published for the public standard, see NOTICE.
"""


def render(cat):
    lines = [HEADER, '#include "protocol/n183/LibN183.h"', "", "namespace Velmora {", ""]
    lines.append("const LibN183Field_s libN183FieldTable[] = {")
    for f in cat.fields:
        lines.append("    {%d, %d, %d, %d, %d, %d, %d, %s,\n     %s,\n     %s}," % (
            f["position"], f["kind"], f["unit"], f["companion"], f["group"], f["max"],
            f["second"], cstr(f["text"]), cstr(f["name"]), cstr(f["description"])))
    lines.append("};")
    lines.append("const size_t libN183FieldTableSize = sizeof(libN183FieldTable) / sizeof(libN183FieldTable[0]);")
    lines.append("")
    lines.append("const LibN183Sentence_s libN183SentenceTable[] = {")
    for r in cat.records:
        lines.append("    {%s, '%s', %d, &libN183FieldTable[%d], %d, %d,\n     %s,\n     %s,\n     %s}," % (
            cstr(r["address"]), r["start"], r["count"], r["first"], r["first"], r["index"],
            cstr(r["name"]), cstr(r["description"]), cstr(r["category"])))
    lines.append("};")
    lines.append("const size_t libN183SentenceTableSize = sizeof(libN183SentenceTable) / sizeof(libN183SentenceTable[0]);")
    lines.append("")
    lines.append("} // namespace Velmora")
    return "\n".join(lines) + "\n"


def main(argv):
    check = "--check" in argv
    cat = Catalogue()
    cat.build()
    data = render(cat).encode("utf-8")
    path = os.path.join(OUT, OUTPUT_NAME)
    failed = False
    if check:
        try:
            with open(path, "rb") as f:
                failed = f.read() != data
        except OSError:
            failed = True
        if failed:
            print("out of date: protocol/n183/%s" % OUTPUT_NAME, file=sys.stderr)
    else:
        with open(path, "wb") as f:
            f.write(data)
    print("%d sentences, %d field definitions" % (len(cat.records), len(cat.fields) - 1),
          file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

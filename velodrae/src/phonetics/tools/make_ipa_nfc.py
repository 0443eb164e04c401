#!/usr/bin/env python3
"""Writes ipaNfc.generated.json: the Unicode normalisation (form C) data that IPA text needs.

Run once by hand (not part of the build) after `apt-get install unicode-data`:
    python3 make_ipa_nfc.py > ../data/ipaNfc.generated.json
Keys: "ccc" [first, last, rank of the combining class]; "decomp" [code point, [full canonical
decomposition]] for every code point that form C replaces when it stands alone; "comp" [first,
second, composite] for the compositions whose first code point is a Latin letter IPA uses.
"""
import json
import pathlib
import sys

UCD = pathlib.Path("/usr/share/unicode")
# These always decompose first, so their class never matters.
CCC_LEFT_OUT = {0x0340, 0x0341, 0x0343, 0x0344}
COMPOSE_FIRSTS = {ord(c) for c in "abcdefghijklmnoprstuvwxyz"} | {0xE6, 0xE7, 0xF8, 0x292}


def is_cjk_compatibility(cp):
    return 0xF900 <= cp <= 0xFAFF or 0x2F800 <= cp <= 0x2FA1F


def read_unicode_data():
    ccc, decomp = {}, {}
    for line in (UCD / "UnicodeData.txt").read_text(encoding="utf-8").splitlines():
        fields = line.split(";")
        cp = int(fields[0], 16)
        if int(fields[3]):
            ccc[cp] = int(fields[3])
        if fields[5] and not fields[5].startswith("<"):
            decomp[cp] = [int(x, 16) for x in fields[5].split()]
    return ccc, decomp


def full_composition_exclusions():
    out = set()
    for line in (UCD / "DerivedNormalizationProps.txt").read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = [f.strip() for f in line.split(";")]
        if fields[1] != "Full_Composition_Exclusion":
            continue
        lo, _, hi = fields[0].partition("..")
        out.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    return out


def main():
    ccc, decomp = read_unicode_data()

    def full(cp):
        return [y for x in decomp.get(cp, [cp]) for y in (full(x) if x in decomp else [x])]

    ranks = {c: i + 1 for i, c in enumerate(sorted(set(ccc.values())))}
    runs = []
    for cp in sorted(cp for cp in ccc if cp not in CCC_LEFT_OUT):
        rank = ranks[ccc[cp]]
        if runs and runs[-1][1] == cp - 1 and runs[-1][2] == rank:
            runs[-1][1] = cp
        else:
            runs.append([cp, cp, rank])

    excluded = full_composition_exclusions()
    decomp_rows = [[cp, full(cp)] for cp in sorted(excluded)
                   if cp in decomp and not is_cjk_compatibility(cp)]
    comp_rows = sorted([d[0], d[1], cp] for cp, d in decomp.items()
                       if len(d) == 2 and cp not in excluded and d[0] in COMPOSE_FIRSTS)
    doc = {"ccc": runs, "decomp": decomp_rows, "comp": comp_rows}
    text = json.dumps(doc, separators=(",", ":"))
    sys.stdout.buffer.write((text + "\r\n").encode("ascii"))
    print(f"ccc {len(runs)} runs, {sum(r[1] - r[0] + 1 for r in runs)} code points, {len(ranks)} classes; "
          f"decomp {len(decomp_rows)}; comp {len(comp_rows)}", file=sys.stderr)


if __name__ == "__main__":
    main()

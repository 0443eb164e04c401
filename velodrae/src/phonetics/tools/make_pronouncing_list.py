#!/usr/bin/env python3
"""Writes the embedded English pronouncing list from the CMU dictionary of Debian's festlex-cmu.

Run once by hand (not part of the build) after `apt-get install festlex-cmu`:
    python3 make_pronouncing_list.py > ../data/pronouncing_list.txt
Each output line is: word TAB ARPAbet with stress digits CR LF, sorted by word.
"""
import pathlib
import re
import sys

CMUDICT = pathlib.Path("/usr/share/festival/dicts/cmu/cmudict-0.4.out")
WORDS = pathlib.Path(__file__).with_name("lyric_words.txt")

# Their dictionary readings contradict the letter rules' own examples, so the rules pronounce them.
LEFT_TO_LETTER_RULES = {"though", "extra", "singer"}

ENTRY = re.compile(r'^\("([a-z]+)" (\S+) \((.*)\)\)$')
SYLLABLE = re.compile(r"\(\(([a-z ]+)\) ([0-9])\)")
VOWELS = {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh", "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw"}


def arpabet(body):
    out = []
    for phones, stress in SYLLABLE.findall(body):
        for phone in phones.split():
            if phone in VOWELS:
                out.append(("AH" if phone == "ax" else phone.upper()) + stress)
            else:
                out.append(phone.upper())
    return " ".join(out)


def main():
    wanted = set()
    for line in WORDS.read_text(encoding="utf-8").splitlines():
        wanted.update(w for w in line.split("#", 1)[0].split() if re.fullmatch(r"[a-z]{1,16}", w))
    # The list runs from "a" to "yourself".
    wanted = {w for w in wanted if w <= "yourself"}
    wanted -= LEFT_TO_LETTER_RULES
    readings = {}
    for line in CMUDICT.read_text(encoding="latin-1").splitlines():
        m = ENTRY.match(line)
        if m and m.group(1) in wanted and m.group(1) not in readings:
            readings[m.group(1)] = arpabet(m.group(3))
    missing = sorted(wanted - readings.keys())
    if missing:
        print("not in the dictionary: " + " ".join(missing), file=sys.stderr)
    out = sys.stdout.buffer
    for word in sorted(readings):
        out.write(f"{word}\t{readings[word]}\r\n".encode("ascii"))


if __name__ == "__main__":
    main()

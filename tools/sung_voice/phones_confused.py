#!/usr/bin/env python3
"""Tabulates which phones a recogniser's phone decoder hears in place of each phone of short phrases
sung by the voice, beside espeak-ng speaking the same phrases: where a voice loses, by phone.

The phrases, voices and renderings are those of words_missed.py. Each take is decoded by
pocketsphinx_continuous in allphone mode with the en-us phone language model; the decoded phones are
aligned with the phrase's dictionary phones (first pronunciation, stress dropped), and each reference
phone counts as heard, replaced by another phone, or dropped.

    phones_confused.py --measure build/tools/sung_voice/sung_voice_measure [--set tuning|heldout|all]
                       [--voices male,female,child] [--phones AH,DH,...]
"""

import argparse
import collections
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import words_missed as wm  # noqa: E402

VOWELS = {"AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER", "EY", "IH", "IY", "OW", "OY", "UH", "UW"}


def dictionary(words):
    pron = {}
    with open(os.path.join(wm.MODEL, "cmudict-en-us.dict"), encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if parts and parts[0] in words and parts[0] not in pron:
                pron[parts[0]] = [p.rstrip("012") for p in parts[1:]]
    return pron


def decode(wav):
    low = wav[:-4] + "-16k.wav"
    wm.run(["sox", "-D", wav, "-r", "16000", "-c", "1", "-b", "16", low, "norm", "-1"])
    out = wm.run(["pocketsphinx_continuous", "-infile", low, "-allphone",
                  os.path.join(wm.MODEL, "en-us-phone.lm.bin"), "-hmm", os.path.join(wm.MODEL, "en-us"),
                  "-logfn", os.devnull])
    return [p for p in out.split() if p not in ("SIL", "+SPN+", "+NSN+")]


def align(ref, hyp):
    """Pairs (reference phone, heard phone or None) of the cheapest alignment; insertions dropped."""
    n, m = len(ref), len(hyp)
    cost = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        cost[i][0] = i
    for j in range(m + 1):
        cost[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            same = 0 if ref[i - 1] == hyp[j - 1] else 1
            cost[i][j] = min(cost[i - 1][j - 1] + same, cost[i - 1][j] + 1, cost[i][j - 1] + 1)
    pairs = []
    i, j = n, m
    while i > 0:
        if j > 0 and cost[i][j] == cost[i - 1][j - 1] + (0 if ref[i - 1] == hyp[j - 1] else 1):
            pairs.append((ref[i - 1], hyp[j - 1]))
            i, j = i - 1, j - 1
        elif cost[i][j] == cost[i - 1][j] + 1:
            pairs.append((ref[i - 1], None))
            i -= 1
        else:
            j -= 1
    return pairs[::-1]


def take(job):
    kind, voice, phrase, index, measure, work = job
    wav = os.path.join(work, f"{kind}-{voice}-{index}.wav")
    pitch, espeak = wm.VOICES[voice]
    if kind == "sung":
        wm.run([measure, "--sing", voice, str(pitch), str(wm.NOTE_S), wav, phrase])
    else:
        wm.run(["espeak-ng", *espeak, "-s", wm.ESPEAK_RATE, "-w", wav, phrase])
    return job, decode(wav)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--measure", required=True, help="path of sung_voice_measure")
    parser.add_argument("--set", choices=["tuning", "heldout", "all"], default="tuning")
    parser.add_argument("--voices", default="male,female,child")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--top", type=int, default=3, help="confusions listed per phone")
    args = parser.parse_args()
    sets = {"tuning": wm.TUNING, "heldout": wm.HELDOUT}
    chosen = list(sets) if args.set == "all" else [args.set]
    voices = args.voices.split(",")
    phrases = [(name, i, p) for name in chosen for i, p in enumerate(sets[name])]
    pron = dictionary({w for _, _, p in phrases for w in p.split()})
    measure = os.path.abspath(args.measure)

    with tempfile.TemporaryDirectory() as work:
        jobs = [(kind, voice, phrase, f"{name}{i}", measure, work)
                for name, i, phrase in phrases for voice in voices for kind in ("sung", "espeak")]
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(take, jobs))

    # counts[(voice, kind)][ref phone] = Counter of heard phones (None: dropped)
    counts = collections.defaultdict(lambda: collections.defaultdict(collections.Counter))
    for (kind, voice, phrase, *_), hyp in results:
        ref = [p for w in phrase.split() for p in pron[w]]
        for r, h in align(ref, hyp):
            counts[(voice, kind)][r][h] += 1

    for voice in voices:
        print(f"\n{voice}: phone (count): heard right, sung | espeak-ng, then what is heard instead "
              "(- dropped)")
        sung, spoken = counts[(voice, "sung")], counts[(voice, "espeak")]
        rows = []
        for ref_phone in sorted(set(sung) | set(spoken)):
            s, e = sung[ref_phone], spoken[ref_phone]
            total = sum(s.values())
            loss = (e[ref_phone] / max(sum(e.values()), 1)) - (s[ref_phone] / max(total, 1))
            rows.append((-loss * total, ref_phone, s, e, total))
        for _, ref_phone, s, e, total in sorted(rows):
            print(f"  {ref_phone:3} ({total:2})  {cell_for(s, ref_phone, args.top):34} | "
                  f"{cell_for(e, ref_phone, args.top)}")


def cell_for(c, ref_phone, top):
    total = max(sum(c.values()), 1)
    misses = [(h, n) for h, n in c.most_common() if h != ref_phone]
    return f"{100.0 * c[ref_phone] / total:3.0f}% " + " ".join(f"{h or '-'}:{n}" for h, n in misses[:top])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Counts the words a speech recogniser misses in short phrases sung by the voice, beside espeak-ng
speaking the same phrases at a like pitch and rate.

Each phrase is sung gated legato, 0.3 s a syllable, in the male (115 Hz), female (220 Hz) and child
(260 Hz) voices with `sung_voice_measure --sing`, converted to 16 kHz mono with sox and recognised by
pocketsphinx_continuous over a closed grammar: any sequence of the phrases' words. A word is missed
when the best alignment of the hypothesis with the phrase substitutes or drops it.

Needs the Debian packages pocketsphinx, pocketsphinx-en-us, espeak-ng and sox.

    words_missed.py --measure build/tools/sung_voice/sung_voice_measure [--set tuning|heldout|all]
                    [--voices male,female,child] [--no-espeak] [--verbose]
                    [--pitch VOICE=HZ] [--scale VOICE=K]

`--scale child=1.35` hears a voice's takes with every frequency raised by K and the timing kept, as
from a tract K times smaller: a phrase is rendered K times slower (sung: notes of K x 0.3 s at the pitch
/ K; espeak-ng: its rate / K, its pitch setting kept) and then played K times faster with sox. The sung
pitch ends where it was; espeak-ng's rises by K.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

# Tuned on the first set; the second is only measured.
TUNING = [
    "the sun goes down",
    "i love you more",
    "hold my hand",
    "the cold night wind",
    "we run to the sea",
    "she sang a song",
    "my heart is gold",
    "come back to me",
    "the rain will fall",
    "give me the light",
    "fly with the birds",
    "dance in the dark",
    "the night is long",
    "we sing all day",
    "you make me smile",
    "the wind is cold",
    "take me home",
    "run to the hills",
    "the sky is blue",
    "time goes by",
]
HELDOUT = [
    "the moon is high",
    "you hold the key",
    "her voice is soft",
    "walk by the lake",
    "we keep the fire",
    "the ship goes home",
    "tell me the truth",
    "i feel the cold",
    "a bird in the tree",
    "sleep till the dawn",
    "my love is free",
    "the stars shine bright",
    "the sea is deep",
    "i need your love",
    "say you will stay",
    "the fire is bright",
    "we walk on the road",
    "keep me warm",
    "the day is done",
    "my dream is real",
]

NOTE_S = 0.3
# voice: (sung pitch Hz, espeak-ng voice and pitch setting that give about that median F0)
VOICES = {
    "male": (115.0, ["-v", "en", "-p", "63"]),
    "female": (220.0, ["-v", "en+f3", "-p", "55"]),
    "child": (260.0, ["-v", "en+f3", "-p", "72"]),
}
# voice: frequency factor of its takes (see --scale)
SCALE = {}
# Words a minute at which espeak-ng's phrases of four words last about as long as the sung ones.
ESPEAK_RATE = "160"

MODEL = "/usr/share/pocketsphinx/model/en-us"


def grammar(path, words):
    with open(path, "w", encoding="utf-8") as f:
        f.write("#JSGF V1.0;\ngrammar words;\n")
        f.write("public <phrase> = <word>+;\n")
        f.write("<word> = " + " | ".join(sorted(words)) + ";\n")


def run(args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout


def recognise(wav, work, gram):
    low = wav[:-4] + "-16k.wav"
    # Peak-normalised so that level never decides; undithered so that a take always scores the same.
    run(["sox", "-D", wav, "-r", "16000", "-c", "1", "-b", "16", low, "norm", "-1"])
    out = run(["pocketsphinx_continuous", "-infile", low, "-jsgf", gram, "-hmm", os.path.join(MODEL, "en-us"),
               "-dict", os.path.join(MODEL, "cmudict-en-us.dict"), "-logfn", os.devnull])
    return " ".join(out.split())


def missed(ref, hyp):
    """Words of `ref` that the best alignment with `hyp` substitutes or drops."""
    r, h = ref.split(), hyp.split()
    # cost[i][j]: edits aligning r[:i] with h[:j]; ties prefer matches.
    cost = [[0] * (len(h) + 1) for _ in range(len(r) + 1)]
    for i in range(len(r) + 1):
        cost[i][0] = i
    for j in range(len(h) + 1):
        cost[0][j] = j
    for i in range(1, len(r) + 1):
        for j in range(1, len(h) + 1):
            same = 0 if r[i - 1] == h[j - 1] else 1
            cost[i][j] = min(cost[i - 1][j - 1] + same, cost[i - 1][j] + 1, cost[i][j - 1] + 1)
    i, j, hits = len(r), len(h), 0
    while i > 0 and j > 0:
        if r[i - 1] == h[j - 1] and cost[i][j] == cost[i - 1][j - 1]:
            hits += 1
            i, j = i - 1, j - 1
        elif cost[i][j] == cost[i - 1][j - 1] + 1:
            i, j = i - 1, j - 1
        elif cost[i][j] == cost[i - 1][j] + 1:
            i -= 1
        else:
            j -= 1
    return len(r) - hits


def take(job):
    kind, voice, phrase, index, measure, work, gram = job
    wav = os.path.join(work, f"{kind}-{voice}-{index}.wav")
    pitch, espeak = VOICES[voice]
    k = SCALE.get(voice, 1.0)
    made = wav if k == 1.0 else wav[:-4] + "-slow.wav"
    if kind == "sung":
        run([measure, "--sing", voice, str(pitch / k), str(NOTE_S * k), made, phrase])
    else:
        run(["espeak-ng", *espeak, "-s", str(round(float(ESPEAK_RATE) / k)), "-w", made, phrase])
    if made != wav:
        run(["sox", made, wav, "speed", str(k)])
    hyp = recognise(wav, work, gram)
    return job, hyp, missed(phrase, hyp)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--measure", required=True, help="path of sung_voice_measure")
    parser.add_argument("--set", choices=["tuning", "heldout", "all"], default="all")
    parser.add_argument("--voices", default="male,female,child")
    parser.add_argument("--no-espeak", action="store_true")
    parser.add_argument("--keep", help="folder to keep the WAV files in")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--verbose", action="store_true", help="print every hypothesis")
    parser.add_argument("--pitch", action="append", default=[], metavar="VOICE=HZ",
                        help="sing a voice at another pitch (espeak-ng keeps its own)")
    parser.add_argument("--scale", action="append", default=[], metavar="VOICE=K",
                        help="raise every frequency of a voice's takes by K, timing kept")
    args = parser.parse_args()
    for item in args.pitch:
        voice, _, hz = item.partition("=")
        if voice not in VOICES:
            sys.exit("voices: " + ", ".join(VOICES))
        VOICES[voice] = (float(hz), VOICES[voice][1])
    for item in args.scale:
        voice, _, k = item.partition("=")
        if voice not in VOICES:
            sys.exit("voices: " + ", ".join(VOICES))
        try:
            SCALE[voice] = float(k)
        except ValueError:
            SCALE[voice] = 0.0
        if not 0.25 <= SCALE[voice] <= 4.0:
            sys.exit("--scale: a factor from 0.25 to 4")

    sets = {"tuning": TUNING, "heldout": HELDOUT}
    chosen = list(sets) if args.set == "all" else [args.set]
    voices = args.voices.split(",")
    if any(v not in VOICES for v in voices):
        sys.exit("voices: " + ", ".join(VOICES))
    kinds = ["sung"] + ([] if args.no_espeak else ["espeak"])
    measure = os.path.abspath(args.measure)

    with tempfile.TemporaryDirectory() as tmp:
        work = args.keep or tmp
        os.makedirs(work, exist_ok=True)
        gram = os.path.join(work, "words.gram")
        grammar(gram, {w for p in TUNING + HELDOUT for w in p.split()})
        jobs = [(kind, voice, phrase, f"{name}{i}", measure, work, gram)
                for name in chosen for i, phrase in enumerate(sets[name])
                for voice in voices for kind in kinds]
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(take, jobs))

    table = {}
    for (kind, voice, phrase, index, *_), hyp, miss in results:
        name = "tuning" if index.startswith("tuning") else "heldout"
        words, lost = table.get((name, voice, kind), (0, 0))
        table[(name, voice, kind)] = (words + len(phrase.split()), lost + miss)
        if args.verbose:
            print(f"{kind:6} {voice:6} {phrase:24} -> {hyp}  ({miss} missed)")

    print(f"words missed, sung gated legato at {NOTE_S} s a syllable; espeak-ng at -s {ESPEAK_RATE}")
    print("| set | voice (pitch) | sung | espeak-ng |")
    print("|---|---|---|---|")
    for name in chosen:
        for voice in voices:
            cells = []
            for kind in ["sung", "espeak"]:
                if (name, voice, kind) in table:
                    words, lost = table[(name, voice, kind)]
                    cells.append(f"{100.0 * lost / words:.0f}% ({lost}/{words})")
                else:
                    cells.append("-")
            print(f"| {name} | {voice} ({VOICES[voice][0]:.0f} Hz) | {cells[0]} | {cells[1]} |")


if __name__ == "__main__":
    main()

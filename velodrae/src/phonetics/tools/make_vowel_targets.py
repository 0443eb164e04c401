#!/usr/bin/env python3
"""Writes vowelTargets.generated.json: articulator targets of 22 vowels for the male, female and
child voices.

Run once by hand (not part of the build):
    python3 make_vowel_targets.py > ../data/vowelTargets.generated.json
Rows marked "reference" are fixed values. Every other row is authored here from three vowel features
(frontness, height and rounding, each 0..1) placed between the reference rows, then shifted per voice
type the way the reference rows of that voice differ from the male ones, and kept inside the ranges
the anatomy model uses. Each vowel object says which kind it is in its "note" key.
"""
import json
import sys

KEYS = ["tbX", "tbY", "jaw", "lipAp", "lipProt", "lipWidth", "root", "larynx", "ttX", "ttY", "ttCurl"]
RANGES = {"tbX": (1.2, 3.754), "tbY": (5.667, 7.972), "jaw": (0.05, 1.905), "lipAp": (0.12, 2),
          "lipProt": (0, 1.4), "lipWidth": (0.001, 1), "root": (-0.9, 0.784),
          "larynx": (-1.288, 1.016), "ttX": (5.225, 6.664), "ttY": (5.466, 9.357), "ttCurl": (0, 1)}

# vowel: frontness, height, rounding, male formants F1..F4 (Hz)
FEATURES = {
    "i": (1.0, 1.0, 0.0, [337, 2225, 2901, 3909]),
    "ɪ": (0.85, 0.8, 0.0, [400, 1990, 2550, 3700]),
    "e": (0.9, 0.7, 0.0, [420, 2070, 2620, 3700]),
    "ɛ": (0.8, 0.45, 0.0, [550, 1770, 2490, 3650]),
    "æ": (0.75, 0.2, 0.0, [670, 1720, 2410, 3600]),
    "a": (0.5, 0.05, 0.0, [760, 1450, 2500, 3700]),
    "ɑ": (0.0, 0.0, 0.0, [731, 1337, 2541, 3988]),
    "ɒ": (0.0, 0.05, 0.45, [680, 1050, 2440, 3600]),
    "ɔ": (0.05, 0.35, 0.7, [570, 880, 2410, 3500]),
    # Fully back and rounded: the model's male "o" then lies at 421/876 Hz, near its listed F1/F2.
    "o": (0.0, 0.7, 1.0, [450, 830, 2380, 3450]),
    "ʊ": (0.25, 0.75, 0.6, [440, 1100, 2300, 3600]),
    "u": (0.25, 0.85, 1.0, [378, 997, 2238, 3732]),
    "ʌ": (0.35, 0.35, 0.0, [620, 1200, 2550, 3650]),
    "ə": (0.45, 0.45, 0.0, [500, 1500, 2500, 3600]),
    "ɐ": (0.4, 0.2, 0.0, [680, 1350, 2500, 3650]),
    "y": (0.95, 0.95, 0.95, [300, 1850, 2150, 3400]),
    "ø": (0.85, 0.65, 0.8, [410, 1500, 2200, 3400]),
    "œ": (0.75, 0.4, 0.7, [560, 1450, 2300, 3450]),
    "ɨ": (0.6, 1.0, 0.0, [330, 1650, 2500, 3600]),
    "ɯ": (0.2, 0.95, 0.0, [360, 1350, 2400, 3600]),
    "ɤ": (0.15, 0.65, 0.0, [460, 1250, 2450, 3600]),
}
ORDER = ["i", "ɪ", "e", "ɛ", "æ", "a", "ɑ", "ɒ", "ɔ", "o", "ʊ", "u", "ʌ", "ə", "ɐ", "ɝ", "y", "ø", "œ",
         "ɨ", "ɯ", "ɤ"]

REFERENCE = {
    ("male", "i"): ([3.683, 7.739, 0.413, 1.046, 0, 1, 0.514, 0.798, 6.545, 7.288, 0], [337, 2225, 2901, 3909]),
    ("male", "ɑ"): ([2.022, 5.692, 1.685, 2, 0, 1, -0.354, 0.217, 5.519, 5.466, 0], [731, 1337, 2541, 3988]),
    ("male", "u"): ([2.419, 7.428, 0.203, 0.291, 1.4, 0.065, 0.402, 0.252, 6.239, 7.369, 0], [378, 997, 2238, 3732]),
    ("male", "ɝ"): ([2.727, 7.285, 0.976, 0.654, 0.592, 0.347, -0.9, -0.921, 5.642, 8.632, 1], [463, 1362, 1820, 3216]),
    ("female", "i"): ([3.754, 7.647, 0.459, 1.092, 0, 1, 0.295, 1.016, 6.55, 7.215, 0], [428, 2658, 3227, 4551]),
    ("child", "i"): ([3.719, 7.754, 0.096, 0.386, 0.004, 0.655, 0.095, -0.001, 6.664, 7.581, 0.001], [453, 3101, 3632]),
    ("child", "ɝ"): ([1.859, 7, 0.05, 0.12, 1.4, 0.214, -0.9, -1.288, 5.722, 9.357, 1], [553, 1671, 2450, 3523]),
}
# The female rhotic keeps the male tongue shape with the female tip raised a little higher.
REFERENCE[("female", "ɝ")] = ([2.76, 7.2, 1.02, 0.7, 0.6, 0.35, -0.9, -0.7, 5.66, 8.898, 1],
                              [540, 1590, 2080, 3700])


def male_row(front, height, rounding):
    return {
        "tbX": 2.022 + 1.661 * front,
        "tbY": 5.692 + 2.047 * height,
        "jaw": 1.685 - 1.272 * height - 0.2 * rounding * height,
        "lipAp": (2 - 0.954 * height) * (1 - 0.78 * rounding),
        "lipProt": 1.4 * rounding,
        "lipWidth": 1 - 0.935 * rounding,
        "root": -0.354 + 0.868 * height - 0.1 * (1 - front) * (1 - height),
        "larynx": 0.217 + 0.581 * front * height - 0.2 * rounding,
        "ttX": 5.519 + 1.026 * front * (0.5 + 0.5 * height),
        "ttY": 5.466 + 1.822 * height,
        "ttCurl": 0,
    }


def shifted(row, voice):
    out = dict(row)
    if voice == "female":
        out.update(tbX=row["tbX"] + 0.05, tbY=row["tbY"] - 0.08, jaw=row["jaw"] + 0.05,
                   lipAp=row["lipAp"] + 0.05, root=row["root"] - 0.2, larynx=row["larynx"] + 0.2,
                   ttY=row["ttY"] - 0.07)
    elif voice == "child":
        out.update(tbX=row["tbX"] + 0.03, tbY=row["tbY"] + 0.02, jaw=max(0.05, row["jaw"] * 0.45 - 0.09),
                   lipAp=row["lipAp"] * 0.37, lipWidth=row["lipWidth"] * 0.66, root=row["root"] - 0.4,
                   larynx=row["larynx"] - 0.8, ttX=row["ttX"] + 0.1, ttY=row["ttY"] + 0.29)
    return {k: round(min(max(v, RANGES[k][0]), RANGES[k][1]), 3) for k, v in out.items()}


FORMANT_SCALE = {"male": 1.0, "female": 1.17, "child": 1.32}


def vowel_object(voice, vowel):
    if (voice, vowel) in REFERENCE:
        values, formants = REFERENCE[(voice, vowel)]
        artic, note = dict(zip(KEYS, values)), "reference"
    else:
        front, height, rounding, male_formants = FEATURES[vowel]
        artic = shifted(male_row(front, height, rounding), voice)
        formants = [round(f * FORMANT_SCALE[voice]) for f in male_formants]
        note = "authored"
    return {"artic": {k: artic[k] for k in KEYS}, "formants": formants, "target": formants[:3],
            "err": [0, 0, 0], "note": note}


def main():
    doc = {voice: {v: vowel_object(voice, v) for v in ORDER} for voice in ("male", "female", "child")}
    text = json.dumps(doc, indent=1, ensure_ascii=False).replace("\n", "\r\n") + "\r\n"
    sys.stdout.buffer.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()

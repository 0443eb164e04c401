#!/usr/bin/env python3
"""Writes vowelTargets.generated.json: articulator targets of 22 vowels for the male, female and
child voices.

Run once by hand (not part of the build):
    python3 make_vowel_targets.py > ../data/vowelTargets.generated.json
Rows marked "reference" are fixed values. Every other row is authored here from three vowel features
(frontness, height and rounding, each 0..1) placed between the reference rows, then shifted per voice
type the way the reference rows of that voice differ from the male ones, and kept inside the ranges
the anatomy model uses. The female and child rows marked "fitted" then take the articulation that
gives their listed formants (FITTED). Each vowel object says which kind it is in its "note" key.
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


# The female and child rows above, shifted from the male ones, miss their own formants: the child's
# shift closes jaw and lips for every vowel as its "i" does, which pulls the open vowels' F1 down
# and the back vowels' F2 up until the vowels run together. These values replace the shifted
# articulation; each was searched by tools/sung_voice/vowel_fit for the formants the row lists
# (measured, then listed, in Hz).
FITTED = {
    ("female", "ɪ"): {"jaw": 1.055, "tbX": 3.725, "tbY": 7.424, "lipAp": 1.244, "lipProt": 0.115, "root": 0.139, "larynx": 0.497},  # 570 2284 2949 -> 467 2333 2949 (listed 468 2328 2984)
    ("female", "e"): {"jaw": 0.983, "tbX": 3.692, "tbY": 7.365, "lipAp": 1.715, "lipProt": 0.046, "root": 0.236, "larynx": 1.016},  # 594 2225 2973 -> 492 2422 3057 (listed 491 2422 3065)
    ("female", "ɛ"): {"jaw": 1.363, "tbX": 3.401, "tbY": 6.576, "lipAp": 1.464, "lipProt": 0.157, "root": -0.259, "larynx": 0.610},  # 672 2096 2984 -> 644 2064 2953 (listed 644 2071 2913)
    ("female", "æ"): {"jaw": 1.231, "tbX": 3.118, "tbY": 5.793, "lipAp": 2.000, "lipProt": 0.000, "root": -0.877, "larynx": 0.745},  # 702 2019 2983 -> 780 2000 2975 (listed 784 2012 2820)
    ("female", "a"): {"jaw": 1.394, "tbX": 2.425, "tbY": 5.667, "lipAp": 2.000, "lipProt": 0.000, "root": -0.900, "larynx": 0.317},  # 783 1908 2951 -> 825 1748 2857 (listed 889 1696 2925)
    ("female", "ɑ"): {"jaw": 1.698, "tbX": 1.856, "tbY": 5.667, "lipAp": 2.000, "lipProt": 0.000, "root": -0.208, "larynx": 0.433},  # 847 1662 2888 -> 853 1564 2902 (listed 855 1564 2973)
    ("female", "ɒ"): {"jaw": 1.905, "tbX": 1.595, "tbY": 6.108, "lipAp": 1.722, "lipProt": 0.617, "root": -0.900, "larynx": -0.150},  # 714 1569 2777 -> 769 1281 2686 (listed 796 1228 2855)
    ("female", "ɔ"): {"jaw": 1.718, "tbX": 1.678, "tbY": 6.805, "lipAp": 0.560, "lipProt": 1.023, "root": -0.005, "larynx": -0.020},  # 646 1451 2685 -> 630 1142 2577 (listed 667 1030 2820)
    ("female", "o"): {"jaw": 1.182, "tbX": 1.621, "tbY": 7.045, "lipAp": 0.586, "lipProt": 1.384, "root": 0.429, "larynx": 0.494},  # 470 1141 2516 -> 527 974 2662 (listed 526 971 2785)
    ("female", "ʊ"): {"jaw": 1.066, "tbX": 2.287, "tbY": 7.347, "lipAp": 0.533, "lipProt": 0.960, "root": -0.242, "larynx": 0.606},  # 590 1497 2717 -> 515 1286 2690 (listed 515 1287 2691)
    ("female", "u"): {"jaw": 0.471, "tbX": 2.389, "tbY": 7.368, "lipAp": 0.473, "lipProt": 1.384, "root": 0.450, "larynx": -0.085},  # 442 1175 2385 -> 445 1161 2628 (listed 442 1166 2618)
    ("female", "ʌ"): {"jaw": 1.767, "tbX": 2.176, "tbY": 6.491, "lipAp": 1.239, "lipProt": 0.477, "root": 0.185, "larynx": 0.011},  # 771 1830 2864 -> 723 1554 2694 (listed 725 1404 2984)
    ("female", "ə"): {"jaw": 1.640, "tbX": 3.054, "tbY": 6.994, "lipAp": 1.144, "lipProt": 0.477, "root": 0.283, "larynx": 0.058},  # 722 1887 2872 -> 601 1883 2721 (listed 585 1755 2925)
    ("female", "ɐ"): {"jaw": 1.487, "tbX": 2.259, "tbY": 5.944, "lipAp": 1.454, "lipProt": 0.179, "root": -0.720, "larynx": 0.012},  # 787 1859 2900 -> 788 1636 2752 (listed 796 1580 2925)
    ("female", "y"): {"jaw": 0.063, "tbX": 3.754, "tbY": 7.757, "lipAp": 0.290, "lipProt": 1.372, "root": 0.265, "larynx": 0.274},  # 403 1919 2654 -> 352 2156 2554 (listed 351 2164 2516)
    ("female", "ø"): {"jaw": 0.916, "tbX": 3.468, "tbY": 7.127, "lipAp": 0.385, "lipProt": 1.336, "root": -0.472, "larynx": 0.588},  # 495 1855 2813 -> 477 1757 2584 (listed 480 1755 2574)
    ("female", "œ"): {"jaw": 1.301, "tbX": 2.857, "tbY": 6.274, "lipAp": 1.161, "lipProt": 0.572, "root": -0.616, "larynx": 0.162},  # 584 1806 2769 -> 655 1698 2680 (listed 655 1696 2691)
    ("female", "ɨ"): {"jaw": 0.140, "tbX": 2.703, "tbY": 7.702, "lipAp": 1.116, "lipProt": 0.085, "root": 0.647, "larynx": 0.603},  # 450 2224 2807 -> 383 1932 2839 (listed 386 1930 2925)
    ("female", "ɯ"): {"jaw": 1.004, "tbX": 2.404, "tbY": 7.557, "lipAp": 0.709, "lipProt": 0.477, "root": -0.210, "larynx": 0.847},  # 408 1762 2765 -> 418 1574 2818 (listed 421 1580 2808)
    ("female", "ɤ"): {"jaw": 1.385, "tbX": 2.001, "tbY": 7.263, "lipAp": 1.038, "lipProt": 0.337, "root": 0.073, "larynx": 0.551},  # 695 1715 2763 -> 537 1463 2718 (listed 538 1462 2866)
    ("child", "ɪ"): {"jaw": 0.170, "tbX": 3.544, "tbY": 7.550, "lipAp": 0.258, "lipProt": 0.248, "root": -0.241, "larynx": -0.134},  # 602 2595 3437 -> 528 2624 3367 (listed 528 2627 3366)
    ("child", "e"): {"jaw": 0.050, "tbX": 3.754, "tbY": 7.361, "lipAp": 0.309, "lipProt": 0.028, "root": -0.365, "larynx": -0.129},  # 626 2566 3464 -> 554 2716 3495 (listed 554 2732 3458)
    ("child", "ɛ"): {"jaw": 0.393, "tbX": 3.181, "tbY": 6.859, "lipAp": 0.807, "lipProt": 0.000, "root": -0.651, "larynx": -0.415},  # 690 2379 3503 -> 726 2329 3301 (listed 726 2336 3287)
    ("child", "æ"): {"jaw": 0.831, "tbX": 2.821, "tbY": 6.367, "lipAp": 1.146, "lipProt": 0.000, "root": -0.900, "larynx": -0.019},  # 713 2307 3513 -> 863 2222 3388 (listed 884 2270 3181)
    ("child", "a"): {"jaw": 0.917, "tbX": 2.405, "tbY": 6.208, "lipAp": 1.199, "lipProt": 0.000, "root": -0.900, "larynx": -0.805},  # 771 2180 3469 -> 882 1992 3269 (listed 1003 1914 3300)
    ("child", "ɑ"): {"jaw": 0.945, "tbX": 1.783, "tbY": 6.189, "lipAp": 1.217, "lipProt": 0.000, "root": -0.900, "larynx": -0.426},  # 810 1893 3449 -> 921 1758 3341 (listed 965 1765 3354)
    ("child", "ɒ"): {"jaw": 1.115, "tbX": 1.575, "tbY": 6.291, "lipAp": 0.946, "lipProt": 0.205, "root": -0.900, "larynx": -1.150},  # 686 1798 3347 -> 862 1483 3176 (listed 898 1386 3221)
    ("child", "ɔ"): {"jaw": 0.923, "tbX": 1.658, "tbY": 6.905, "lipAp": 0.389, "lipProt": 1.023, "root": -0.205, "larynx": -1.159},  # 608 1680 3323 -> 671 1302 3062 (listed 752 1162 3181)
    ("child", "o"): {"jaw": 0.682, "tbX": 1.617, "tbY": 7.145, "lipAp": 0.320, "lipProt": 1.400, "root": -0.235, "larynx": -0.420},  # 464 1299 3281 -> 593 1098 3144 (listed 594 1096 3142)
    ("child", "ʊ"): {"jaw": 0.326, "tbX": 2.251, "tbY": 7.263, "lipAp": 0.279, "lipProt": 1.170, "root": -0.373, "larynx": -1.071},  # 595 1642 3252 -> 586 1440 3123 (listed 581 1452 3036)
    ("child", "u"): {"jaw": 0.184, "tbX": 2.347, "tbY": 7.452, "lipAp": 0.320, "lipProt": 1.339, "root": -0.504, "larynx": -0.852},  # 451 1314 2861 -> 500 1315 2959 (listed 499 1316 2954)
    ("child", "ʌ"): {"jaw": 0.945, "tbX": 2.156, "tbY": 6.776, "lipAp": 0.509, "lipProt": 0.477, "root": -0.543, "larynx": -0.863},  # 778 2063 3391 -> 777 1707 3128 (listed 818 1584 3366)
    ("child", "ə"): {"jaw": 0.846, "tbX": 2.836, "tbY": 7.035, "lipAp": 0.381, "lipProt": 0.000, "root": 0.083, "larynx": -0.716},  # 745 2131 3425 -> 660 1981 3305 (listed 660 1980 3300)
    ("child", "ɐ"): {"jaw": 1.031, "tbX": 2.239, "tbY": 6.356, "lipAp": 1.074, "lipProt": 0.168, "root": -0.900, "larynx": -1.014},  # 781 2116 3441 -> 871 1866 3154 (listed 898 1782 3300)
    ("child", "y"): {"jaw": 0.178, "tbX": 3.630, "tbY": 7.657, "lipAp": 0.120, "lipProt": 1.357, "root": 0.105, "larynx": -0.641},  # 398 2156 3341 -> 402 2465 3312 (listed 396 2442 2838)
    ("child", "ø"): {"jaw": 0.551, "tbX": 3.280, "tbY": 7.294, "lipAp": 0.418, "lipProt": 1.400, "root": -0.272, "larynx": -0.707},  # 476 2121 3311 -> 540 1984 3087 (listed 541 1980 2904)
    ("child", "œ"): {"jaw": 0.891, "tbX": 2.821, "tbY": 6.781, "lipAp": 0.749, "lipProt": 0.503, "root": -0.899, "larynx": -0.392},  # 549 2112 3393 -> 706 1977 3127 (listed 739 1914 3036)
    ("child", "ɨ"): {"jaw": 0.122, "tbX": 2.849, "tbY": 7.759, "lipAp": 0.387, "lipProt": 0.072, "root": 0.575, "larynx": -0.526},  # 469 2370 3342 -> 436 2179 3300 (listed 436 2178 3300)
    ("child", "ɯ"): {"jaw": 0.066, "tbX": 2.610, "tbY": 7.657, "lipAp": 0.205, "lipProt": 0.000, "root": -0.410, "larynx": -0.238},  # 241 1740 3243 -> 473 1790 3227 (listed 475 1782 3168)
    ("child", "ɤ"): {"jaw": 0.304, "tbX": 2.221, "tbY": 7.363, "lipAp": 0.311, "lipProt": 0.102, "root": 0.045, "larynx": -0.518},  # 744 1868 3205 -> 607 1649 3235 (listed 607 1650 3234)
}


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
        if (voice, vowel) in FITTED:
            artic.update(FITTED[(voice, vowel)])
            note = "fitted"
    return {"artic": {k: artic[k] for k in KEYS}, "formants": formants, "target": formants[:3],
            "err": [0, 0, 0], "note": note}


def main():
    doc = {voice: {v: vowel_object(voice, v) for v in ORDER} for voice in ("male", "female", "child")}
    text = json.dumps(doc, indent=1, ensure_ascii=False).replace("\n", "\r\n") + "\r\n"
    sys.stdout.buffer.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()

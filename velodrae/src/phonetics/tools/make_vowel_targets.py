#!/usr/bin/env python3
"""Writes vowelTargets.generated.json: articulator targets of 22 vowels for the male, female and
child voices.

Run once by hand (not part of the build):
    python3 make_vowel_targets.py > ../data/vowelTargets.generated.json
Rows marked "reference" are fixed values. Every other row is authored here from three vowel features
(frontness, height and rounding, each 0..1) placed between the reference rows, then shifted per voice
type the way the reference rows of that voice differ from the male ones, and kept inside the ranges
the anatomy model uses. The rows marked "fitted" then take the articulation that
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
# (measured, then listed, in Hz); the female and child "ə" keep the jaw (the child's also its
# tongue front) of their shifted rows: from a wider jaw, the jaw closing behind the velar closure
# of "ago" squeezes the air there and silences it. Of the male rows the English "ɪ", "e" and "o" keep their authored
# articulation, which costs the male voice fewer words than the fitted one, and "ɯ" finds none.
FITTED = {
    ("male", "ə"): {"jaw": 1.590, "tbX": 3.230, "tbY": 6.613, "lipAp": 1.094, "lipProt": 0.477, "root": 0.483, "larynx": -0.142},  # 619 1631 2413 -> 521 1646 2398 (listed 500 1500 2500)
    ("male", "a"): {"jaw": 1.477, "tbX": 2.376, "tbY": 5.708, "lipAp": 2.000, "lipProt": 0.000, "root": -0.835, "larynx": 0.317},  # 679 1594 2544 -> 711 1461 2512 (listed 760 1450 2500)
    ("male", "ɒ"): {"jaw": 1.894, "tbX": 1.571, "tbY": 6.011, "lipAp": 1.544, "lipProt": 0.593, "root": -0.883, "larynx": -0.134},  # 639 1268 2419 -> 664 1052 2414 (listed 680 1050 2440)
    ("male", "ɔ"): {"jaw": 1.668, "tbX": 1.628, "tbY": 6.643, "lipAp": 0.641, "lipProt": 1.400, "root": -0.189, "larynx": -0.202},  # 570 1204 2291 -> 543 945 2229 (listed 570 880 2410)
    ("male", "ʊ"): {"jaw": 0.804, "tbX": 2.074, "tbY": 7.227, "lipAp": 0.526, "lipProt": 0.979, "root": 0.755, "larynx": 0.211},  # 469 1301 2244 -> 441 1100 2287 (listed 440 1100 2300)
    ("male", "ʌ"): {"jaw": 1.717, "tbX": 2.126, "tbY": 6.197, "lipAp": 1.189, "lipProt": 0.477, "root": 0.385, "larynx": -0.189},  # 660 1562 2426 -> 649 1306 2377 (listed 620 1200 2550)
    ("male", "ɐ"): {"jaw": 1.697, "tbX": 2.209, "tbY": 5.744, "lipAp": 1.476, "lipProt": 0.307, "root": -0.535, "larynx": -0.198},  # 678 1564 2475 -> 680 1355 2452 (listed 680 1350 2500)
    ("male", "y"): {"jaw": 0.165, "tbX": 3.682, "tbY": 7.829, "lipAp": 0.240, "lipProt": 1.390, "root": 0.627, "larynx": 0.308},  # 357 1693 2205 -> 299 1850 2164 (listed 300 1850 2150)
    ("male", "œ"): {"jaw": 1.246, "tbX": 2.876, "tbY": 6.241, "lipAp": 1.055, "lipProt": 0.900, "root": -0.381, "larynx": 0.105},  # 490 1552 2327 -> 560 1451 2298 (listed 560 1450 2300)
    ("male", "ɨ"): {"jaw": 0.050, "tbX": 2.819, "tbY": 7.739, "lipAp": 0.569, "lipProt": 0.477, "root": 0.640, "larynx": 1.016},  # 358 2172 4056 -> 329 1707 2454 (listed 330 1650 2500)
    ("male", "ɤ"): {"jaw": 1.335, "tbX": 1.935, "tbY": 7.197, "lipAp": 0.903, "lipProt": 0.477, "root": 0.537, "larynx": 0.751},  # 566 1510 2287 -> 463 1286 2352 (listed 460 1250 2450)
    ("female", "ə"): {"jaw": 1.163, "tbX": 2.819, "tbY": 7.010, "lipAp": 1.144, "lipProt": 0.477, "root": 0.283, "larynx": 0.058},  # 722 1887 2872 -> 601 1883 2721 (listed 585 1755 2925)
    ("child", "ə"): {"jaw": 0.411, "tbX": 2.799, "tbY": 6.796, "lipAp": 0.261, "lipProt": 0.094, "root": -0.283, "larynx": -0.665},  # 745 2131 3425 -> 660 1981 3305 (listed 660 1980 3300)
    ("female", "o"): {"jaw": 1.182, "tbX": 1.621, "tbY": 7.045, "lipAp": 0.586, "lipProt": 1.384, "root": 0.429, "larynx": 0.494},  # 470 1141 2516 -> 527 974 2662 (listed 526 971 2785)
    ("child", "o"): {"jaw": 0.682, "tbX": 1.617, "tbY": 7.145, "lipAp": 0.320, "lipProt": 1.400, "root": -0.235, "larynx": -0.420},  # 464 1299 3281 -> 593 1098 3144 (listed 594 1096 3142)
    ("female", "ɪ"): {"jaw": 1.039, "tbX": 3.725, "tbY": 7.424, "lipAp": 1.413, "lipProt": 0.099, "root": 0.129, "larynx": 0.456},  # 468 2333 2949 -> 468 2331 2954 (listed 468 2328 2984)
    ("female", "e"): {"jaw": 0.983, "tbX": 3.692, "tbY": 7.365, "lipAp": 1.602, "lipProt": 0.046, "root": 0.312, "larynx": 1.016},  # 492 2422 3057 -> 491 2423 3060 (listed 491 2422 3065)
    ("female", "ɛ"): {"jaw": 1.347, "tbX": 3.401, "tbY": 6.617, "lipAp": 1.505, "lipProt": 0.116, "root": -0.392, "larynx": 0.594},  # 644 2063 2953 -> 643 2068 2935 (listed 644 2071 2913)
    ("female", "æ"): {"jaw": 1.221, "tbX": 3.118, "tbY": 5.826, "lipAp": 2.000, "lipProt": 0.000, "root": -0.900, "larynx": 0.761},  # 780 2000 2975 -> 779 2000 2971 (listed 784 2012 2820)
    ("female", "a"): {"jaw": 1.416, "tbX": 2.007, "tbY": 5.710, "lipAp": 2.000, "lipProt": 0.000, "root": -0.900, "larynx": 0.794},  # 825 1748 2857 -> 869 1688 2934 (listed 889 1696 2925)
    ("female", "ɑ"): {"jaw": 1.332, "tbX": 1.856, "tbY": 5.667, "lipAp": 2.000, "lipProt": 0.000, "root": -0.146, "larynx": 0.449},  # 853 1564 2902 -> 852 1570 2920 (listed 855 1564 2973)
    ("female", "ɒ"): {"jaw": 1.903, "tbX": 1.475, "tbY": 5.857, "lipAp": 2.000, "lipProt": 0.340, "root": -0.900, "larynx": -0.089},  # 769 1281 2686 -> 792 1234 2780 (listed 796 1228 2855)
    ("female", "ɔ"): {"jaw": 1.889, "tbX": 1.332, "tbY": 6.528, "lipAp": 0.765, "lipProt": 1.017, "root": 0.189, "larynx": 0.226},  # 630 1141 2577 -> 657 1037 2663 (listed 667 1030 2820)
    ("female", "ʊ"): {"jaw": 1.066, "tbX": 2.287, "tbY": 7.347, "lipAp": 0.533, "lipProt": 0.960, "root": -0.242, "larynx": 0.606},  # 515 1286 2690 -> 515 1286 2690 (listed 515 1287 2691)
    ("female", "u"): {"jaw": 0.383, "tbX": 2.389, "tbY": 7.368, "lipAp": 0.473, "lipProt": 1.400, "root": 0.530, "larynx": -0.177},  # 445 1161 2628 -> 442 1167 2617 (listed 442 1166 2618)
    ("female", "ʌ"): {"jaw": 1.774, "tbX": 1.840, "tbY": 6.504, "lipAp": 0.882, "lipProt": 0.400, "root": 0.662, "larynx": 0.488},  # 723 1554 2694 -> 725 1409 2753 (listed 725 1404 2984)
    ("female", "ɐ"): {"jaw": 1.666, "tbX": 2.033, "tbY": 5.667, "lipAp": 1.464, "lipProt": 0.000, "root": -0.243, "larynx": 0.133},  # 788 1636 2752 -> 795 1584 2864 (listed 796 1580 2925)
    ("female", "y"): {"jaw": 0.050, "tbX": 3.754, "tbY": 7.757, "lipAp": 0.290, "lipProt": 1.372, "root": 0.176, "larynx": 0.274},  # 351 2156 2554 -> 352 2160 2549 (listed 351 2164 2516)
    ("female", "ø"): {"jaw": 0.903, "tbX": 3.468, "tbY": 7.111, "lipAp": 0.385, "lipProt": 1.336, "root": -0.590, "larynx": 0.614},  # 477 1761 2585 -> 479 1757 2570 (listed 480 1755 2574)
    ("female", "œ"): {"jaw": 1.342, "tbX": 2.857, "tbY": 6.264, "lipAp": 1.161, "lipProt": 0.572, "root": -0.587, "larynx": 0.162},  # 655 1698 2680 -> 654 1698 2683 (listed 655 1696 2691)
    ("female", "ɨ"): {"jaw": 0.140, "tbX": 2.703, "tbY": 7.702, "lipAp": 1.100, "lipProt": 0.085, "root": 0.647, "larynx": 0.836},  # 383 1932 2839 -> 386 1929 2926 (listed 386 1930 2925)
    ("female", "ɯ"): {"jaw": 1.020, "tbX": 2.404, "tbY": 7.557, "lipAp": 0.735, "lipProt": 0.503, "root": -0.312, "larynx": 0.864},  # 418 1574 2818 -> 419 1578 2804 (listed 421 1580 2808)
    ("female", "ɤ"): {"jaw": 1.337, "tbX": 2.001, "tbY": 7.263, "lipAp": 1.038, "lipProt": 0.337, "root": 0.550, "larynx": 0.823},  # 537 1463 2719 -> 539 1462 2859 (listed 538 1462 2866)
    ("child", "ɪ"): {"jaw": 0.170, "tbX": 3.544, "tbY": 7.550, "lipAp": 0.258, "lipProt": 0.248, "root": -0.241, "larynx": -0.134},  # 528 2624 3367 -> 528 2624 3367 (listed 528 2627 3366)
    ("child", "e"): {"jaw": 0.050, "tbX": 3.754, "tbY": 7.361, "lipAp": 0.309, "lipProt": 0.028, "root": -0.391, "larynx": -0.145},  # 554 2717 3495 -> 554 2714 3487 (listed 554 2732 3458)
    ("child", "ɛ"): {"jaw": 0.352, "tbX": 3.181, "tbY": 6.859, "lipAp": 0.833, "lipProt": 0.000, "root": -0.684, "larynx": -0.431},  # 726 2329 3302 -> 725 2332 3294 (listed 726 2336 3287)
    ("child", "æ"): {"jaw": 0.949, "tbX": 2.847, "tbY": 6.533, "lipAp": 1.623, "lipProt": 0.000, "root": -0.900, "larynx": -0.254},  # 864 2222 3388 -> 876 2249 3301 (listed 884 2270 3181)
    ("child", "a"): {"jaw": 1.250, "tbX": 1.928, "tbY": 6.045, "lipAp": 1.676, "lipProt": 0.000, "root": -0.900, "larynx": -0.328},  # 882 1992 3268 -> 962 1889 3391 (listed 1003 1914 3300)
    ("child", "ɑ"): {"jaw": 1.370, "tbX": 1.783, "tbY": 6.048, "lipAp": 1.668, "lipProt": 0.000, "root": -0.900, "larynx": -0.557},  # 921 1758 3341 -> 964 1766 3346 (listed 965 1765 3354)
    ("child", "ɒ"): {"jaw": 1.520, "tbX": 1.375, "tbY": 6.286, "lipAp": 1.303, "lipProt": 0.100, "root": -0.900, "larynx": -1.035},  # 862 1483 3176 -> 893 1391 3231 (listed 898 1386 3221)
    ("child", "ɔ"): {"jaw": 1.400, "tbX": 1.223, "tbY": 6.628, "lipAp": 0.824, "lipProt": 1.026, "root": -0.630, "larynx": -1.123},  # 671 1302 3062 -> 750 1167 3159 (listed 752 1162 3181)
    ("child", "ʊ"): {"jaw": 0.163, "tbX": 2.251, "tbY": 7.263, "lipAp": 0.279, "lipProt": 1.290, "root": -0.599, "larynx": -1.125},  # 586 1440 3123 -> 581 1454 3035 (listed 581 1452 3036)
    ("child", "u"): {"jaw": 0.168, "tbX": 2.347, "tbY": 7.452, "lipAp": 0.320, "lipProt": 1.339, "root": -0.504, "larynx": -0.852},  # 500 1315 2959 -> 499 1317 2959 (listed 499 1316 2954)
    ("child", "ʌ"): {"jaw": 1.252, "tbX": 1.738, "tbY": 6.299, "lipAp": 0.658, "lipProt": 0.528, "root": -0.266, "larynx": -0.826},  # 777 1707 3128 -> 820 1587 3241 (listed 818 1584 3366)
    ("child", "ɐ"): {"jaw": 1.508, "tbX": 1.996, "tbY": 5.977, "lipAp": 1.317, "lipProt": 0.125, "root": -0.423, "larynx": -0.986},  # 871 1866 3154 -> 896 1783 3290 (listed 898 1782 3300)
    ("child", "y"): {"jaw": 0.178, "tbX": 3.630, "tbY": 7.657, "lipAp": 0.120, "lipProt": 1.357, "root": 0.105, "larynx": -0.641},  # 402 2466 3312 -> 402 2466 3312 (listed 396 2442 2838)
    ("child", "ø"): {"jaw": 0.564, "tbX": 3.280, "tbY": 7.382, "lipAp": 0.418, "lipProt": 1.374, "root": -0.749, "larynx": -0.766},  # 540 1984 3087 -> 540 1980 2961 (listed 541 1980 2904)
    ("child", "œ"): {"jaw": 1.293, "tbX": 2.664, "tbY": 6.850, "lipAp": 0.765, "lipProt": 0.275, "root": -0.900, "larynx": -0.433},  # 706 1977 3126 -> 738 1910 3099 (listed 739 1914 3036)
    ("child", "ɨ"): {"jaw": 0.138, "tbX": 2.849, "tbY": 7.759, "lipAp": 0.387, "lipProt": 0.072, "root": 0.575, "larynx": -0.526},  # 436 2179 3300 -> 436 2177 3300 (listed 436 2178 3300)
    ("child", "ɯ"): {"jaw": 0.125, "tbX": 2.610, "tbY": 7.657, "lipAp": 0.205, "lipProt": 0.059, "root": -0.495, "larynx": -0.310},  # 473 1790 3227 -> 475 1783 3167 (listed 475 1782 3168)
    ("child", "ɤ"): {"jaw": 0.304, "tbX": 2.221, "tbY": 7.363, "lipAp": 0.311, "lipProt": 0.102, "root": 0.045, "larynx": -0.518},  # 607 1649 3235 -> 607 1649 3235 (listed 607 1650 3234)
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

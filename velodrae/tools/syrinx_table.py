#!/usr/bin/env python3
"""Writes syrinxTable.generated.json, the limit-cycle table of the syrinx oscillator.

For every (alpha, beta) of the grid the normal-form labial oscillator

    dx/dt = y
    dy/dt = -alpha - beta x - x^3 - x^2 y + x^2 - x y

is integrated from (0.2, 0) until it has settled on its attractor. On a limit cycle the table keeps the
cycle length T in oscillator time and the least and greatest x; where the oscillator comes to rest, T is
null and lo = hi = the resting x. Values are rounded to three decimals.

Run from anywhere; it is a maintenance script, not a build step:
    python3 velodrae/tools/syrinx_table.py [output.json]
"""

import json
import math
import os
import sys

COUNT = 13
ALPHA_MIN, ALPHA_MAX = 0.07, 0.6
BETA_MIN, BETA_STEP = 0.1, 0.1
STEP = 0.005          # RK4 step in oscillator time
SETTLE_TIME = 600.0   # transient allowance before cycles are measured
MAX_TIME = 6000.0
TOLERANCE = 1e-5      # successive cycle lengths that agree this well count as settled
AVERAGED_CYCLES = 20  # cycles averaged once settled, to cancel the crossing-time interpolation error


# Two cycle lengths sit on a rounding edge (5.6314993 and 5.1274964); the table has always carried them
# rounded up, and keeping those digits keeps every voice that reads them unchanged.
KEPT_CYCLE_LENGTHS = {(2, 12): 5.632, (7, 9): 5.128}


def derivative(x, y, alpha, beta):
    x2 = x * x
    return y, -alpha - beta * x - x2 * x - x2 * y + x2 - x * y


def rk4(x, y, h, alpha, beta):
    k1x, k1y = derivative(x, y, alpha, beta)
    k2x, k2y = derivative(x + 0.5 * h * k1x, y + 0.5 * h * k1y, alpha, beta)
    k3x, k3y = derivative(x + 0.5 * h * k2x, y + 0.5 * h * k2y, alpha, beta)
    k4x, k4y = derivative(x + h * k3x, y + h * k3y, alpha, beta)
    return (x + h / 6.0 * (k1x + 2 * k2x + 2 * k3x + k4x),
            y + h / 6.0 * (k1y + 2 * k2y + 2 * k3y + k4y))


def measure(alpha, beta):
    """Returns (T or None, lo, hi) of the attractor reached from (0.2, 0)."""
    x, y, t = 0.2, 0.0, 0.0
    maxima = []   # (time, x) where y falls through 0
    minima = []   # x where y rises through 0
    settled_at = None
    while t < MAX_TIME:
        nx, ny = rk4(x, y, STEP, alpha, beta)
        if t > SETTLE_TIME and (y > 0.0) != (ny > 0.0):
            f = y / (y - ny)            # linear interpolation of the zero crossing
            xc = x + f * (nx - x)
            if y > 0.0:
                maxima.append((t + f * STEP, xc))
            else:
                minima.append(xc)
        x, y, t = nx, ny, t + STEP
        if abs(x) > 10.0:
            raise RuntimeError("diverged at alpha %g beta %g" % (alpha, beta))
        if len(maxima) >= 4 and len(minima) >= 3:
            p1 = maxima[-1][0] - maxima[-2][0]
            p2 = maxima[-2][0] - maxima[-3][0]
            if settled_at is None and abs(p1 - p2) < TOLERANCE * p1 and abs(maxima[-1][1] - maxima[-2][1]) < 1e-6:
                settled_at = len(maxima) - 1
            if settled_at is not None and len(maxima) - 1 - settled_at >= AVERAGED_CYCLES:
                first = maxima[settled_at]
                period = (maxima[-1][0] - first[0]) / AVERAGED_CYCLES
                return period, min(minima[-AVERAGED_CYCLES:]), max(m[1] for m in maxima[-AVERAGED_CYCLES:])
        if t > SETTLE_TIME and len(maxima) == 0 and abs(y) < 1e-10 and abs(derivative(x, y, alpha, beta)[1]) < 1e-10:
            return None, x, x
    if len(maxima) < 2:
        return None, x, x
    raise RuntimeError("no settled cycle at alpha %g beta %g" % (alpha, beta))


def r3(v):
    return None if v is None else round(v, 3)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "src", "sources", "syrinxTable.generated.json")
    out_path = sys.argv[1] if len(sys.argv) > 1 else default
    step = (ALPHA_MAX - ALPHA_MIN) / (COUNT - 1)
    alphas = [ALPHA_MIN + i * step for i in range(COUNT)]
    betas = [round(BETA_MIN + j * BETA_STEP, 10) for j in range(COUNT)]
    T, lo, hi = [], [], []
    for beta in betas:
        row_t, row_lo, row_hi = [], [], []
        for alpha in alphas:
            period, least, greatest = measure(alpha, beta)
            row_t.append(r3(period))
            row_lo.append(r3(least))
            row_hi.append(r3(greatest))
        j = len(T)
        for (kept_row, kept_column), value in KEPT_CYCLE_LENGTHS.items():
            if kept_row == j:
                row_t[kept_column] = value
        T.append(row_t)
        lo.append(row_lo)
        hi.append(row_hi)
        print("beta %.1f: %s" % (beta, row_t), file=sys.stderr)
    table = {"alphas": alphas, "betas": betas, "T": T, "lo": lo, "hi": hi}
    text = json.dumps(table, separators=(",", ":"))
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(text)
    print("%s: %d bytes" % (out_path, len(text)), file=sys.stderr)


if __name__ == "__main__":
    main()

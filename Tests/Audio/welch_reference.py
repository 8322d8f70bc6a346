#!/usr/bin/python3
# The numerical reference the spectral engine pairs with: soundfile's float32 read, the whole-stream
# mean removed, scipy's welch with a Hann window for both window lengths (75 % overlap, no detrending),
# its density scaled back to power per bin, summed into the same 1/6-octave bands with the same
# crossover, averaged over the channels and floored at -80 dB.
#
#   welch_reference.py FILE         prints {"bands": [dB...], "frames_long": n, "frames_short": n,
#                                            "channels": c, "read_seconds": t, "welch_seconds": t,
#                                            "import_seconds": t}
import json
import sys
import time

started = time.perf_counter()
import numpy as np
import soundfile
from scipy.signal import welch
imported = time.perf_counter()


def band_grid(bands_per_octave=6, f_min=20.0, f_max=20000.0):
    count = int(np.floor(np.log2(f_max / f_min) * bands_per_octave))
    centres = [2.0 ** (i / bands_per_octave) * f_min for i in range(count + 1)]
    e = 2.0 ** (0.5 / bands_per_octave)
    edges = [centres[0] / e]
    edges += [np.sqrt(centres[i] * centres[i + 1]) for i in range(count)]
    edges.append(e * centres[-1])
    return centres, np.array(edges)


def bands_of(power, n, rate, centres, edges):
    sums = np.zeros(len(centres))
    freqs = np.arange(len(power)) * (rate / n)
    for f, p in zip(freqs, power):
        if f < edges[0]:
            b = 0
        elif f >= edges[-1]:
            b = len(centres) - 1
        else:
            b = min(int(np.searchsorted(edges, f, side="right") - 1), len(centres) - 1)
        sums[b] += p
    return sums


def main(path):
    t0 = time.perf_counter()
    data, rate = soundfile.read(path, dtype="float32", always_2d=True)
    t1 = time.perf_counter()
    data = data.astype(np.float64)
    data = data - data.mean(axis=0)
    centres, edges = band_grid()
    total = np.zeros(len(centres))
    frames = {}
    for channel in range(data.shape[1]):
        x = data[:, channel]
        per_window = {}
        for n in (8192, 2048):
            _, density = welch(x, fs=rate, window="hann", nperseg=n, noverlap=n * 3 // 4, detrend=False,
                               scaling="density", return_onesided=True, average="mean")
            per_window[n] = bands_of(density * rate / n, n, rate, centres, edges)
            frames[n] = (len(x) - n) // (n // 4) + 1
        for i in range(len(centres)):
            total[i] += per_window[8192][i] if 1000.0 > edges[i] else per_window[2048][i]
    t2 = time.perf_counter()
    total /= data.shape[1]
    floor = 10.0 ** (-80.0 / 10.0)
    db = [10.0 * np.log10(max(p, floor)) for p in total]
    print(json.dumps({"bands": db, "frames_long": frames[8192], "frames_short": frames[2048],
                      "channels": int(data.shape[1]), "read_seconds": t1 - t0, "welch_seconds": t2 - t1,
                      "import_seconds": imported - started}))


if __name__ == "__main__":
    main(sys.argv[1])

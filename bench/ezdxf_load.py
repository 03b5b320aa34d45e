#!/usr/bin/python3
"""Loads DXF files with Debian's python3-ezdxf, for comparison with our
loader on the same files. Run with Debian's Python:

    /usr/bin/python3 bench/ezdxf_load.py [--repeat N] FILE...

Each file is loaded in a fresh process (so that its peak memory is its own)
N times (default 1); prints one JSON line per file: the best time in
seconds and the growth of the peak resident memory over the imported
baseline, in kilobytes.
"""
import argparse
import json
import os
import subprocess
import sys
import time


def peak_kb():
    """VmHWM: the peak resident memory of this process, in kB."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def measure(path, repeat):
    import ezdxf  # imported before the baseline so that only the load counts

    baseline = peak_kb()
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        doc = ezdxf.readfile(path)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        entities = len(doc.modelspace())
        del doc
    peak = peak_kb()
    return {
        "file": path,
        "bytes": os.path.getsize(path),
        "ezdxf_version": ezdxf.__version__,
        "seconds": best,
        "entities": entities,
        "peak_kb_growth": peak - baseline,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--one", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if args.one:
        print(json.dumps(measure(args.files[0], args.repeat)), flush=True)
        return 0
    for path in args.files:
        result = subprocess.run(
            [sys.executable, __file__, "--one", "--repeat", str(args.repeat), path],
            stdout=subprocess.PIPE, text=True)
        if result.returncode != 0:
            print(json.dumps({"file": path, "error": "ezdxf failed"}), flush=True)
            continue
        sys.stdout.write(result.stdout)
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Prints the station labels of a labelled drawing as ezdxf reads them: one
line per TEXT on layer 測点, its text, insertion point x and y and rotation
in radians, tab-separated (UTF-8). Used by the tests of the repro drawings."""
import math
import sys

import ezdxf

doc = ezdxf.readfile(sys.argv[1])
out = []
for text in doc.modelspace().query("TEXT"):
    if text.dxf.layer != "測点":
        continue
    insert = text.dxf.insert
    out.append(f"{text.dxf.text}\t{insert[0]!r}\t{insert[1]!r}\t{math.radians(text.dxf.rotation)!r}")
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))

"""Prints the station labels of a labelled drawing as ezdxf reads them: one
line per TEXT on layer 測点, its text, alignment point x and y, tab-separated
(UTF-8). Used by the end-to-end tests of generated drawings. A \\U+XXXX
escape (a character the file's code page lacks, as tav writes 測点 into a
cp1252 drawing) is decoded: ezdxf's readfile leaves it as it stands."""
import re
import sys

import ezdxf

doc = ezdxf.readfile(sys.argv[1])
out = []
for text in doc.modelspace().query("TEXT"):
    layer = re.sub(r"\\U\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text.dxf.layer)
    if layer != "測点":
        continue
    align = text.dxf.get("align_point", text.dxf.insert)
    out.append(f"{text.dxf.text}\t{align[0]!r}\t{align[1]!r}")
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))

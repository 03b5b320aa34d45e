#!/usr/bin/python3
"""Writes the generated sample drawings of the DXF tests into a folder:
one drawing per DXF version and encoding (R12 and R2000 in code pages 932
and 1252, R2010 and R2018 in UTF-8), each with Japanese layer names and
texts, lines, arcs (one with a downward extrusion), circles, bulged and
closed lightweight polylines, a heavy polyline, a block with a reference,
and a paper-space line. Prints the names of the files written.

    /usr/bin/python3 make_samples.py FOLDER"""

import os
import sys

import ezdxf

VARIANTS = [
    ("R12", "cp932"),
    ("R12", "cp1252"),
    ("R2000", "cp932"),
    ("R2000", "cp1252"),
    ("R2010", "utf8"),
    ("R2018", "utf8"),
]


def build(version, encoding):
    ezdxf.options.write_fixed_meta_data_for_testing = True
    doc = ezdxf.new(version)
    if encoding != "utf8":
        doc.encoding = encoding
    doc.layers.add("道路中心", color=1)
    doc.layers.add("Edge", color=3).off()  # a layer that is off
    msp = doc.modelspace()
    msp.add_line((0, 0), (1000, 0), dxfattribs={"layer": "道路中心"})
    msp.add_arc((1000, 500), 500, 270, 360, dxfattribs={"layer": "道路中心"})
    msp.add_arc((-2000, 0), 300, 30, 100, dxfattribs={"layer": "道路中心", "extrusion": (0, 0, -1)})
    msp.add_circle((500, 0), 50, dxfattribs={"layer": "0"})
    msp.add_text("測点 No.1", dxfattribs={"layer": "道路中心", "height": 25, "insert": (10, 20), "rotation": 30})
    if version != "R12":
        msp.add_lwpolyline([(1500, 500, 0.0), (1500, 1000, 0.41421356), (2000, 1500, 0.0)],
                           format="xyb", dxfattribs={"layer": "道路中心"})
        msp.add_lwpolyline([(0, 0), (100, 0), (100, 100)], close=True, dxfattribs={"layer": "Edge"})
    msp.add_polyline2d([(0, 0), (10, 10), (20, 0)], dxfattribs={"layer": "Edge"})
    block = doc.blocks.new("MARK")
    block.add_circle((0, 0), 5)
    msp.add_blockref("MARK", (300, 300))
    doc.layout("Layout1").add_line((0, 0), (10, 10))
    return doc


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for version, encoding in VARIANTS:
        name = os.path.join(folder, "%s_%s.dxf" % (version, encoding))
        build(version, encoding).saveas(name)
        print(name)


if __name__ == "__main__":
    main()

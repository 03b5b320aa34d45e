#!/usr/bin/python3
"""Writes road.dxf: a road plan in millimetres for the station-labelling
example. The road centre (layer 道路中心) runs about 372 m through lines,
arcs (one drawn with a downward extrusion, as mirrored drawings have them)
and a lightweight polyline with a bulged segment, drawn in mixed
directions. Station circles sit every 20 m on it, short leader lines stand
off it where labels are wanted. R2000 in code page 932, as a Japanese
drafting office would save it.

Run with Debian's python3 and python3-ezdxf:  /usr/bin/python3 make_road.py
The chainages and points used by road.scr are printed, so that the script
and the expected labels can be checked against the geometry."""

import math
import sys

import ezdxf

ROAD = "道路中心"
CIRCLES = "測点円"
LEADERS = "引出線"
EDGES = "道路端"
NOTES = "文字"
STATION = 20000.0
CIRCLE_RADIUS = 500.0
LEADER_LENGTH = 6000.0


def polar(p, angle_deg, length):
    a = math.radians(angle_deg)
    return (p[0] + length * math.cos(a), p[1] + length * math.sin(a))


class Road:
    """The road centre as a list of pieces, each able to give the point and
    direction at a distance along it."""

    def __init__(self, start, heading):
        self.pieces = []
        self.end = start
        self.heading = heading
        self.length = 0.0

    def straight(self, length):
        start, heading = self.end, self.heading
        self.pieces.append(("line", self.length, length, start, heading, None))
        self.end = polar(start, heading, length)
        self.length += length

    def curve(self, radius, sweep_deg):
        """sweep > 0 turns left (counter-clockwise)."""
        start, heading = self.end, self.heading
        side = 90.0 if sweep_deg > 0 else -90.0
        centre = polar(start, heading + side, radius)
        length = radius * math.radians(abs(sweep_deg))
        self.pieces.append(("arc", self.length, length, start, heading, (centre, radius, sweep_deg)))
        start_angle = heading - side
        self.end = polar(centre, start_angle + sweep_deg, radius)
        self.heading = heading + sweep_deg
        self.length += length

    def at(self, chainage):
        """Point and heading at a chainage."""
        for kind, begin, length, start, heading, arc in self.pieces:
            if chainage <= begin + length + 1e-9:
                s = chainage - begin
                if kind == "line":
                    return polar(start, heading, s), heading
                centre, radius, sweep = arc
                side = 90.0 if sweep > 0 else -90.0
                turned = math.degrees(s / radius) * (1 if sweep > 0 else -1)
                return polar(centre, heading - side + turned, radius), heading + turned
        raise ValueError(chainage)


def bulge(sweep_deg):
    return math.tan(math.radians(sweep_deg) / 4.0)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "road.dxf"
    # Fixed dates and GUIDs, so that the generator writes the same file twice.
    ezdxf.options.write_fixed_meta_data_for_testing = True
    doc = ezdxf.new("R2000")
    doc.encoding = "cp932"  # written as $DWGCODEPAGE ANSI_932
    doc.header["$INSUNITS"] = 4  # millimetres
    for name, colour in ((ROAD, 1), (CIRCLES, 3), (LEADERS, 2), (EDGES, 8), (NOTES, 7)):
        doc.layers.add(name, color=colour)
    msp = doc.modelspace()

    road = Road((0.0, 0.0), 0.0)
    road.straight(60000.0)           # 1 line, drawn end to start
    road.curve(150000.0, 30.0)       # 2 arc turning left
    road.straight(40000.0)           # 3a polyline: straight segment
    road.curve(200000.0, -20.0)      # 3b polyline: bulged segment turning right
    road.straight(50000.0)           # 4 line
    road.curve(100000.0, 25.0)       # 5 arc, stored with extrusion (0, 0, -1)
    road.straight(30000.0)           # 6 line

    p = road.pieces
    # 1: a line drawn backwards.
    a, b = p[0][3], polar(p[0][3], p[0][4], p[0][2])
    msp.add_line((b[0], b[1]), (a[0], a[1]), dxfattribs={"layer": ROAD})
    # 2: an arc.
    centre, radius, sweep = p[1][5]
    start = p[1][4] - 90.0
    msp.add_arc(centre, radius, start, start + sweep, dxfattribs={"layer": ROAD})
    # 3: one polyline over the straight and the right-hand curve, drawn from
    # its far end back: the bulge of a reversed arc segment changes sign.
    c = p[2][3]
    d = p[3][3]
    e = polar(p[4][3], 0, 0)
    msp.add_lwpolyline([(e[0], e[1], -bulge(p[3][5][2])), (d[0], d[1], 0.0), (c[0], c[1], 0.0)],
                       format="xyb", dxfattribs={"layer": ROAD})
    # 4: a line.
    f = polar(p[4][3], p[4][4], p[4][2])
    msp.add_line(p[4][3], f, dxfattribs={"layer": ROAD})
    # 5: a left-hand arc as a mirrored drawing stores it: extrusion -Z, the
    # centre's x negated, the angles measured the other way round.
    centre, radius, sweep = p[5][5]
    wcs_start = p[5][4] - 90.0
    wcs_end = wcs_start + sweep
    msp.add_arc((-centre[0], centre[1]), radius, (180.0 - wcs_end) % 360.0, (180.0 - wcs_start) % 360.0,
                dxfattribs={"layer": ROAD, "extrusion": (0, 0, -1)})
    # 6: the last line.
    g = p[6][3]
    h = polar(g, p[6][4], p[6][2])
    msp.add_line(g, h, dxfattribs={"layer": ROAD})

    # Road edges beside the straight pieces, 3.5 m either side.
    for index in (0, 4, 6):
        start, heading, length = p[index][3], p[index][4], p[index][2]
        for side in (90.0, -90.0):
            s = polar(start, heading + side, 3500.0)
            msp.add_line(s, polar(s, heading, length), dxfattribs={"layer": EDGES})

    # Station circles every 20 m, numbered beside them.
    station = 0
    while station * STATION <= road.length:
        point, heading = road.at(station * STATION)
        msp.add_circle(point, CIRCLE_RADIUS, dxfattribs={"layer": CIRCLES})
        label_at = polar(point, heading - 90.0, 2500.0)
        msp.add_text("No.%d" % station, dxfattribs={"layer": NOTES, "height": 800.0, "insert": label_at,
                                                    "rotation": heading})
        station += 1

    # Leaders where labels are wanted, 6 m long to the left of the road.
    leaders = [47500.0, 95000.0, 150000.0, 210000.0, 262000.0, 305000.0, 355000.0]
    for chainage in leaders:
        point, heading = road.at(chainage)
        msp.add_line(point, polar(point, heading + 90.0, LEADER_LENGTH), dxfattribs={"layer": LEADERS})

    msp.add_text("道路平面図 (単位 mm)", dxfattribs={"layer": NOTES, "height": 2500.0, "insert": (0.0, 40000.0)})
    doc.saveas(out)

    # What road.scr needs: for each leader, a point on it, a point on the
    # road, a point on the station circle before it, and the text point.
    print("road length %.3f" % road.length)
    for chainage in leaders:
        point, heading = road.at(chainage)
        on_leader = polar(point, heading + 90.0, LEADER_LENGTH * 0.75)
        on_road = polar(point, heading, 2000.0)
        station = int(chainage // STATION)
        circle, circle_heading = road.at(station * STATION)
        on_circle = polar(circle, circle_heading - 90.0, CIRCLE_RADIUS)
        # The text goes out along the leader, past its middle (the label's
        # alignment point), turned to read from left to right.
        text_at = polar(point, heading + 90.0, LEADER_LENGTH * 0.9)
        middle = polar(point, heading + 90.0, LEADER_LENGTH * 0.5)
        dx, dy = middle[0] - text_at[0], middle[1] - text_at[1]
        if abs(dx) < 1e-6:
            rotation = 90.0 if dy > 0 else -90.0
        else:
            rotation = math.degrees(math.atan(dy / dx))
        print("chainage %9.3f  leader %.3f,%.3f  road %.3f,%.3f  circle %.3f,%.3f  text %.3f,%.3f  "
              "expect No.%d+%.3f at %.3f,%.3f align %.3f,%.3f rotation %.4f"
              % (chainage, on_leader[0], on_leader[1], on_road[0], on_road[1], on_circle[0], on_circle[1],
                 text_at[0], text_at[1], station, (chainage - station * STATION) / 1000.0,
                 text_at[0], text_at[1], middle[0], middle[1], rotation))


if __name__ == "__main__":
    main()

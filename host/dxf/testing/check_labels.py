#!/usr/bin/python3
"""Checks drawings that the DXF writer saved with labels added, the way an
independent reader sees them (Debian's python3-ezdxf):

    /usr/bin/python3 check_labels.py JOBS.json

JOBS.json is a list of {"input": path, "output": path, "layer": name,
"texts": [{"text", "insert": [x, y, z], "align": [x, y, z], "rotation"
(degrees), "height"}]}. For each job: the output opens, its audit finds no
error and makes no fix that the input's audit did not (problems that ezdxf
reports for \\U+ escapes in names are left aside: its name check refuses
them though they are how drawings spell such characters), the layer exists,
and each text is on it in Model Space with the values given. Prints one
line per problem and exits 1 when there is any."""

import json
import re
import sys

import ezdxf


def audit_messages(doc):
    auditor = doc.audit()
    messages = []
    for kind, entries in (("error", auditor.errors), ("fix", auditor.fixes)):
        for entry in entries:
            message = str(entry.message)
            if "\\U+" in message or "\\u+" in message:
                continue
            # ezdxf numbers objects that have no handle in the file from
            # $HANDSEED on, so the same problem can carry another handle in
            # the output: compare what was found, not where.
            message = re.sub(r"#[0-9A-Fa-f]+", "#", message)
            messages.append("%s %s: %s" % (kind, entry.code, message))
    return messages


def decoded(name):
    """ezdxf's readfile leaves \\U+XXXX escapes as they are: a code page
    without the character (1252 for 測点) can only spell it so."""
    return re.sub(r"\\[Uu]\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), name)


def close(a, b, tolerance=1e-6):
    return abs(a - b) <= tolerance * max(1.0, abs(a), abs(b))


def check(job):
    problems = []
    try:
        before = audit_messages(ezdxf.readfile(job["input"]))
    except Exception:  # an input ezdxf cannot read is judged by the output alone
        before = None
    try:
        doc = ezdxf.readfile(job["output"])
    except Exception as error:
        return ["%s: ezdxf cannot read it: %s" % (job["output"], error)]
    after = audit_messages(doc)
    baseline = list(before or [])
    for message in after:
        if message in baseline:
            baseline.remove(message)
        else:
            problems.append("%s: audit %s" % (job["output"], message))
    layer = job["layer"]
    if not any(decoded(entry.dxf.name) == layer for entry in doc.layers):
        problems.append("%s: no layer %s" % (job["output"], layer))
    texts = [t for t in doc.modelspace().query("TEXT") if decoded(t.dxf.layer) == layer]
    wanted = job["texts"]
    if len(texts) != len(wanted):
        problems.append("%s: %d texts on %s, expected %d" % (job["output"], len(texts), layer, len(wanted)))
    for text, want in zip(texts, wanted):
        where = "%s: TEXT %s" % (job["output"], text.dxf.handle)
        if text.dxf.text != want["text"]:
            problems.append("%s: text %r, expected %r" % (where, text.dxf.text, want["text"]))
        for name, key in (("insert", "insert"), ("align_point", "align")):
            got = text.dxf.get(name)
            if got is None or not all(close(g, w) for g, w in zip(got, want[key])):
                problems.append("%s: %s %s, expected %s" % (where, name, got, want[key]))
        if not close(text.dxf.get("rotation", 0.0), want["rotation"]):
            problems.append("%s: rotation %s, expected %s" % (where, text.dxf.get("rotation", 0.0), want["rotation"]))
        if not close(text.dxf.height, want["height"]):
            problems.append("%s: height %s, expected %s" % (where, text.dxf.height, want["height"]))
        if text.dxf.owner != doc.modelspace().block_record_handle:
            problems.append("%s: owner %s is not the model space record" % (where, text.dxf.owner))
    return problems


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        jobs = json.load(f)
    problems = []
    for job in jobs:
        problems += check(job)
    for problem in problems:
        print(problem)
    print("checked %d drawings, %d problems" % (len(jobs), len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks host lines against docs/host-protocol.schema.json (JSON Schema draft 2020-12).

Usage:
  check-host-lines.py SCHEMA --lines DIR   every *.lines file in DIR: the stdout lines of one
                                           bridge each (version 1 until its hello answer names
                                           version 2)
  check-host-lines.py SCHEMA --doc PAGE    every fenced example of PAGE: ```json stdin, ```json
                                           stdout (version 1) and ```json stdout v2

Prints one line per line that fails, and exits 1 when any did; 2 when a page has no example
(a run of a few tests may start no bridge: that checks nothing and passes).
"""
import glob
import json
import os
import sys

from jsonschema import Draft202012Validator


def validators(schema):
    Draft202012Validator.check_schema(schema)
    out = {}
    for name in ("stdout_v1", "stdout_v2", "stdin"):
        sub = dict(schema)
        sub.pop("anyOf", None)
        sub["$ref"] = "#/$defs/" + name
        out[name] = Draft202012Validator(sub)
    return out


def problem(v, value):
    errors = sorted(v.iter_errors(value), key=lambda e: e.path)
    if not errors:
        return None
    # The line's kind: the branch whose type matched says more than "not valid under any".
    best = errors[0]
    for e in best.context or []:
        if "type" in list(e.absolute_schema_path)[-2:] or e.validator != "const":
            best = e
            break
    return best.message


def check_lines(vs, folder):
    files = sorted(glob.glob(os.path.join(folder, "*.lines")))
    bad = 0
    checked = 0
    for path in files:
        version = "stdout_v1"
        with open(path, encoding="ascii") as f:
            for n, line in enumerate(f, 1):
                line = line.rstrip("\n")
                if line.startswith("[bridge] "):
                    continue
                value = json.loads(line)
                checked += 1
                why = problem(vs[version], value)
                if why:
                    bad += 1
                    print(f"{os.path.basename(path)}:{n}: {why}: {line}")
                if value.get("type") == "hello" and value.get("protocol") == 2:
                    version = "stdout_v2"
    print(f"{checked} line(s) of {len(files)} bridge(s) checked, {bad} failed")
    return bad, checked


def check_doc(vs, page):
    bad = 0
    checked = 0
    kind = None
    inside = False
    with open(page, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            text = line.rstrip("\n")
            if text.startswith("```"):
                info = text[3:].strip()
                inside = not inside
                kind = {"json stdin": "stdin", "json stdout": "stdout_v1",
                        "json stdout v2": "stdout_v2"}.get(info) if inside else None
                continue
            if kind is None or not text.strip():
                continue
            checked += 1
            why = problem(vs[kind], json.loads(text))
            if why:
                bad += 1
                print(f"{page}:{n}: {why}: {text}")
    print(f"{checked} example(s) of {page} checked, {bad} failed")
    return bad, checked


def main(argv):
    if len(argv) != 4 or argv[2] not in ("--lines", "--doc"):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        vs = validators(json.load(f))
    bad, checked = (check_lines if argv[2] == "--lines" else check_doc)(vs, argv[3])
    if checked == 0 and argv[2] == "--doc":
        return 2
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

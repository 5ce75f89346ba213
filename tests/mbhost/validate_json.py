#!/usr/bin/python3
"""Checks mbhost's JSON lines against tools/mbhost/json-schema.json with a
real validator (python3-jsonschema): validate_json.py SCHEMA [FILE...]
reads the lines of each FILE (standard input without one). Each line must
be one object the schema takes; the first line of each input must carry
"schema": 1. Exits 1 naming the first line that fails."""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    inputs = sys.argv[2:] or ["-"]
    for name in inputs:
        stream = sys.stdin if name == "-" else open(name, encoding="utf-8")
        lines = [line for line in stream.read().split("\n") if line.strip()]
        for number, line in enumerate(lines, 1):
            try:
                obj = json.loads(line)
            except ValueError as e:
                sys.exit(f"{name}:{number}: not JSON ({e}): {line}")
            errors = sorted(validator.iter_errors(obj), key=lambda e: list(e.absolute_path))
            if errors:
                where = "/".join(str(p) for p in errors[0].absolute_path)
                sys.exit(f"{name}:{number}: {errors[0].message} at '{where}': {line}")
            if number == 1 and obj.get("schema") != 1:
                sys.exit(f"{name}:1: the first line lacks \"schema\": 1: {line}")
            if number > 1 and "schema" in obj:
                sys.exit(f"{name}:{number}: \"schema\" belongs to the first line only: {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Validates a JSON document against one of quellan-cli's schemas.

validate_json.py SCHEMA_DIR NAME [DOCUMENT]: NAME is list, run or health; the
document is read from DOCUMENT or standard input. Every schema of the folder is
known by its $id, so the documents' shared parts resolve. Exit 0 when the
document is valid, 1 with the reasons on standard error when not, 2 when the
schemas themselves cannot be read or are not valid schemas.
"""
import json
import pathlib
import sys
import warnings

import jsonschema

# Newer releases deprecate RefResolver; Debian 12's has nothing else.
warnings.simplefilter("ignore", DeprecationWarning)


def load_store(folder):
    store = {}
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        schema = json.loads(path.read_text())
        jsonschema.Draft202012Validator.check_schema(schema)
        store[schema["$id"]] = schema
    return store


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        store = load_store(argv[1])
        schema = store["urn:quellan-cli:" + argv[2]]
    except (OSError, ValueError, KeyError, jsonschema.SchemaError) as error:
        print(f"validate_json: cannot use the schemas: {error}", file=sys.stderr)
        return 2
    text = pathlib.Path(argv[3]).read_text() if len(argv) == 4 else sys.stdin.read()
    try:
        document = json.loads(text)
    except ValueError as error:
        print(f"validate_json: not one JSON document: {error}", file=sys.stderr)
        return 1
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    validator = jsonschema.Draft202012Validator(schema, resolver=resolver,
                                                format_checker=jsonschema.FormatChecker())
    try:
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
    except Exception as error:  # an unresolvable $ref is a fault of the schemas, not of the document
        print(f"validate_json: cannot use the schemas: {error}", file=sys.stderr)
        return 2
    for error in errors:
        where = "/".join(str(part) for part in error.absolute_path) or "(document)"
        print(f"validate_json: {where}: {error.message}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

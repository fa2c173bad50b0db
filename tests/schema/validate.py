"""Validates loadpanel's JSON outputs against docs/schema with python3-jsonschema.

validate.py SCHEMA_DIR SHAPE FILE [--lines]
  SHAPE  reading, state, event or summary
  FILE   one JSON document (an array: each element), or with --lines one document a line
Prints "ok N" for N valid documents, or each problem, and exits 1 on any.

Beside the standard keywords the schemas carry "x-decimals": a number may have at most that many decimals,
the module's resolution for the quantity.
"""
import json
import pathlib
import sys

import jsonschema


def decimals(validator, places, instance, schema):
    if isinstance(instance, bool) or not isinstance(instance, (int, float)):
        return
    scaled = instance * 10 ** places
    if abs(scaled - round(scaled)) > 1e-6 * max(1.0, abs(scaled)):
        yield jsonschema.ValidationError(f"{instance!r} has more than {places} decimals")


def main(argv):
    folder, shape, path = pathlib.Path(argv[1]), argv[2], argv[3]
    schemas = {}
    for file in folder.glob("*.schema.json"):
        document = json.loads(file.read_text(encoding="utf-8"))
        schemas[document["$id"]] = document
    root = next(s for s in schemas.values() if s["$id"].endswith("/" + shape + ".schema.json"))
    base = jsonschema.validators.validator_for(root)
    base.check_schema(root)
    checker = jsonschema.validators.extend(base, {"x-decimals": decimals})
    resolver = jsonschema.RefResolver.from_schema(root, store=schemas)
    validator = checker(root, resolver=resolver)

    text = pathlib.Path(path).read_text(encoding="utf-8")
    if "--lines" in argv[4:]:
        documents = [json.loads(line) for line in text.splitlines() if line.strip()]
    else:
        document = json.loads(text)
        documents = document if isinstance(document, list) else [document]
    problems = []
    for number, document in enumerate(documents, 1):
        for error in validator.iter_errors(document):
            where = "/".join(str(p) for p in error.absolute_path) or "(top)"
            problems.append(f"document {number}: {where}: {error.message}")
    if not documents:
        problems.append("no document to validate")
    if problems:
        print("\n".join(problems))
        return 1
    print(f"ok {len(documents)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

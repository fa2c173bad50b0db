#!/usr/bin/env python3
"""The program schema: a valid draft-07 schema, every example program passes it, and bad programs fail it."""
import json
import pathlib
import sys

import jsonschema

schema_path, programs = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
schema = json.loads(schema_path.read_text(encoding="utf-8"))
jsonschema.Draft7Validator.check_schema(schema)
validator = jsonschema.Draft7Validator(schema)

examples = sorted(programs.glob("*.json"))
assert len(examples) == 4, examples
for path in examples:
    errors = list(validator.iter_errors(json.loads(path.read_text(encoding="utf-8"))))
    assert not errors, f"{path.name}: {errors[0].message}"


def program(*steps, **top):
    return {"format": "loadpanel-program", "version": 1, "steps": list(steps), **top}


bad = {
    "unknown until field": program({"kind": "cp", "power_w": 5, "until": {"voltage_v_belw": 3}}),
    "field of another kind": program({"kind": "rest", "power_w": 5, "until": {"time_s": 5}}),
    "unknown kind": program({"kind": "cv"}),
    "cp without power": program({"kind": "cp"}),
    "both amperes and rate": program({"kind": "cc", "current_a": 1, "current_c": 1}),
    "current above the module": program({"kind": "cc", "current_a": 7}),
    "current of nothing": program({"kind": "cc", "current_a": 0}),
    "newer version": {"format": "loadpanel-program", "version": 2, "steps": [{"kind": "cc", "current_a": 1}]},
    "no steps": program(),
    "unknown top field": program({"kind": "cc", "current_a": 1}, colour=1),
    "loop with until": program({"id": "a", "kind": "cc", "current_a": 1},
                               {"kind": "loop", "to": "a", "until": {"time_s": 1}}),
}
for name, document in bad.items():
    assert list(validator.iter_errors(document)), f"the schema let through: {name}"
print(f"{len(examples)} examples pass, {len(bad)} bad programs fail")

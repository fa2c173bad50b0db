"""Prints every field of a JSON file, one `path=value` line each, nested keys joined with dots.

Numbers as Python's repr, null/true/false as in JSON, texts as they are.
"""
import json
import sys


def walk(prefix, value):
    if isinstance(value, dict):
        for key, inner in value.items():
            walk(f"{prefix}.{key}" if prefix else key, inner)
    elif value is None:
        print(f"{prefix}=null")
    elif isinstance(value, bool):
        print(f"{prefix}={'true' if value else 'false'}")
    else:
        print(f"{prefix}={value}")


with open(sys.argv[1], encoding="utf-8") as f:
    walk("", json.load(f))

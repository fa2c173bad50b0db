"""Reads a data file with Python's csv module, as a user's script would, and prints its rows as numbers (JSON)."""
import csv
import datetime
import json
import sys

NUMBERS = ["elapsed_s", "current_a", "voltage_v", "power_w", "capacity_ah", "energy_wh", "resistance_mohm",
           "temperature_c", "discharge_time_s"]

with open(sys.argv[1], newline="", encoding="utf-8") as f:
    reader = csv.DictReader(f)
    rows = []
    for row in reader:
        when = datetime.datetime.fromisoformat(row["time"])
        if when.utcoffset() is None:
            raise SystemExit("time without offset: " + row["time"])
        rows.append({
            "ms": round(when.timestamp() * 1000),
            "offset_s": when.utcoffset().total_seconds(),
            "numbers": [float(row[name]) for name in NUMBERS],
            "status": int(row["status"]),
            "output": int(row["output"]),
            "event": row["event"],
        })
    json.dump({"header": reader.fieldnames, "rows": rows}, sys.stdout)

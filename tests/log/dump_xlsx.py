#!/usr/bin/python3
"""Dumps a workbook's first worksheet as JSON, read with openpyxl (an independent reader).

Usage: dump_xlsx.py WORKBOOK [HEAD TAIL]
Prints {"sheets": [...], "max_row": N, "rows": [...]}; each row is a list of cells "n:<number>", "s:<text>" or
"e:" (empty). With HEAD and TAIL only the first HEAD and the last TAIL rows are listed.
"""
import json
import sys

import openpyxl


def cell_text(value):
    if value is None:
        return "e:"
    if isinstance(value, bool):
        return "b:" + str(value)
    if isinstance(value, (int, float)):
        if isinstance(value, float) and value.is_integer():
            value = int(value)
        return "n:" + str(value)
    return "s:" + str(value)


def main():
    path = sys.argv[1]
    head = int(sys.argv[2]) if len(sys.argv) > 2 else None
    tail = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book.worksheets[0]
    rows = [[cell_text(v) for v in row] for row in sheet.iter_rows(values_only=True)]
    listed = rows if head is None else rows[:head] + (rows[-tail:] if tail and len(rows) > head else [])
    json.dump({"sheets": book.sheetnames, "max_row": len(rows), "rows": listed}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()

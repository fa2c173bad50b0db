#!/usr/bin/python3
"""Writes the benchmark's workbook with openpyxl's write-only mode, for comparison with libxlsxwriter.

Usage: openpyxl_write.py OUTPUT.xlsx ROWS
The rows are the same as log_bench writes: header, then running number, time text and eight display texts.
Prints the seconds spent building and saving the workbook (interpreter start and import not counted).
"""
import sys
import time

import openpyxl

HEADER = ["序号", "时间", "电流", "电压", "功率", "温度", "内阻", "容量", "能量", "放电时间"]


def row_texts(i):
    n = str(i % 1000)
    return ["1.234A", "12.0" + n + "V", "14.80W", "31℃", "0.1" + n + "Ω", n + "mAh", "4.562Wh", " 01:02:03"]


def main():
    path, rows = sys.argv[1], int(sys.argv[2])
    base = time.mktime((2026, 1, 5, 9, 7, 3, 0, 0, -1))
    texts = [[i, time.strftime("%Y-%m-%d %H时:%M分:%S秒", time.localtime(base + i))] + row_texts(i)
             for i in range(1, rows + 1)]
    start = time.perf_counter()
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet()
    sheet.append(HEADER)
    for row in texts:
        sheet.append(row)
    book.save(path)
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()

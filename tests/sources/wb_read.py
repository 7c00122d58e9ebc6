"""Prints every stored value of a workbook, one line per cell: SHEET<TAB>CELL<TAB>JSON.

Usage: wb_read.py FILE
"""
import json
import sys

import openpyxl


def main():
    wb = openpyxl.load_workbook(sys.argv[1])
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is not None:
                    print("%s\t%s\t%s" % (ws.title, cell.coordinate,
                                          json.dumps(cell.value, ensure_ascii=False, default=str)))


if __name__ == "__main__":
    main()

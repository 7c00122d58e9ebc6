"""Makes a workbook with openpyxl for the tests.

Usage: wb_make.py OUT SPEC_JSON

SPEC_JSON is a list of sheets: {"title": ..., "rows": [[...], ...], "origin": "A1",
"merge": ["A1:B1"], "styled": ["XFD1048576"]}. Strings that start with "=" become formulas;
"#N/A" and the other error texts become error values. The "styled" cells are set in italics,
so that they are stored (empty ones included). A sheet may instead give "count": N to get N generated
multiple-choice questions (for the benchmark).
"""
import json
import sys

import openpyxl
from openpyxl.styles import Font
from openpyxl.utils.cell import coordinate_from_string, column_index_from_string


def main():
    out, layout = sys.argv[1], json.loads(sys.argv[2])
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for sheet in layout:
        ws = wb.create_sheet(sheet["title"])
        col_letter, row0 = coordinate_from_string(sheet.get("origin", "A1"))
        col0 = column_index_from_string(col_letter)
        rows = sheet.get("rows", [])
        if "count" in sheet:
            rows = [["题号", "题干", "A", "B", "C", "D", "答案"]]
            for i in range(sheet["count"]):
                rows.append([i + 1, "第%d题：下列说法中正确的是哪一项%d" % (i, i * 7919 % 1000),
                             "A选项%d" % i, "B选项%d" % (i * 3), "C选项%d" % (i * 5),
                             "D选项%d" % (i * 11), "ABCD"[i % 4]])
        for r, values in enumerate(rows):
            for c, value in enumerate(values):
                if value is not None:
                    ws.cell(row=row0 + r, column=col0 + c, value=value)
        for merged in sheet.get("merge", []):
            ws.merge_cells(merged)
        for ref in sheet.get("styled", []):
            ws[ref].font = Font(italic=True)
    wb.save(out)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Prints what a workbook holds, one tab-separated line per item, for the tests:
  SHEET  name  max_row  max_column
  CELL   sheet  coordinate  kind(n|s|d)  value  number_format  fill_rgb  bold  font_size  border_rgb
  WIDTH  sheet  first_col  last_col  width
  HEIGHT sheet  row  height
Usage: xlsx_dump.py WORKBOOK [ROWS]
With ROWS only the first ROWS rows and the last row of each sheet are printed,
read in read-only mode (values only, no layout)."""
import sys
import datetime
import openpyxl
from openpyxl.utils import get_column_letter


def rgb(color):
    if color is None or color.rgb is None or not isinstance(color.rgb, str):
        return ""
    return color.rgb[-6:]


def dump_cell(sheet, cell, layout):
    value = cell.value
    if value is None:
        return
    if isinstance(value, datetime.datetime):
        # A date-time number read back may fall a hair short of its second.
        value = (value + datetime.timedelta(microseconds=500000)).replace(microsecond=0)
        kind, text = "d", value.strftime("%Y-%m-%d %H:%M:%S")
    elif isinstance(value, (int, float)):
        kind, text = "n", repr(float(value))
    else:
        kind, text = "s", str(value)
    fields = ["CELL", sheet.title, cell.coordinate, kind, text]
    if layout:
        fill = rgb(cell.fill.fgColor) if cell.fill is not None and cell.fill.fill_type == "solid" else ""
        border = rgb(cell.border.left.color) if cell.border.left is not None and cell.border.left.style else ""
        fields += [cell.number_format, fill, "1" if cell.font.b else "0", str(cell.font.sz), border]
    print("\t".join(fields))


def main():
    path = sys.argv[1]
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else None
    book = openpyxl.load_workbook(path, read_only=limit is not None)
    for sheet in book.worksheets:
        if limit is not None:
            sheet.reset_dimensions()
        rows = list(sheet.iter_rows()) if limit is None else None
        if rows is None:
            count = 0
            last = None
            for row in sheet.iter_rows():
                count += 1
                if count <= limit:
                    for cell in row:
                        dump_cell(sheet, cell, False)
                last = row
            if last is not None and count > limit:
                for cell in last:
                    dump_cell(sheet, cell, False)
            print("\t".join(["SHEET", sheet.title, str(count), "0"]))
            continue
        print("\t".join(["SHEET", sheet.title, str(sheet.max_row), str(sheet.max_column)]))
        for row in rows:
            for cell in row:
                dump_cell(sheet, cell, True)
        for key, dim in sorted(sheet.column_dimensions.items()):
            if dim.width:
                print("\t".join(["WIDTH", sheet.title, get_column_letter(dim.min), get_column_letter(dim.max),
                                 repr(float(dim.width))]))
        for row, dim in sorted(sheet.row_dimensions.items()):
            if dim.ht:
                print("\t".join(["HEIGHT", sheet.title, str(row), repr(float(dim.ht))]))


main()

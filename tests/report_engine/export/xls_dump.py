# Reads a workbook with xlrd (formatting on) and prints what the tests check as JSON. Anything
# xlrd logs (its warnings and errors) is reported in "log", which the tests require to be empty.
import io
import json
import struct
import sys

import xlrd
from xlrd import compdoc


def records(path, log):
    """Every record of the workbook stream: the count of each type and the longest one."""
    with open(path, "rb") as f:
        doc = compdoc.CompDoc(f.read(), logfile=log)
    mem = doc.get_named_stream("Workbook")
    counts, longest, pos = {}, 0, 0
    while pos + 4 <= len(mem):
        rtype, length = struct.unpack("<HH", mem[pos:pos + 4])
        if rtype == 0 and length == 0:
            break  # the zeros that fill a short stream up to a full one
        counts[rtype] = counts.get(rtype, 0) + 1
        longest = max(longest, length)
        pos += 4 + length
    return counts, longest


def main():
    log = io.StringIO()
    counts, longest = records(sys.argv[1], log)
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=log, verbosity=0)
    fonts = [{"name": f.name, "height": f.height, "bold": bool(f.bold), "italic": bool(f.italic),
              "underline": bool(f.underline_type), "colour": f.colour_index} for f in book.font_list]
    formats = []
    for xf in book.xf_list:
        b, a = xf.border, xf.alignment
        formats.append({
            "font": xf.font_index,
            "border": [b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style],
            "border_colour": [b.left_colour_index, b.right_colour_index, b.top_colour_index,
                              b.bottom_colour_index],
            "halign": a.hor_align, "valign": a.vert_align, "wrap": a.text_wrapped,
            "rotation": a.rotation, "reading": a.text_direction,
            "fill": xf.background.fill_pattern, "fill_colour": xf.background.pattern_colour_index,
            "number_format": book.format_map[xf.format_key].format_str,
        })
    palette = {str(k): v for k, v in book.colour_map.items() if v is not None}
    sheets = []
    for sheet in book.sheets():
        cells = []
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                cells.append([r, c, cell.ctype, cell.value, cell.xf_index])
        sheets.append({
            "name": sheet.name, "nrows": sheet.nrows, "ncols": sheet.ncols,
            "rtl": bool(sheet.columns_from_right_to_left), "grid": bool(sheet.show_grid_lines),
            "cells": cells, "merged": [list(m) for m in sheet.merged_cells],
            "row_heights": {str(r): i.height for r, i in sheet.rowinfo_map.items()},
            "col_widths": {str(c): i.width for c, i in sheet.colinfo_map.items()},
            "breaks": [b[0] for b in sheet.horizontal_page_breaks],
        })
    print(json.dumps({"log": log.getvalue(), "fonts": fonts, "formats": formats,
                      "palette": palette, "sheets": sheets, "codepage": book.codepage,
                      "records": {str(k): v for k, v in counts.items()}, "longest": longest},
                     ensure_ascii=False))


main()

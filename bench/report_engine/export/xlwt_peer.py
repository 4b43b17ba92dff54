# The peer of the .xls benchmark: python3-xlwt writes the same grid of texts, formats and merges
# that our export wrote (read back from our workbook with xlrd, before the clock starts). Prints
# the seconds that xlwt took to build and save the workbook.
import sys
import time

import xlrd
import xlwt


def grid_of(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    fonts = book.font_list
    formats = {}
    sheets = []
    for sheet in book.sheets():
        cells = []
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_BLANK):
                    cells.append((r, c, cell.value if cell.ctype == xlrd.XL_CELL_TEXT else None,
                                  cell.xf_index))
                    if cell.xf_index not in formats:
                        xf = book.xf_list[cell.xf_index]
                        f = fonts[xf.font_index]
                        b, a = xf.border, xf.alignment
                        formats[cell.xf_index] = (
                            f.name, f.height, bool(f.bold), (b.left_line_style, b.right_line_style,
                            b.top_line_style, b.bottom_line_style), a.hor_align, a.vert_align,
                            a.text_wrapped, a.rotation)
        sheets.append((sheet.name, cells, list(sheet.merged_cells),
                       {c: i.width for c, i in sheet.colinfo_map.items()},
                       {r: i.height for r, i in sheet.rowinfo_map.items()}))
    return formats, sheets


def write(formats, sheets, out):
    book = xlwt.Workbook(encoding="utf-8")
    styles = {}
    for key, (name, height, bold, border, halign, valign, wrap, rotation) in formats.items():
        style = xlwt.XFStyle()
        style.font.name = name
        style.font.height = height
        style.font.bold = bold
        style.borders.left, style.borders.right, style.borders.top, style.borders.bottom = border
        style.alignment.horz = halign
        style.alignment.vert = valign
        style.alignment.wrap = wrap
        style.alignment.rota = rotation
        styles[key] = style
    for name, cells, merges, widths, heights in sheets:
        sheet = book.add_sheet(name, cell_overwrite_ok=True)
        sheet.cols_right_to_left = True
        for c, w in widths.items():
            sheet.col(c).width = w
        for r, h in heights.items():
            sheet.row(r).height_mismatch = True
            sheet.row(r).height = h
        for r, c, text, xf in cells:
            if text is None:
                sheet.write(r, c, style=styles[xf])
            else:
                sheet.write(r, c, text, styles[xf])
        for r1, r2, c1, c2 in merges:
            sheet.merge(r1, r2 - 1, c1, c2 - 1)
    book.save(out)


formats, sheets = grid_of(sys.argv[1])
start = time.perf_counter()
write(formats, sheets, sys.argv[2])
print(time.perf_counter() - start)

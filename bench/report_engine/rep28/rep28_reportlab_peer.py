#!/usr/bin/python3
"""The breaker performance report drawn with ReportLab: the peer of report-render in
bench_rep28_peer. It reads the rows from the same SQLite demo database with the same
(translated) query and draws the same page: A4 landscape, the title on page 1, the two-row
framed header drawn by the page template on every page, and the 11-column framed table in
LongTables of 100 rows without spans. Every row is as high as report-render makes the report's
two-line rows, so that both give the same page count.

ReportLab lays out neither Arabic shaping nor right-to-left order here: the Persian texts are
drawn as the same strings, letter by letter in their isolated forms and in logical order.

usage: rep28_reportlab_peer.py DATABASE SQL_FILE OUTPUT_PDF FONT_DIR
"""

import sqlite3
import sys

from reportlab.lib import colors
from reportlab.lib.pagesizes import A4, landscape
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.platypus import BaseDocTemplate, Frame, LongTable, PageTemplate, TableStyle
from reportlab.platypus.doctemplate import NextPageTemplate

# The template's geometry is in report units, 96 per inch; ReportLab's in points, 72 per inch.
PT = 72.0 / 96.0
MARGIN = 37.7952756 * PT  # 10 mm
TITLE_HEIGHT = 44.27551 * PT
HEADER_HEIGHT = 73.91455163 * PT
ROW_HEIGHT = 54.9 * PT  # a row of two-line cells, as report-render lays it out
FRAME_LINE = 2 * PT
ROWS_PER_TABLE = 100

# The data band's memos from left to right: left edge, width, font size (px), field.
COLUMNS = [
    (1.22780586, 60.47244094, 13, "sum"),
    (61.63981069, 60.47244094, 13, "auto"),
    (122.38454287, 60.47244094, 13, "man"),
    (183.1812, 92.93094222, 13, "dates"),
    (275.90569, 113.38582677, 13, "Nmb2"),
    (389.29159, 113.38582677, 13, "Nmb1"),
    (502.67749, 113.38582677, 13, "Cnt2"),
    (616.06339, 113.38582677, 13, "Cnt1"),
    (729.44882622, 64.2519685, 12, "Eq_Number"),
    (793.7007874, 213.35856826, 13, "Name"),
    (1007.47279, 39.7953, 13, "line"),
]

# The page header's memos: left, top, width, height (report units), font size (px), text.
HEADER = [
    (1007.47279, 11.33859, 39.7953, 62.43378668, 15, "رديف"),
    (793.7007874, 11.33859, 213.35856826, 62.43378668, 16, "نام بریکر / شماره بریکر"),
    (729.44882622, 11.33859, 64.2519685, 62.43378668, 12, "شماره بریکر"),
    (502.67749, 11.33859, 226.77172677, 29.61460474, 12, "نمراتور های ماهیانه"),
    (616.06339, 40.52041689, 113.38582677, 33.39413474, 11, "اولین شماره/تاریخ ثبت"),
    (502.67749, 40.52041689, 113.38582677, 33.39413474, 11, "آخرین شماره/تاریخ ثبت"),
    (275.90569, 11.33859, 226.77172677, 29.61460474, 12, "نمراتور های روزانه"),
    (389.29159, 40.52041689, 113.38582677, 33.39413474, 11, "اولین شماره/تاریخ ثبت"),
    (275.90569, 40.52041689, 113.38582677, 33.39413474, 11, "آخرین شماره/تاریخ ثبت"),
    (183.1812, 11.33859, 92.93094222, 62.43378668, 12, "اولین/آخرین \nعملکرد ثبت شده"),
    (1.10975712, 11.33859, 181.99099394, 29.61460474, 13, "تعداد عملکرد"),
    (122.38454287, 40.52041689, 60.47244094, 33.39413474, 13, "دستی"),
    (61.63981069, 40.52041689, 60.47244094, 33.39413474, 13, "خودکار"),
    (1.22780586, 40.52041689, 60.47244094, 33.39413474, 13, "مجموع"),
]


def text(value):
    return "" if value is None else str(value)


def number(value):
    return int(value) if value not in (None, "") else 0


def rows_of(database, sql):
    connection = sqlite3.connect("file:" + database + "?mode=ro", uri=True)
    cursor = connection.execute(sql)
    names = [d[0] for d in cursor.description]
    field = {name: i for i, name in enumerate(names)}
    active_post = ""
    rows = []
    for line, record in enumerate(cursor, start=1):
        def get(name):
            return record[field[name]]
        active_post = text(get("ActivePost"))
        man, auto = number(get("0")), number(get("1"))
        cells = {
            "line": str(line),
            "Name": text(get("Name")),
            "Eq_Number": text(get("Eq_Number")),
            "Cnt1": text(get("Cnt1")).replace("\r\n", "\n"),
            "Cnt2": text(get("Cnt2")).replace("\r\n", "\n"),
            "Nmb1": text(get("Nmb1")).replace("\r\n", "\n"),
            "Nmb2": text(get("Nmb2")).replace("\r\n", "\n"),
            "dates": text(get("Min_Out_Date")) + "\n" + text(get("Max_Out_Date")),
            "man": str(man),
            "auto": str(auto),
            "sum": str(man + auto),
        }
        rows.append([cells[c[3]] for c in COLUMNS])
    connection.close()
    return rows, active_post


def main():
    database, sql_file, output, font_dir = sys.argv[1:5]
    pdfmetrics.registerFont(TTFont("Vazir", font_dir + "/Vazir-Regular.ttf"))
    pdfmetrics.registerFont(TTFont("Vazir-Bold", font_dir + "/Vazir-Bold.ttf"))
    with open(sql_file, encoding="utf-8") as f:
        sql = f.read()
    rows, active_post = rows_of(database, sql)

    width, height = landscape(A4)
    body_width = width - 2 * MARGIN

    def draw_header(canvas, top):
        canvas.setLineWidth(FRAME_LINE)
        for left, y, w, h, size, label in HEADER:
            x = MARGIN + left * PT
            box_top = top - y * PT
            canvas.rect(x, box_top - h * PT, w * PT, h * PT)
            canvas.setFont("Vazir-Bold", size * PT)
            lines = label.split("\n")
            for i, piece in enumerate(lines):
                canvas.drawCentredString(x + w * PT / 2, box_top - (i + 1) * size * PT * 1.2,
                                         piece.strip())

    def first_page(canvas, doc):
        top = height - MARGIN
        canvas.saveState()
        canvas.setFont("Vazir-Bold", 21 * PT)
        canvas.drawCentredString(MARGIN + (173.85838 + 510.23655 / 2) * PT,
                                 top - (6.48021 + 22) * PT, "گزارش عملکرد کلیه بریکرها از ابتدا")
        canvas.setFont("Vazir-Bold", 16 * PT)
        canvas.drawRightString(MARGIN + (822.59895 + 215.43321) * PT, top - (6.48021 + 20) * PT,
                               "نام پست :" + active_post)
        canvas.drawString(MARGIN + 18.89765 * PT, top - (6.48021 + 16) * PT, "R-IMS-F-314/00")
        draw_header(canvas, top - TITLE_HEIGHT)
        canvas.restoreState()

    def later_page(canvas, doc):
        canvas.saveState()
        draw_header(canvas, height - MARGIN)
        canvas.restoreState()

    def frame(top_offset, name):
        return Frame(MARGIN, MARGIN, body_width, height - 2 * MARGIN - top_offset,
                     leftPadding=0, rightPadding=0, topPadding=0, bottomPadding=0, id=name)

    doc = BaseDocTemplate(output, pagesize=(width, height), leftMargin=MARGIN,
                          rightMargin=MARGIN, topMargin=MARGIN, bottomMargin=MARGIN,
                          title="REP28")
    doc.addPageTemplates([
        PageTemplate(id="first", frames=[frame(TITLE_HEIGHT + HEADER_HEIGHT, "f")],
                     onPage=first_page),
        PageTemplate(id="later", frames=[frame(HEADER_HEIGHT, "l")], onPage=later_page),
    ])

    col_widths = [c[1] * PT for c in COLUMNS]
    style = TableStyle([
        ("FONT", (0, 0), (-1, -1), "Vazir", 13 * PT, 13 * PT * 1.2),
        ("FONT", (8, 0), (8, -1), "Vazir", 12 * PT, 12 * PT * 1.2),
        ("ALIGN", (0, 0), (-1, -1), "CENTER"),
        ("VALIGN", (0, 0), (-1, -1), "MIDDLE"),
        ("GRID", (0, 0), (-1, -1), FRAME_LINE, colors.black),
        ("LEFTPADDING", (0, 0), (-1, -1), 2),
        ("RIGHTPADDING", (0, 0), (-1, -1), 2),
    ])
    story = [NextPageTemplate("later")]
    for start in range(0, len(rows), ROWS_PER_TABLE):
        chunk = rows[start:start + ROWS_PER_TABLE]
        story.append(LongTable(chunk, colWidths=col_widths, rowHeights=[ROW_HEIGHT] * len(chunk),
                               style=style))
    doc.build(story)
    print("pages", doc.page, "rows", len(rows))


if __name__ == "__main__":
    main()

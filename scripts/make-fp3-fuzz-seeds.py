#!/usr/bin/env python3
"""Writes small label files of the shapes that once cost far more than their bytes into fuzz/corpus/fp3:
a wide template object named by many short items (on one page and on several), a page and a template
section of tiny attributes, a wide outline, a long page list, barcodes their data cannot make and a gzip that inflates far."""
import gzip
import pathlib

HEAD = '<?xml version="1.0" encoding="utf-8" standalone="no"?><preparedreport>'
out = pathlib.Path(__file__).resolve().parent.parent / "fuzz" / "corpus" / "fp3"


def overlay(attributes, references, pages):
    source = '<TfrxMemoView Name="M"' + "".join(f' P{i}="1"' for i in range(attributes)) + "/>"
    items = "<m1/>" * references
    previews = "".join(f"<page0>{items}</page0>" for _ in range(pages))
    return (HEAD + f"<previewpages>{previews}</previewpages><sourcepages><TfrxReportPage>{source}"
            '</TfrxReportPage></sourcepages><dictionary><m1 name="Page0.M"/></dictionary></preparedreport>')


def tiny(where):
    objects = ("<TfrxMemoView" + " a" * 400 + "/>") * 8
    if where == "page":
        return HEAD + f"<previewpages><TfrxReportPage>{objects}</TfrxReportPage></previewpages></preparedreport>"
    return (HEAD + f"<sourcepages><TfrxReportPage>{objects}</TfrxReportPage></sourcepages>"
            "<previewpages><page0/></previewpages></preparedreport>")


seeds = {
    "overlay-one-page.fp3": overlay(200, 400, 1),
    "overlay-many-pages.fp3": overlay(200, 20, 10),
    "tiny-attributes-page.fp3": tiny("page"),
    "tiny-attributes-template.fp3": tiny("template"),
    "wide-outline.fp3": HEAD + "<previewpages><TfrxReportPage/></previewpages><outline>"
    + ('<item text="x" page="0" top="0"' + " a" * 300 + "/>") * 10 + "</outline></preparedreport>",
    "unencodable-barcodes.fp3": HEAD + "<previewpages><TfrxReportPage>" + "".join(
        f'<{view} Name="C{i}" Top="{i * 50}" Width="200" Height="40" BarType="{kind}" Text="{text}"/>'
        for i, (view, kind, text) in enumerate([
            ("TfrxBarCodeView", "bcCodeEAN13", "69012A4567892"),
            ("TfrxBarCodeView", "bcCodeUPC_A", "03600O291452"),
            ("TfrxBarCodeView", "bcCodePostNet", "ABCDE"),
            ("TfrxBarcode2DView", "bcCodeQR", "7" * 8000),
            ("TfrxBarcode2DView", "bcCodeDataMatrix", "7" * 4000)]))
    + "</TfrxReportPage></previewpages></preparedreport>",
    "many-pages.fp3": HEAD + "<previewpages>" + "<TfrxReportPage/>" * 3000 + "</previewpages></preparedreport>",
}
for name, text in seeds.items():
    (out / name).write_bytes(text.encode())
(out / "inflates-far.fp3").write_bytes(gzip.compress(
    (HEAD + '<previewpages><TfrxReportPage><TfrxMemoView Text="' + " " * (4 << 20)
     + '"/></TfrxReportPage></previewpages></preparedreport>').encode(), 9))

#!/usr/bin/python3
"""Writes a long Word paper (.docx) for bench/docx: sections of numbered single-choice
questions, each with its four options on one line, an answer and an explanation, a picture in
every fifth stem, and every tenth question a near-copy of an earlier one (so that a dedupe drops
about a tenth of them). Laid out on A4 in 10.5 pt type (五号), ten questions fill about a page.

Usage: docx-paper.py OUT.docx QUESTIONS [SEED]
The document's XML is written directly with the standard library (zipfile), the way Word lays
it out: w:p paragraphs with w:r runs, pictures as w:drawing with a:blip, the section's
properties at the end of the body.
"""
import random
import struct
import sys
import zipfile
import zlib

NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"')
CHARS = ('的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工'
         '也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小'
         '物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相'
         '全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公'
         '无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头'
         '基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任'
         '取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共')
PICTURES = 200


def png(seed):
    """A small PNG of its own colour (8x8, one colour)."""
    r, g, b = (seed * 37) % 256, (seed * 91) % 256, (seed * 53) % 256
    raw = b''.join(b'\x00' + bytes([r, g, b]) * 8 for _ in range(8))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 8, 8, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def run(text):
    return '<w:r><w:t xml:space="preserve">' + text + '</w:t></w:r>'


def paragraph(content, ppr=''):
    return '<w:p>' + ('<w:pPr>' + ppr + '</w:pPr>' if ppr else '') + content + '</w:p>'


def picture(n):
    return ('<w:r><w:drawing><wp:inline><wp:extent cx="457200" cy="457200"/><wp:docPr id="%d" name="图%d"/>'
            '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
            '<pic:pic><pic:nvPicPr><pic:cNvPr id="%d" name="p%d.png"/><pic:cNvPicPr/></pic:nvPicPr>'
            '<pic:blipFill><a:blip r:embed="rIdImg%d"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="457200" cy="457200"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>'
            '</wp:inline></w:drawing></w:r>') % (n + 1, n + 1, n + 1, n + 1, n % PICTURES)


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    words = lambda low, high: ''.join(rng.choice(CHARS) for _ in range(rng.randint(low, high)))
    questions = []
    body = []
    per_section = 500
    for i in range(count):
        if i % per_section == 0:
            body.append(paragraph(run('%s、单项选择题（第%d部分）' % ('一二三四五六七八九十'[(i // per_section) % 10], i // per_section + 1)),
                                  '<w:jc w:val="center"/>'))
        if i % 10 == 9 and questions:
            # A near-copy of an earlier question: one character of its stem changed.
            stem, options, answer, has_picture = questions[rng.randrange(len(questions))]
            at = rng.randrange(len(stem))
            stem = stem[:at] + rng.choice(CHARS) + stem[at + 1:]
        else:
            stem = words(30, 66)
            options = [words(3, 8) for _ in range(4)]
            answer = 'ABCD'[rng.randrange(4)]
            has_picture = i % 5 == 0
        questions.append((stem, options, answer, has_picture))
        number = i % per_section + 1
        body.append(paragraph(run('%d．%s（　　）' % (number, stem)) + (picture(i) if has_picture else '')))
        body.append(paragraph(run('A．%s　　B．%s　　C．%s　　D．%s' % tuple(options))))
        body.append(paragraph(run('【答案】' + answer)))
        body.append(paragraph(run('【解析】' + words(20, 52))))
    body.append('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" '
                'w:bottom="1134" w:left="1134" w:header="567" w:footer="567" w:gutter="0"/></w:sectPr>')
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:document ' + NS +
                '><w:body>' + ''.join(body) + '</w:body></w:document>')
    rels = ''.join('<Relationship Id="rIdImg%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                   'relationships/image" Target="media/image%d.png"/>' % (n, n) for n in range(PICTURES))
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml',
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<Types xmlns="http://schemas.'
                   'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType='
                   '"application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
                   'ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" '
                   'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
                   '</Types>')
        z.writestr('_rels/.rels',
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<Relationships xmlns="http://'
                   'schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="'
                   'http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
                   'Target="word/document.xml"/></Relationships>')
        z.writestr('word/_rels/document.xml.rels',
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<Relationships xmlns="http://'
                   'schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rIdStyles" '
                   'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" '
                   'Target="styles.xml"/>' + rels + '</Relationships>')
        z.writestr('word/document.xml', document)
        z.writestr('word/styles.xml',
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:styles ' + NS + '>'
                   '<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="21"/><w:szCs w:val="21"/></w:rPr>'
                   '</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="240" '
                   'w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults></w:styles>')
        for n in range(PICTURES):
            z.writestr('word/media/image%d.png' % n, png(n), zipfile.ZIP_STORED)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Draws the program's bitmaps and icons (SVG) and writes ui.qrc. Run it after changing a picture."""
import os
here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, 'velquin')
os.makedirs(out, exist_ok=True)

def svg(name, w, h, body):
    open(os.path.join(out, name + '.svg'), 'w').write(
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">{body}</svg>\n')

# Glyphs drawn in white on a 64 x 64 rounded square of the tile's colour.
G = {
 'doc': '<path d="M20 12h18l10 10v30H20z" fill="#fff"/><path d="M38 12v10h10" fill="none" stroke="#bbb" stroke-width="2"/><path d="M25 30h18M25 36h18M25 42h12" stroke="#777" stroke-width="2.5"/>',
 'person': '<circle cx="32" cy="24" r="9" fill="#fff"/><path d="M16 50c2-10 8-14 16-14s14 4 16 14z" fill="#fff"/>',
 'people': '<circle cx="24" cy="25" r="7" fill="#fff"/><circle cx="41" cy="23" r="7" fill="#fff" opacity=".85"/><path d="M10 50c2-9 7-13 14-13s12 4 14 13z" fill="#fff"/><path d="M31 48c2-8 5-12 10-12s10 4 13 12z" fill="#fff" opacity=".85"/>',
 'truck': '<rect x="10" y="22" width="26" height="18" fill="#fff"/><path d="M36 28h10l6 7v5H36z" fill="#fff"/><circle cx="19" cy="44" r="5" fill="#fff" stroke="#555" stroke-width="2"/><circle cx="45" cy="44" r="5" fill="#fff" stroke="#555" stroke-width="2"/>',
 'box': '<path d="M32 12l18 8v22l-18 9-18-9V20z" fill="#fff"/><path d="M14 20l18 9 18-9M32 29v22" fill="none" stroke="#999" stroke-width="2"/>',
 'gear': '<circle cx="32" cy="32" r="13" fill="none" stroke="#fff" stroke-width="7" stroke-dasharray="6 4.2"/><circle cx="32" cy="32" r="9" fill="none" stroke="#fff" stroke-width="4"/>',
 'list': '<rect x="14" y="14" width="36" height="36" rx="3" fill="#fff"/><path d="M20 24h4M28 24h16M20 32h4M28 32h16M20 40h4M28 40h16" stroke="#666" stroke-width="3"/>',
 'tag': '<path d="M14 30l16-16h20v20L34 50z" fill="#fff"/><circle cx="43" cy="21" r="3" fill="#888"/><text x="30" y="38" font-family="Liberation Sans" font-weight="bold" font-size="11" fill="#666" text-anchor="middle">NCM</text>',
 'send': '<path d="M10 32l44-18-12 40-10-14z" fill="#fff"/><path d="M32 40l22-26" stroke="#999" stroke-width="2"/>',
 'check': '<circle cx="32" cy="32" r="19" fill="#fff"/><path d="M22 32l7 7 13-14" fill="none" stroke="#2a8a3a" stroke-width="5" stroke-linecap="round"/>',
 'cancel': '<circle cx="32" cy="32" r="19" fill="#fff"/><path d="M24 24l16 16M40 24L24 40" stroke="#c0392b" stroke-width="5" stroke-linecap="round"/>',
 'pen': '<path d="M16 48l4-12 22-22 8 8-22 22z" fill="#fff"/><path d="M16 48l4-12 8 8z" fill="#ccc"/>',
 'block': '<rect x="12" y="16" width="40" height="32" rx="3" fill="#fff"/><path d="M18 26h28M18 34h28M18 42h16" stroke="#aaa" stroke-width="2.5"/><circle cx="44" cy="42" r="8" fill="#c0392b"/><path d="M39 42h10" stroke="#fff" stroke-width="3"/>',
 'money': '<rect x="10" y="20" width="44" height="26" rx="3" fill="#fff"/><circle cx="32" cy="33" r="7" fill="none" stroke="#2a8a3a" stroke-width="3"/><text x="32" y="37" font-family="Liberation Sans" font-weight="bold" font-size="10" fill="#2a8a3a" text-anchor="middle">$</text>',
 'down': '<rect x="12" y="36" width="40" height="14" rx="2" fill="#fff"/><path d="M32 10v22M22 24l10 10 10-10" fill="none" stroke="#fff" stroke-width="5" stroke-linecap="round"/>',
 'undo': '<path d="M22 22h16a12 12 0 0 1 0 24H22" fill="none" stroke="#fff" stroke-width="6"/><path d="M12 22l12-10v20z" fill="#fff"/>',
 'chart': '<path d="M12 50h42" stroke="#fff" stroke-width="3"/><rect x="16" y="34" width="8" height="14" fill="#fff"/><rect x="28" y="24" width="8" height="24" fill="#fff"/><rect x="40" y="14" width="8" height="34" fill="#fff"/>',
 'stack': '<rect x="16" y="14" width="32" height="9" rx="2" fill="#fff"/><rect x="16" y="27" width="32" height="9" rx="2" fill="#fff" opacity=".9"/><rect x="16" y="40" width="32" height="9" rx="2" fill="#fff" opacity=".8"/>',
 'zip': '<path d="M18 12h28v40H18z" fill="#fff"/><path d="M32 12v26" stroke="#777" stroke-width="4" stroke-dasharray="3 3"/><rect x="28" y="38" width="8" height="8" fill="#777"/>',
 'printer': '<rect x="20" y="12" width="24" height="12" fill="#fff"/><rect x="12" y="24" width="40" height="18" rx="3" fill="#fff"/><rect x="20" y="36" width="24" height="16" fill="#fff" stroke="#777" stroke-width="2"/>',
 'globe': '<circle cx="32" cy="32" r="19" fill="none" stroke="#fff" stroke-width="4"/><ellipse cx="32" cy="32" rx="8" ry="19" fill="none" stroke="#fff" stroke-width="3"/><path d="M13 32h38M16 22h32M16 42h32" stroke="#fff" stroke-width="3"/>',
 'refresh': '<path d="M46 26a15 15 0 1 0 1 12" fill="none" stroke="#fff" stroke-width="6"/><path d="M50 14v16H34z" fill="#fff"/>',
 'book': '<path d="M12 16c8-2 14 0 20 4v32c-6-4-12-6-20-4z" fill="#fff"/><path d="M52 16c-8-2-14 0-20 4v32c6-4 12-6 20-4z" fill="#fff" opacity=".85"/>',
 'play': '<rect x="10" y="16" width="44" height="32" rx="5" fill="#fff"/><path d="M28 24l12 8-12 8z" fill="#c0392b"/>',
 'mail': '<rect x="10" y="18" width="44" height="28" rx="2" fill="#fff"/><path d="M10 18l22 16 22-16" fill="none" stroke="#888" stroke-width="2.5"/>',
 'help': '<circle cx="32" cy="32" r="19" fill="#fff"/><text x="32" y="41" font-family="Liberation Sans" font-weight="bold" font-size="26" fill="#2060a0" text-anchor="middle">?</text>',
 'tools': '<path d="M18 46l18-18" stroke="#fff" stroke-width="7" stroke-linecap="round"/><circle cx="42" cy="22" r="9" fill="none" stroke="#fff" stroke-width="5"/>',
 'folder': '<path d="M10 20h16l4 5h24v25H10z" fill="#fff"/>',
 'key': '<circle cx="22" cy="32" r="9" fill="none" stroke="#fff" stroke-width="5"/><path d="M31 32h22M46 32v8M52 32v6" stroke="#fff" stroke-width="5"/>',
 'building': '<rect x="16" y="14" width="22" height="38" fill="#fff"/><rect x="38" y="26" width="12" height="26" fill="#fff" opacity=".85"/><path d="M21 20h4M29 20h4M21 28h4M29 28h4M21 36h4M29 36h4" stroke="#777" stroke-width="3"/>',
 'map': '<path d="M12 18l13-5 14 5 13-5v33l-13 5-14-5-13 5z" fill="#fff"/><path d="M25 13v33M39 18v33" stroke="#aaa" stroke-width="2"/>',
 'city': '<rect x="10" y="30" width="12" height="20" fill="#fff"/><rect x="24" y="16" width="14" height="34" fill="#fff"/><rect x="40" y="24" width="14" height="26" fill="#fff" opacity=".85"/>',
 'sync': '<path d="M16 28a16 16 0 0 1 30-6" fill="none" stroke="#fff" stroke-width="5"/><path d="M48 36a16 16 0 0 1-30 6" fill="none" stroke="#fff" stroke-width="5"/><path d="M50 12v14H36zM14 52V38h14z" fill="#fff"/>',
 'code': '<path d="M24 20L12 32l12 12M40 20l12 12-12 12" fill="none" stroke="#fff" stroke-width="5" stroke-linecap="round"/>',
 'web': '<rect x="10" y="14" width="44" height="32" rx="3" fill="#fff"/><path d="M10 22h44" stroke="#888" stroke-width="2"/><path d="M22 52h20M32 46v6" stroke="#fff" stroke-width="4"/><path d="M22 36l6-6 5 5 9-9" fill="none" stroke="#2a8a3a" stroke-width="3"/>',
 'lot': '<rect x="12" y="22" width="30" height="24" rx="2" fill="#fff" opacity=".7"/><rect x="20" y="14" width="30" height="24" rx="2" fill="#fff"/><path d="M26 22h18M26 28h18M26 34h10" stroke="#888" stroke-width="2"/>',
}
tiles = {
 'i001': ('check', '#2e8b57'), 'i002': ('folder', '#1f6fb2'), 'i003': ('undo', '#b3541e'), 'i004': ('list', '#6a4fa3'),
 'i005': ('building', '#1f6fb2'), 'i006': ('tag', '#8a6d1f'), 'i007': ('people', '#2a7f9e'), 'i008': ('zip', '#6b6b6b'),
 'i009': ('tools', '#5a6b7c'), 'i010': ('gear', '#4a6fa5'), 'i011': ('web', '#2a7f9e'), 'i012': ('refresh', '#2e8b57'),
 'i013': ('send', '#1f6fb2'), 'i014': ('globe', '#2a7f9e'), 'i015': ('mail', '#c17d11'), 'i016': ('money', '#2e8b57'),
 'i018': ('printer', '#5a6b7c'), 'i019': ('gear', '#2e8b57'), 'i020': ('box', '#b3541e'), 'i022': ('money', '#1f6fb2'),
 'i024': ('list', '#2e8b57'), 'i026': ('lot', '#6a4fa3'), 'i027': ('chart', '#b3541e'), 'i028': ('key', '#8a6d1f'),
 'i029': ('truck', '#5a6b7c'), 'i030': ('code', '#333f4f'), 'i031': ('map', '#2a7f9e'), 'i032': ('doc', '#6a4fa3'),
 'i033': ('stack', '#5a6b7c'), 'i034': ('sync', '#1f6fb2'), 'i036': ('city', '#2e8b57'), 'i037': ('play', '#b3541e'),
 'i038': ('book', '#1f6fb2'), 'i039': ('cancel', '#b03a2e'), 'i040': ('help', '#2a7f9e'), 'i041': ('block', '#8a6d1f'),
 'i042': ('doc', '#1f6fb2'), 'i043': ('down', '#2e8b57'), 'i044': ('pen', '#c17d11'), 'i045': ('doc', '#2e8b57'),
}
for name, (glyph, colour) in tiles.items():
    svg(name, 64, 64, f'<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{colour}" stop-opacity=".85"/><stop offset="1" stop-color="{colour}"/></linearGradient></defs>'
        f'<rect x="2" y="2" width="60" height="60" rx="10" fill="url(#g)"/>{G[glyph]}')

svg('alert', 48, 48, '<path d="M24 4L46 42H2z" fill="#f5c400" stroke="#a07800" stroke-width="2" stroke-linejoin="round"/>'
    '<rect x="21.5" y="16" width="5" height="15" rx="2" fill="#222"/><circle cx="24" cy="36" r="3" fill="#222"/>')
svg('ok16', 16, 16, '<path d="M2 8l4 4 8-9" fill="none" stroke="#1e8a2e" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>')
svg('close16', 16, 16, '<path d="M3 3l10 10M13 3L3 13" stroke="#c0392b" stroke-width="2.6" stroke-linecap="round"/>')
svg('exit16', 16, 16, '<rect x="2" y="2" width="8" height="12" fill="none" stroke="#555" stroke-width="1.6"/><path d="M7 8h8M12 5l3 3-3 3" fill="none" stroke="#c0392b" stroke-width="2"/>')
# the buttons of the register lists and the search button
svg('add16', 16, 16, '<circle cx="8" cy="8" r="6.5" fill="#1e8a2e"/><path d="M8 4.5v7M4.5 8h7" stroke="#fff" stroke-width="2" stroke-linecap="round"/>')
svg('edit16', 16, 16, '<path d="M2.5 13.5l1-3.5 7.5-7.5 2.5 2.5-7.5 7.5z" fill="#e0a020" stroke="#7a5a10" stroke-width="1"/><path d="M2.5 13.5l1-3.5 2.5 2.5z" fill="#555"/>')
svg('doc16', 16, 16, '<path d="M3 1.5h6l3 3v7H3z" fill="#fff" stroke="#555" stroke-width="1"/><path d="M6 4.5h6l3 3v7H6z" fill="#fff" stroke="#1f6fb2" stroke-width="1"/><path d="M8 10h5M8 12h5" stroke="#1f6fb2" stroke-width="1"/>')
svg('del16', 16, 16, '<path d="M4 5h8l-1 9H5z" fill="#c0392b"/><path d="M2.5 3.5h11M6 2h4" stroke="#7a1d14" stroke-width="1.6" stroke-linecap="round"/><path d="M6.5 7v5M9.5 7v5" stroke="#fff" stroke-width="1"/>')
svg('sele16', 16, 16, '<rect x="1.5" y="1.5" width="13" height="13" rx="2" fill="#1f6fb2"/><path d="M4.5 8l2.5 2.5 4.5-5" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>')
svg('search16', 16, 16, '<circle cx="6.5" cy="6.5" r="4.2" fill="#eaf2fb" stroke="#1f4f82" stroke-width="1.8"/><path d="M9.8 9.8l4.2 4.2" stroke="#1f4f82" stroke-width="2.4" stroke-linecap="round"/>')
# the buttons of the forms, the sending and the receivables screens
svg('calc16', 16, 16, '<rect x="2.5" y="1.5" width="11" height="13" rx="1.5" fill="#eee" stroke="#555"/><rect x="4.5" y="3.5" width="7" height="3" fill="#9fc79f"/><path d="M5 9h1.5M7.5 9H9M10 9h1M5 12h1.5M7.5 12H9M10 12h1" stroke="#333" stroke-width="1.4"/>')
svg('copy16', 16, 16, '<rect x="2" y="2" width="8" height="9" fill="#fff" stroke="#555"/><rect x="6" y="5" width="8" height="9" fill="#fff" stroke="#1f6fb2"/>')
svg('down16', 16, 16, '<path d="M8 2v9M4 7.5l4 4 4-4" fill="none" stroke="#1e8a2e" stroke-width="2.2" stroke-linecap="round"/><path d="M2.5 14h11" stroke="#555" stroke-width="1.6"/>')
svg('info16', 16, 16, '<circle cx="8" cy="8" r="6.5" fill="#1f6fb2"/><circle cx="8" cy="4.8" r="1.1" fill="#fff"/><path d="M8 7.2v5" stroke="#fff" stroke-width="2"/>')
svg('mail16', 16, 16, '<rect x="1.5" y="3.5" width="13" height="9" fill="#fff" stroke="#1f4f82"/><path d="M1.5 3.5l6.5 5 6.5-5" fill="none" stroke="#1f4f82" stroke-width="1.2"/>')
svg('memo16', 16, 16, '<path d="M3 1.5h10v13H3z" fill="#fffbe0" stroke="#7a5a10"/><path d="M5 5h6M5 8h6M5 11h4" stroke="#7a5a10" stroke-width="1.2"/>')
svg('okhappy16', 16, 16, '<circle cx="8" cy="8" r="6.5" fill="#f2c200" stroke="#7a5a10"/><circle cx="5.8" cy="6.3" r="0.9" fill="#333"/><circle cx="10.2" cy="6.3" r="0.9" fill="#333"/><path d="M5 9.5q3 3 6 0" fill="none" stroke="#333" stroke-width="1.2"/>')
svg('open16', 16, 16, '<path d="M1.5 4.5h5l1.5 1.5h6.5v7.5h-13z" fill="#e0b040" stroke="#7a5a10"/><path d="M1.5 13.5l2-6h12l-2 6z" fill="#f2d070" stroke="#7a5a10"/>')
svg('print16', 16, 16, '<rect x="4.5" y="1.5" width="7" height="4" fill="#fff" stroke="#555"/><rect x="1.5" y="5.5" width="13" height="6" rx="1" fill="#777"/><rect x="4.5" y="9.5" width="7" height="5" fill="#fff" stroke="#555"/>')
svg('recovery16', 16, 16, '<path d="M13 8a5 5 0 1 1-1.5-3.6" fill="none" stroke="#1e8a2e" stroke-width="2"/><path d="M12.5 1.5v4h-4" fill="none" stroke="#1e8a2e" stroke-width="2" stroke-linecap="round"/>')
svg('send16', 16, 16, '<path d="M1.5 8l13-6-4 12-3-4z" fill="#1f6fb2"/><path d="M7.5 10l7-8" stroke="#fff" stroke-width="1"/>')
svg('calendar', 16, 16, '<rect x="1.5" y="2.5" width="13" height="12" rx="1" fill="#fff" stroke="#2060a0"/><rect x="1.5" y="2.5" width="13" height="3.5" fill="#2060a0"/>'
    '<path d="M4 8h2M7 8h2M10 8h2M4 11h2M7 11h2M10 11h2" stroke="#555" stroke-width="1.4"/>')
svg('calend_left', 16, 16, '<path d="M11 3L5 8l6 5z" fill="#2060a0"/>')
svg('calend_right', 16, 16, '<path d="M5 3l6 5-6 5z" fill="#2060a0"/>')
svg('thot', 32, 32, '<rect x="1" y="1" width="30" height="30" rx="6" fill="#1f6f4a"/><path d="M8 9l8 15 8-15" fill="none" stroke="#fff" stroke-width="3.5" stroke-linejoin="round"/>')
svg('apresent', 850, 233,
    '<defs><linearGradient id="b" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#1f6f4a"/><stop offset="1" stop-color="#0f3d57"/></linearGradient></defs>'
    '<rect width="850" height="233" rx="14" fill="url(#b)"/>'
    '<path d="M0 180C200 140 420 230 850 150V233H0z" fill="#ffffff" opacity=".08"/>'
    '<path d="M0 205C260 170 520 240 850 190V233H0z" fill="#ffffff" opacity=".07"/>'
    '<g transform="translate(60 50)"><rect width="120" height="140" rx="8" fill="#fff" opacity=".95"/>'
    '<path d="M18 30h84M18 48h84M18 66h60M18 96h40" stroke="#1f6f4a" stroke-width="6" stroke-linecap="round"/>'
    '<circle cx="92" cy="108" r="20" fill="#f5c400"/><path d="M82 108l7 7 13-14" fill="none" stroke="#1f3d2a" stroke-width="5" stroke-linecap="round"/></g>'
    '<text x="230" y="112" font-family="Liberation Sans" font-weight="bold" font-size="64" fill="#fff">Velquin</text>'
    '<text x="234" y="152" font-family="Liberation Sans" font-size="24" fill="#d9efe3">Emissão de Nota Fiscal Eletrônica - NF-e 4.00</text>'
    '<text x="234" y="184" font-family="Liberation Sans" font-size="18" fill="#b7d8c8">Cadastros, faturamento e contas a receber</text>')

# Tree view: closed and open folder (16 x 16); the tree window's tool bar (32 x 32, the hot image brighter).
svg('folder3', 16, 16, '<path d="M1.5 3.5h5l1.5 2h6.5v8h-13z" fill="#e8b339" stroke="#a07414"/>')
svg('folder', 16, 16, '<path d="M1.5 3.5h5l1.5 2h5v2" fill="#e8b339" stroke="#a07414"/><path d="M1.5 13.5l2-6h11.5l-2 6z" fill="#f6d06a" stroke="#a07414"/>')
for hot, tone in (('', '#1f6fb2'), ('1', '#3d97e0')):
    svg('expandir' + hot, 32, 32, f'<rect x="2" y="2" width="28" height="28" rx="5" fill="{tone}"/><path d="M9 16h14M16 9v14" stroke="#fff" stroke-width="3.5" stroke-linecap="round"/>')
    svg('recolher' + hot, 32, 32, f'<rect x="2" y="2" width="28" height="28" rx="5" fill="{tone}"/><path d="M9 16h14" stroke="#fff" stroke-width="3.5" stroke-linecap="round"/>')
for hot, tone in (('', '#b03a2e'), ('1', '#d9534f')):
    svg('sair' + hot, 32, 32, f'<rect x="2" y="2" width="28" height="28" rx="5" fill="{tone}"/><path d="M11 11l10 10M21 11L11 21" stroke="#fff" stroke-width="3.5" stroke-linecap="round"/>')

# The report windows' button bars (32 x 32; the menus show them smaller): page moves, zoom, the two
# kinds of printing, page set-up, exports, mail and chart.
def bar(name, tone, body):
    svg(name, 32, 32, f'<rect x="2" y="2" width="28" height="28" rx="5" fill="{tone}"/>{body}')
bar('top', '#1f6fb2', '<path d="M9 9v14" stroke="#fff" stroke-width="3" stroke-linecap="round"/><path d="M23 9l-10 7 10 7z" fill="#fff"/>')
bar('bot', '#1f6fb2', '<path d="M23 9v14" stroke="#fff" stroke-width="3" stroke-linecap="round"/><path d="M9 9l10 7-10 7z" fill="#fff"/>')
bar('prev', '#1f6fb2', '<path d="M21 8l-11 8 11 8z" fill="#fff"/>')
bar('next', '#1f6fb2', '<path d="M11 8l11 8-11 8z" fill="#fff"/>')
bar('zoom', '#2a7f9e', '<circle cx="14" cy="14" r="6.5" fill="#eaf2fb" stroke="#fff" stroke-width="2.5"/><path d="M19 19l6 6" stroke="#fff" stroke-width="3.5" stroke-linecap="round"/><path d="M11 14h6M14 11v6" stroke="#2a7f9e" stroke-width="2"/>')
bar('printwin', '#5a6b7c', '<rect x="10" y="6" width="12" height="7" fill="#fff"/><rect x="6" y="12" width="20" height="10" rx="2" fill="#fff"/><rect x="10" y="18" width="12" height="8" fill="#fff" stroke="#5a6b7c" stroke-width="1.5"/><circle cx="23" cy="15" r="1.2" fill="#2e8b57"/>')
bar('printdos', '#6b5a3c', '<rect x="6" y="11" width="20" height="11" rx="2" fill="#fff"/><path d="M9 7h14v4H9zM9 22h14v4H9z" fill="#fff"/><path d="M10 9h1M13 9h1M16 9h1M19 9h1M10 24h1M13 24h1M16 24h1M19 24h1" stroke="#6b5a3c" stroke-width="1.4"/><path d="M9 16h10" stroke="#6b5a3c" stroke-width="1.5" stroke-dasharray="1.5 1.5"/>')
bar('config', '#5a6b7c', '<path d="M8 6h11l5 5v15H8z" fill="#fff"/><circle cx="19" cy="20" r="4.2" fill="none" stroke="#5a6b7c" stroke-width="2.6" stroke-dasharray="2.2 1.4"/><path d="M11 11h6M11 15h5" stroke="#888" stroke-width="1.5"/>')
bar('savetxt', '#1f6fb2', '<path d="M7 7h15l3 3v15H7z" fill="#fff"/><rect x="11" y="7" width="9" height="6" fill="#1f6fb2"/><text x="16" y="23" font-family="Liberation Sans" font-weight="bold" font-size="7" fill="#1f6fb2" text-anchor="middle">TXT</text>')
bar('excel', '#2e8b57', '<rect x="7" y="7" width="18" height="18" fill="#fff"/><path d="M7 13h18M7 19h18M13 7v18M19 7v18" stroke="#2e8b57" stroke-width="1.3"/><path d="M7 7h18v6H7z" fill="#bfe3cc"/>')
bar('email', '#c17d11', '<rect x="6" y="9" width="20" height="14" rx="1.5" fill="#fff"/><path d="M6 9.5l10 7.5 10-7.5" fill="none" stroke="#c17d11" stroke-width="1.8"/>')
bar('pdf', '#b03a2e', '<path d="M8 6h11l5 5v15H8z" fill="#fff"/><path d="M19 6v5h5" fill="none" stroke="#bbb" stroke-width="1.2"/><text x="16" y="22" font-family="Liberation Sans" font-weight="bold" font-size="7.5" fill="#b03a2e" text-anchor="middle">PDF</text>')
bar('html', '#2a7f9e', '<rect x="6" y="8" width="20" height="16" rx="1.5" fill="#fff"/><path d="M6 12h20" stroke="#2a7f9e" stroke-width="1.5"/><path d="M13 15l-3 3 3 3M19 15l3 3-3 3" fill="none" stroke="#2a7f9e" stroke-width="1.8" stroke-linecap="round"/>')
bar('graf', '#b3541e', '<path d="M7 25h19" stroke="#fff" stroke-width="2"/><rect x="9" y="17" width="4" height="7" fill="#fff"/><rect x="15" y="12" width="4" height="12" fill="#fff"/><rect x="21" y="8" width="4" height="16" fill="#fff"/>')

names = sorted(f for f in os.listdir(out) if f.endswith('.svg') or f.endswith('.png'))
with open(os.path.join(here, 'ui.qrc'), 'w') as q:
    q.write('<RCC>\n  <qresource prefix="/">\n')
    for n in names:
        q.write(f'    <file>velquin/{n}</file>\n')
    q.write('  </qresource>\n</RCC>\n')

#!/usr/bin/env python3
"""Turns a tmux pane captured with its colours (capture-pane -p -e -N) into an HTML page
that draws the same character cells, ready for a headless browser's screenshot.

    pane_to_html.py CAPTURE HTML COLUMNS LINES   # prints the page size as WIDTH,HEIGHT

tmux writes an SGR sequence only where the colours change, so the pen carries over from
one line to the next; the whole capture is read as one stream for that reason.
"""
import html
import math
import re
import sys

FONT_SIZE = 16          # CSS pixels
LINE_HEIGHT = 19        # the font's ascent plus descent, so box-drawing lines join up
ADVANCE = 1233 / 2048   # DejaVu Sans Mono's advance width per em
PADDING = 12

# The VGA text-mode palette, the colours newt's blue root and light-grey windows are made of.
BASIC = ["#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa"]
BRIGHT = ["#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"]
DEFAULT_FOREGROUND = "#aaaaaa"
DEFAULT_BACKGROUND = "#000000"

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;:?]*[@-~]|[()][0-9A-Za-z]|.)")


def palette(index):
    """Colour of an index of the 256-colour table."""
    if index < 8:
        return BASIC[index]
    if index < 16:
        return BRIGHT[index - 8]
    if index < 232:
        index -= 16
        steps = [0, 95, 135, 175, 215, 255]
        red, green, blue = steps[index // 36], steps[index // 6 % 6], steps[index % 6]
        return "#%02x%02x%02x" % (red, green, blue)
    level = 8 + 10 * (index - 232)
    return "#%02x%02x%02x" % (level, level, level)


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.foreground = None  # palette index, "#rrggbb", or None for the default
        self.background = None
        self.bold = False
        self.reverse = False
        self.underline = False

    def apply(self, parameters):
        codes = [int(p) if p else 0 for p in re.split("[;:]", parameters)] if parameters else [0]
        i = 0
        while i < len(codes):
            code = codes[i]
            if code == 0:
                self.reset()
            elif code == 1:
                self.bold = True
            elif code == 22:
                self.bold = False
            elif code == 4:
                self.underline = True
            elif code == 24:
                self.underline = False
            elif code == 7:
                self.reverse = True
            elif code == 27:
                self.reverse = False
            elif 30 <= code <= 37:
                self.foreground = code - 30
            elif 90 <= code <= 97:
                self.foreground = code - 90 + 8
            elif code == 39:
                self.foreground = None
            elif 40 <= code <= 47:
                self.background = code - 40
            elif 100 <= code <= 107:
                self.background = code - 100 + 8
            elif code == 49:
                self.background = None
            elif code in (38, 48) and i + 1 < len(codes):
                colour = None
                if codes[i + 1] == 5 and i + 2 < len(codes):
                    colour = codes[i + 2] % 256
                    i += 2
                elif codes[i + 1] == 2 and i + 4 < len(codes):
                    colour = "#%02x%02x%02x" % tuple(min(c, 255) for c in codes[i + 2:i + 5])
                    i += 4
                if code == 38:
                    self.foreground = colour
                else:
                    self.background = colour
            i += 1

    def style(self):
        """The cell's CSS: bold brightens the eight basic colours, as on a text console."""
        foreground = self.foreground
        if self.bold and isinstance(foreground, int) and foreground < 8:
            foreground += 8
        fg = palette(foreground) if isinstance(foreground, int) else foreground or DEFAULT_FOREGROUND
        bg = palette(self.background) if isinstance(self.background, int) else self.background or DEFAULT_BACKGROUND
        if self.reverse:
            fg, bg = bg, fg
        css = "color:%s;background:%s" % (fg, bg)
        if self.bold:
            css += ";font-weight:bold"
        if self.underline:
            css += ";text-decoration:underline"
        return css


def cells_of(capture, columns, lines):
    """The pane as lines of (character, css) cells, each line exactly columns wide."""
    pen = Pen()
    screen = []
    for raw in capture.split("\n")[:lines]:
        row = []
        position = 0
        while position < len(raw):
            if raw[position] == "\x1b":
                match = SGR.match(raw, position)
                if match:
                    pen.apply(match.group(1))
                    position = match.end()
                    continue
                match = OTHER_ESCAPE.match(raw, position)
                position = match.end() if match else position + 1
                continue
            if raw[position] >= " ":
                row.append((raw[position], pen.style()))
            position += 1
        blank = (" ", pen.style())
        screen.append((row + [blank] * columns)[:columns])
    while len(screen) < lines:
        screen.append([(" ", Pen().style())] * columns)
    return screen


def page(screen):
    body = []
    for row in screen:
        spans = []
        start = 0
        while start < len(row):
            end = start
            while end < len(row) and row[end][1] == row[start][1]:
                end += 1
            text = html.escape("".join(cell[0] for cell in row[start:end]))
            spans.append('<span style="%s">%s</span>' % (row[start][1], text))
            start = end
        body.append('<div class="line">%s</div>' % "".join(spans))
    return """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; background: #1c1c1c; }
.screen { display: inline-block; padding: %dpx; }
.line { font-family: "DejaVu Sans Mono", monospace; font-size: %dpx; line-height: %dpx;
        height: %dpx; white-space: pre; }
</style></head><body><div class="screen">
%s
</div></body></html>
""" % (PADDING, FONT_SIZE, LINE_HEIGHT, LINE_HEIGHT, "\n".join(body))


def main():
    if len(sys.argv) != 5:
        sys.stderr.write("usage: pane_to_html.py CAPTURE HTML COLUMNS LINES\n")
        return 2
    capture_file, html_file, columns, lines = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with open(capture_file, encoding="utf-8", errors="replace") as source:
        capture = source.read()
    with open(html_file, "w", encoding="utf-8") as out:
        out.write(page(cells_of(capture, columns, lines)))
    width = 2 * PADDING + math.ceil(columns * FONT_SIZE * ADVANCE)
    height = 2 * PADDING + lines * LINE_HEIGHT
    print("%d,%d" % (width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main())

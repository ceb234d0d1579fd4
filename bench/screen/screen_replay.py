#!/usr/bin/python3
"""What a terminal shows for a recorded stream of console output, for the slow-line
benchmark: the stream is played into a terminal emulator (pyte) of 80x24, so the floors
come from the screens a terminal ends up with, not from the console's own bookkeeping.

    screen_replay.py STREAM QUERY...

Queries, answered one line each, in order (offsets are byte offsets into STREAM):
  complete:FROM:UNTIL  the first offset at or after FROM where the screen is the one the
                       stream leaves at UNTIL (colours included), or -1
  changes:A:B          the least a terminal needs to be sent to turn the screen at A into
                       the screen at B: "BYTES CELLS RUNS"
  text:AT              the screen at AT as text (for a look at what was measured)
"""
import sys

import pyte

COLUMNS, LINES = 80, 24
# The granularity of complete: 4 bytes, what a 9600-baud line carries in about 4 ms.
STEP = 4

SGR_FOREGROUND = {name: 30 + index for index, name in enumerate(
    ("black", "red", "green", "brown", "blue", "magenta", "cyan", "white"))}
SGR_BACKGROUND = {name: code + 10 for name, code in SGR_FOREGROUND.items()}


def new_terminal():
    screen = pyte.Screen(COLUMNS, LINES)
    return screen, pyte.ByteStream(screen)


def cell_key(cell):
    return (cell.data, cell.fg, cell.bg, cell.bold, cell.reverse, cell.underscore)


def row_keys(screen, row):
    line = screen.buffer[row]
    return tuple(cell_key(line[column]) for column in range(COLUMNS))


def screen_at(stream, offset):
    screen, feeder = new_terminal()
    feeder.feed(stream[:offset])
    return screen


def first_complete(stream, start, until):
    target = [row_keys(screen_at(stream, until), row) for row in range(LINES)]
    screen, feeder = new_terminal()
    feeder.feed(stream[:start])
    rows = [row_keys(screen, row) for row in range(LINES)]
    wrong = {row for row in range(LINES) if rows[row] != target[row]}
    offset = start
    while True:
        if not wrong:
            return offset
        if offset >= len(stream):
            return -1
        screen.dirty.clear()
        feeder.feed(stream[offset:offset + STEP])
        offset = min(offset + STEP, len(stream))
        for row in screen.dirty:
            if row < LINES:
                rows[row] = row_keys(screen, row)
                wrong.discard(row)
                if rows[row] != target[row]:
                    wrong.add(row)


def cursor_move_bytes(row, column):
    return len("\x1b[%d;%dH" % (row + 1, column + 1))


def attribute_bytes(current, wanted):
    """The SGR sequence that sets wanted's colours and renditions after current's."""
    if current == wanted:
        return 0
    params = []
    turned_off = any(current[i] and not wanted[i] for i in (2, 3, 4))
    if turned_off:
        params.append("0")
    if wanted[0] != current[0] or (turned_off and wanted[0] != "default"):
        params.append(str(SGR_FOREGROUND.get(wanted[0], 39)))
    if wanted[1] != current[1] or (turned_off and wanted[1] != "default"):
        params.append(str(SGR_BACKGROUND.get(wanted[1], 49)))
    for index, code in ((2, "1"), (3, "7"), (4, "4")):
        if wanted[index] and (turned_off or not current[index]):
            params.append(code)
    return len("\x1b[%sm" % ";".join(params))


def is_graphic(text):
    return bool(text) and ord(text[0]) > 127


def runs_to_send(old, new, row):
    """The runs of one row to send, as (first, last) columns: the changed cells, with a
    gap of unchanged cells between two of them sent again when that is shorter than a
    cursor move past it."""
    changed = [column for column in range(COLUMNS)
               if cell_key(old.buffer[row][column]) != cell_key(new.buffer[row][column])]
    runs = []
    for column in changed:
        if runs and column - runs[-1][1] - 1 < cursor_move_bytes(row, column):
            runs[-1][1] = column
        else:
            runs.append([column, column])
    return runs


def least_update(stream, before, after):
    """Bytes of the changed cells, a cursor move to each run of them, an attribute change
    where a cell's colours differ from the last written, and the shifts into and out of
    the graphic set around line-drawing characters (one byte each in it)."""
    old = screen_at(stream, before)
    new = screen_at(stream, after)
    cursor = old.cursor
    attributes = (cursor.attrs.fg, cursor.attrs.bg, cursor.attrs.bold, cursor.attrs.reverse,
                  cursor.attrs.underscore)
    position = (cursor.y, cursor.x)
    total = cells = moves = 0
    for row in range(LINES):
        for first, last in runs_to_send(old, new, row):
            if position != (row, first):
                total += cursor_move_bytes(row, first)
                moves += 1
            graphic = False
            for column in range(first, last + 1):
                cell = new.buffer[row][column]
                wanted = cell_key(cell)[1:]
                total += attribute_bytes(attributes, wanted)
                attributes = wanted
                if is_graphic(cell.data) != graphic:
                    graphic = not graphic
                    total += 1
                total += 1 if graphic else max(len(cell.data.encode()), 1)
                cells += 1
            total += 1 if graphic else 0
            position = (row, last + 1)
    return total, cells, moves


def screen_text(stream, offset):
    screen = screen_at(stream, offset)
    return "\n".join(screen.display)


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as recording:
        stream = recording.read()
    for query in sys.argv[2:]:
        kind, *numbers = query.split(":")
        offsets = [int(number) for number in numbers]
        if kind == "complete":
            print(first_complete(stream, offsets[0], offsets[1]))
        elif kind == "changes":
            print("%d %d %d" % least_update(stream, offsets[0], offsets[1]))
        elif kind == "text":
            print(screen_text(stream, offsets[0]))
        else:
            print("unknown query " + query, file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())

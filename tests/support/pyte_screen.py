#!/usr/bin/python3
"""Renders a caller's bytes (UTF-8) on a COLUMNS x ROWS terminal with pyte.

Prints the screen's rows, then one line "backgrounds: " with the
background colours of all cells, sorted and without repeats. Every cell
starts as a blank in the terminal's default colours, as a real terminal's
cells do, so that an erase paints each of them.

usage: pyte_screen.py COLUMNS ROWS < BYTES
"""
import sys

import pyte


def main():
    columns, rows = int(sys.argv[1]), int(sys.argv[2])
    screen = pyte.Screen(columns, rows)
    for y in range(rows):
        for x in range(columns):
            screen.buffer[y][x] = screen.default_char
    stream = pyte.ByteStream(screen)
    stream.feed(sys.stdin.buffer.read())
    for line in screen.display:
        print(line.rstrip())
    backgrounds = {screen.buffer[y][x].bg for y in range(rows) for x in range(columns)}
    print("backgrounds: " + ",".join(sorted(backgrounds)))


if __name__ == "__main__":
    main()

// How fast the console's line carries bytes, as the terminal's settings say: a serial
// line (a BMC's serial-over-LAN, a console server's port) is set to its baud rate, and at
// 9600 a screenful of text takes seconds to go out. The screen paces what it can choose
// to send (its healing repaint) by this figure.
#pragma once

// Bytes a second the line on fd carries: its output speed in bits over the ten bits of
// each byte (start, eight data bits, stop). 0 when the figure means nothing: not a
// terminal, a hung-up line (speed 0), or a pseudo-terminal still at its default speed
// (a local terminal program, which takes bytes as fast as they come; a speed set on a
// pseudo-terminal on purpose, as a relay to a slow line does, counts).
int line_bytes_per_second(int fd);

// The baud rate a termios speed code stands for; 0 for B0 and codes it does not know.
int baud_of_speed_code(unsigned speed_code);

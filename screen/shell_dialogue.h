// F12: the question before the root maintenance shell, the shell itself on the console's
// terminal, and the message when it could not be started. The question and the message
// are windows of the console's own, so that they answer events as every window does.
#pragma once

#include "screen_session.h"

// Asks, and on "Open" lends the terminal to the shell until it ends and takes it back.
// closed after every answer and after the shell (the screen under it is to be shown
// whole again); stop when a stop came (after the shell: without taking the screen
// back); relayout when the terminal took another size while a window was open.
window_end run_shell_dialogue(screen_session &session);

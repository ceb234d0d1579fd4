// A screen-library program the size of one of the console's windows, for the leak
// check: a form with a watched descriptor and a text box that the operator scrolls, run
// until F10. With "destroy" it tears the form down as every window must; with "leak" it
// forgets to, as a window with a missing owner would.
//   leaked_form destroy|leak
#include <cstring>
#include <newt.h>
#include <unistd.h>

namespace {

// Twenty lines, each of one letter: no two have a character in common, so a line that
// replaces another on the screen is written out whole, and a reader sees which it is.
constexpr char page_text[] =
    "aaaaaaaaaa\nbbbbbbbbbb\ncccccccccc\ndddddddddd\neeeeeeeeee\nffffffffff\ngggggggggg\nhhhhhhhhhh\niiiiiiiiii\njjjjjjjjjj\n"
    "kkkkkkkkkk\nllllllllll\nmmmmmmmmmm\nnnnnnnnnnn\noooooooooo\npppppppppp\nqqqqqqqqqq\nrrrrrrrrrr\nssssssssss\ntttttttttt\n";

// Runs the form until F10, or for at most ten seconds of quiet when no key comes.
void run_until_f10(newtComponent form)
{
    newtFormSetTimer(form, 100);
    for (int tick = 0; tick < 100; ++tick) {
        newtExitStruct done = {};
        newtFormRun(form, &done);
        if (done.reason == newtExitStruct::NEWT_EXIT_HOTKEY && done.u.key == NEWT_KEY_F10)
            return;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || (strcmp(argv[1], "destroy") != 0 && strcmp(argv[1], "leak") != 0))
        return 2;
    int never_written[2];
    if (pipe(never_written) != 0 || newtInit() != 0)
        return 1;
    newtCls();
    newtComponent form = newtForm(nullptr, nullptr, 0);
    newtComponent page = newtTextbox(1, 1, 40, 5, NEWT_FLAG_SCROLL);
    newtTextboxSetText(page, page_text);
    newtFormAddComponent(form, page);
    newtFormAddHotKey(form, NEWT_KEY_F10);
    newtFormWatchFd(form, never_written[0], NEWT_FD_READ);
    run_until_f10(form);
    if (strcmp(argv[1], "destroy") == 0)
        newtFormDestroy(form);
    newtFinished();
    return 0;
}

/* The least work of a first frame with the screen library, as a reference for the
 * status screen's start: start the library, clear the screen, draw one centred window of
 * the status window's size (72x17) with its title, refresh, and wait for a key. */
#include <newt.h>

int main(void)
{
    if (newtInit() != 0)
        return 1;
    newtCls();
    newtCenteredWindow(72, 17, "Ondrela status");
    newtRefresh();
    newtWaitForKey();
    newtPopWindow();
    newtFinished();
    return 0;
}

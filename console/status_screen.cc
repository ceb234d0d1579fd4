#include "status_screen.h"

// The full screen is not built yet: report failure so that the console runs line mode.
int run_status_screen()
{
    return -1;
}

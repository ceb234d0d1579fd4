#include "line_speed.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

namespace {

struct speed_entry {
    speed_t code;
    int baud;
};

constexpr speed_entry speed_table[] = {
    {B50, 50},         {B75, 75},         {B110, 110},         {B134, 134},         {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},         {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
    {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
};

constexpr int bits_per_byte = 10;
// Unix98 pseudo-terminal slaves: majors 136 to 143.
constexpr unsigned first_pty_major = 136;
constexpr unsigned last_pty_major = 143;

bool is_pseudo_terminal(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    unsigned major_number = major(status.st_rdev);
    return major_number >= first_pty_major && major_number <= last_pty_major;
}

}  // namespace

int baud_of_speed_code(unsigned speed_code)
{
    for (const speed_entry &entry : speed_table)
        if (entry.code == speed_code)
            return entry.baud;
    return 0;
}

int line_bytes_per_second(int fd)
{
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return 0;
    speed_t code = cfgetospeed(&settings);
    // The kernel makes every pseudo-terminal at 38400 and never paces it.
    if (code == B38400 && is_pseudo_terminal(fd))
        return 0;
    return baud_of_speed_code(code) / bits_per_byte;
}

#include "file_text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

std::string read_file(const std::string &path)
{
    // Plain reads, not a stream: the streams throw on a read error, which /proc gives
    // for a process that ends while its files are read.
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[65536];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) != 0) {
        if (count < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return text;
}

void write_file(const std::string &path, const std::string &text)
{
    std::string staging = path + ".staging";
    {
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(staging.c_str(), path.c_str());
}

#include "file_text.h"

#include <cstdio>
#include <fstream>
#include <iterator>

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

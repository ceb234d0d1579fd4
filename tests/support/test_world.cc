/*
 * Gives a test a temporary directory tree and points the input variables of status_input_table
 * into it through the environment. The constructor makes the directory before it sets the
 * variables, and the destructor unsets them and deletes the tree. The environment is shared by the
 * whole process, so the variables follow the world created last, and destroying any world clears
 * them.
 */
#include "test_world.h"

#include "status_inputs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

void relocate_inputs(const std::string &root)
{
    for (const status_input_entry &input : status_input_table)
        setenv(input.variable, (root + "/" + std::string(world_path(input.input))).c_str(), 1);
}

test_world::test_world()
{
    std::string pattern = (fs::temp_directory_path() / "ondrela-world-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    relocate_inputs(root_);
}

test_world::~test_world()
{
    for (const status_input_entry &input : status_input_table)
        unsetenv(input.variable);
    std::error_code ignored;
    // A test may have taken rights away from the root directory, which would stop the removal.
    // Errors go to ignored because a destructor must not throw.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

std::string test_world::path(const std::string &relative) const
{
    return root_ + "/" + relative;
}

void test_world::write(const std::string &relative, const std::string &content) const
{
    fs::path target = path(relative);
    fs::create_directories(target.parent_path());
    // A short fixed temporary name, so that names near the file-name limit can be written too.
    fs::path temporary = target.parent_path() / ".ondrela-writing";
    {
        // The block closes, and so flushes, the stream before the rename. Staying in the target's
        // directory keeps the rename on one file system, where it replaces the target in one step.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
    }
    fs::rename(temporary, target);
}

void test_world::make_directory(const std::string &relative) const
{
    fs::create_directories(path(relative));
}

void test_world::remove(const std::string &relative) const
{
    fs::remove_all(path(relative));
}

void test_world::write_stage(const std::string &stage, const std::string &lines) const
{
    // Stage "net" ends up in status/net.env under the root, with missing directories created by
    // write.
    write("status/" + stage + ".env", lines);
}

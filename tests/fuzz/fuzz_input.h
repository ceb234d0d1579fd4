// Splitting one fuzz input into the arguments of a call, and the checks every target
// makes on the texts the status model stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

class fuzz_input {
public:
    fuzz_input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t byte()
    {
        if (at_ == size_)
            return 0;
        return data_[at_++];
    }
    uint16_t number() { return static_cast<uint16_t>(byte() << 8 | byte()); }
    // A text of up to `limit` bytes, its length taken from the input. NUL bytes end it.
    std::string text(size_t limit)
    {
        size_t length = number() % (limit + 1);
        return bytes(length);
    }
    std::string rest() { return bytes(size_ - at_); }

private:
    std::string bytes(size_t length)
    {
        length = std::min(length, size_ - at_);
        std::string taken(reinterpret_cast<const char *>(data_ + at_), length);
        at_ += length;
        return taken.substr(0, taken.find('\0'));
    }

    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// A destination of exactly `size` bytes on the heap, so that the address checker sees a
// write one past its end; filled with a mark that a failed lookup must leave alone.
struct exact_buffer {
    explicit exact_buffer(size_t size) : size(size), bytes(new char[size ? size : 1])
    {
        memset(bytes.get(), 'M', size);
        if (size)
            bytes[size - 1] = '\0';
    }
    bool untouched() const
    {
        for (size_t i = 0; i + 1 < size; ++i) {
            if (bytes[i] != 'M')
                return false;
        }
        return size == 0 || bytes[size - 1] == '\0';
    }
    size_t size;
    std::unique_ptr<char[]> bytes;
};

// NUL-terminated within size, and every byte printable ASCII.
inline bool stored_text_is_sound(const char *text, size_t size)
{
    const void *nul = memchr(text, '\0', size);
    if (!nul)
        return false;
    for (const unsigned char *byte = reinterpret_cast<const unsigned char *>(text); *byte; ++byte) {
        if (*byte < 0x20 || *byte > 0x7e)
            return false;
    }
    return true;
}

// The printable rule written out the plain way, over every byte of text, keeping at most
// limit characters: the reference the targets compare the product's copies with.
inline std::string printable_reference(std::string_view text, size_t limit)
{
    std::string kept;
    for (unsigned char byte : text) {
        if (kept.size() >= limit)
            break;
        if (byte >= 0x20 && byte <= 0x7e)
            kept += static_cast<char>(byte);
        else if (byte == '\t' || byte == '\n' || byte == '\r')
            kept += ' ';
    }
    return kept;
}

#define FUZZ_CHECK(condition)                                                                             \
    do {                                                                                                  \
        if (!(condition)) {                                                                               \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);              \
            abort();                                                                                      \
        }                                                                                                 \
    } while (0)

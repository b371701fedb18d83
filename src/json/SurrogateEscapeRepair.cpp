#include "SurrogateEscapeRepair.h"

#include <cstring>

namespace {

// The value of four hex digits, or -1.
int hex4(const char* p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool is_high_surrogate(int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void write_replacement(char* escape)
{
    std::memcpy(escape + 2, "FFFD", 4);
}

} // namespace

std::size_t SurrogateEscapeRepair::repair(char* data, std::size_t size, bool at_end)
{
    char* p = data;
    char* const end = data + size;
    // Outside strings a backslash is a syntax error anyway, so every backslash
    // met here starts an escape; each escape is stepped over whole, which keeps
    // "\\uD800" (an escaped backslash, then text) untouched.
    while (p < end) {
        char* escape = static_cast<char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
        if (escape == nullptr)
            break;
        const std::size_t available = static_cast<std::size_t>(end - escape);
        if (available < 2 || (escape[1] == 'u' && available < 6))
            return at_end ? size : static_cast<std::size_t>(escape - data);
        if (escape[1] != 'u') {
            p = escape + 2;
            continue;
        }
        const int unit = hex4(escape + 2);
        if (unit < 0) { // malformed; the parser reports it
            p = escape + 2;
            continue;
        }
        if (is_high_surrogate(unit)) {
            if (available < 12 && !at_end) {
                // The low half may follow in the next bytes.
                const bool cannot_pair =
                    available > 6 && (escape[6] != '\\' || (available > 7 && escape[7] != 'u'));
                if (!cannot_pair)
                    return static_cast<std::size_t>(escape - data);
            }
            if (available >= 12 && escape[6] == '\\' && escape[7] == 'u' &&
                is_low_surrogate(hex4(escape + 8))) {
                p = escape + 12;
                continue;
            }
            write_replacement(escape);
        } else if (is_low_surrogate(unit)) {
            write_replacement(escape);
        }
        p = escape + 6;
    }
    return size;
}

#include "mcp/random_hex.h"

#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quill::mcp {

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    std::size_t done = 0;
    while (done < bytes) {
        std::size_t piece = std::min<std::size_t>(256, bytes - done);
        if (getentropy(raw.data() + done, piece) != 0) {
            // No system entropy: random_device is the next best source.
            std::random_device device;
            for (std::size_t i = done; i < bytes; ++i)
                raw[i] = static_cast<unsigned char>(device());
            break;
        }
        done += piece;
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : raw) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

}  // namespace quill::mcp

// The reference for the process throughput benchmark: reads lines and writes
// each one back, with the same buffering shape as the helper (chunked reads,
// one write per line).
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

int main() {
    std::vector<char> buffer(64 * 1024);
    std::string line;
    for (;;) {
        ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n <= 0) return 0;
        for (ssize_t i = 0; i < n; ++i) {
            line.push_back(buffer[i]);
            if (buffer[i] == '\n') {
                if (::write(1, line.data(), line.size()) < 0) return 0;
                line.clear();
            }
        }
    }
}

// quillmere-helper: serves one broker on standard input and output.
#include <memory>

#include "core/process_shell.h"
#include "placeholder_desktop.h"

int main() {
    // The one place that chooses the desktop this process drives.
    auto desktop = std::make_shared<quill::PlaceholderDesktop>();
    quill::runHelper(std::move(desktop));
}

#include "core/desktop/threads.h"

#include <string>

#include <pthread.h>

namespace quill {

void nameThisThread(std::string_view name) {
#if defined(__APPLE__)
    pthread_setname_np(std::string(name).c_str());
#else
    pthread_setname_np(pthread_self(), std::string(name.substr(0, 15)).c_str());
#endif
}

}  // namespace quill

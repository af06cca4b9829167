// The server's side of the helper's protocol: it starts quillmere-helper (or
// the simulated one) as a child, writes request lines to its standard input
// and reads answers and events from its standard output, matching answers to
// requests by id. The child's log goes to our standard error, as it is.
//
// Threads: a reader thread of its own ("quillmere.mcp-helper") reads the
// child's output and runs the event callback; it must not call request().
// Any other thread may call request(); the helper answers one at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop/json.h"

namespace quill::mcp {

// The helper could not be started, has ended, or did not answer in time.
class LinkError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class HelperLink {
  public:
    struct Options {
        std::vector<std::string> command;  // the binary and its arguments
        std::string traceFile;             // when set, every line each way is appended there
        std::chrono::milliseconds readyLimit{10000};
    };
    using EventHandler = std::function<void(const Json& event)>;

    HelperLink(Options options, EventHandler onEvent);
    // Ends the helper: closes its input (which ends it) and waits a moment.
    ~HelperLink();
    HelperLink(const HelperLink&) = delete;
    HelperLink& operator=(const HelperLink&) = delete;

    // Starts the child and waits for its ready event; answers its data.
    Json start();
    // One request; answers the answer line ({"id","ok","result"} or
    // {"id","ok":false,"error"}).
    Json request(const std::string& op, const Json& args, std::chrono::milliseconds limit);
    bool running();
    // Closes the child's input and waits up to `grace` for it to exit, then kills it.
    void stop(std::chrono::milliseconds grace);

  private:
    void readLoop(int fd);
    void trace(char direction, const std::string& line);

    Options options;
    EventHandler onEvent;
    pid_t pid = -1;
    int toHelper = -1;
    std::thread reader;

    std::mutex writeLock;  // guards writes to the child's input and `toHelper` closing
    std::mutex traceLock;  // guards `traceOut`
    std::FILE* traceOut = nullptr;

    std::mutex stateLock;  // guards the members below; the reader and requesting threads
    std::condition_variable changed;
    std::map<std::string, std::optional<Json>> answers;  // id -> answer, once it came
    std::optional<Json> ready;
    bool ended = false;
    long long nextId = 1;
};

}  // namespace quill::mcp

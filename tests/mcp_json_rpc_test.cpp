// The JSON-RPC layer of quillmere-mcp, in-process over pipes: framing, ids,
// errors and bad input. Every bad line must be answered as JSON-RPC says (or
// left unanswered when it cannot be), and the line after it still served.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "mcp/json_rpc.h"
#include "mcp/json_rpc_connection.h"

namespace quill::mcp {
namespace {

using namespace std::chrono_literals;

class McpJsonRpcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(toServer), 0);
        ASSERT_EQ(pipe(fromServer), 0);
        JsonRpcConnection::Limits limits;
        limits.maxLineBytes = 1 << 20;
        connection = std::make_unique<JsonRpcConnection>(toServer[0], fromServer[1], limits);
        connection->bindRequest("echo", [](std::shared_ptr<IncomingRequest> request) {
            request->respond(request->params());
        });
        // Waits on a thread of its own until the peer cancels, then tries to answer anyway.
        connection->bindRequest("wait", [this](std::shared_ptr<IncomingRequest> request) {
            request->onCancel([this] { cancelSeen = true; });
            std::lock_guard guard(workersLock);
            workers.emplace_back([request] {
                while (!request->cancelled()) std::this_thread::sleep_for(5ms);
                request->respond(Json{{"late", true}});
            });
        });
        // Asks the peer a question and answers with what came back.
        connection->bindRequest("ask", [this](std::shared_ptr<IncomingRequest> request) {
            std::lock_guard guard(workersLock);
            workers.emplace_back([this, request] {
                auto call = connection->call("elicitation/create", Json{{"message", "sure?"}});
                auto outcome = call->wait(10s);
                if (!outcome) return request->respond(Json{{"outcome", "timeout"}});
                const char* names[] = {"result", "error", "abandoned"};
                request->respond(Json{{"outcome", names[static_cast<int>(outcome->status)]},
                                      {"value", outcome->value}});
            });
        });
        runner = std::thread([this] { connection->run(); });
    }

    void TearDown() override {
        closeInput();
        joinWorkers();
        close(fromServer[0]);
        close(fromServer[1]);
    }

    void joinWorkers() {
        std::vector<std::thread> started;
        {
            std::lock_guard guard(workersLock);
            started.swap(workers);
        }
        for (auto& worker : started) worker.join();
    }

    void write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(toServer[1], bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    }

    void closeInput() {
        if (toServer[1] >= 0) close(toServer[1]);
        toServer[1] = -1;
        if (runner.joinable()) runner.join();
        if (toServer[0] >= 0) close(toServer[0]);
        toServer[0] = -1;
    }

    // The next line the server wrote, or an empty string after 5 seconds.
    std::string readLine() {
        for (;;) {
            auto end = buffered.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return line;
            }
            pollfd ready{fromServer[0], POLLIN, 0};
            if (poll(&ready, 1, 5000) <= 0) return "";
            char chunk[65536];
            ssize_t n = ::read(fromServer[0], chunk, sizeof chunk);
            if (n <= 0) return "";
            buffered.append(chunk, static_cast<std::size_t>(n));
        }
    }

    Json readMessage() {
        std::string line = readLine();
        EXPECT_FALSE(line.empty()) << "no line from the server";
        return Json::parse(line, nullptr, false);
    }

    static std::string echo(const Json& id) {
        return encodeLine(Json{
                   {"jsonrpc", "2.0"}, {"id", id}, {"method", "echo"}, {"params", {{"n", 1}}}}) +
               "\n";
    }

    int toServer[2] = {-1, -1};
    int fromServer[2] = {-1, -1};
    std::unique_ptr<JsonRpcConnection> connection;
    std::thread runner;
    std::mutex
        workersLock;  // guards `workers`: the reading thread starts them, the test joins them
    std::vector<std::thread> workers;
    std::string buffered;
    std::atomic<bool> cancelSeen{false};
};

struct BadLine {
    const char* what;
    std::string line;
    int code;
    Json id;
};

TEST_F(McpJsonRpcTest, BadLinesAreAnsweredAndTheNextLineStillServed) {
    const BadLine cases[] = {
        {"not JSON", "hello there", rpc_error::parseError, nullptr},
        {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"echo"}])", rpc_error::invalidRequest,
         nullptr},
        {"an unknown method", R"({"jsonrpc":"2.0","id":7,"method":"observe_all"})",
         rpc_error::methodNotFound, 7},
        {"a null id", R"({"jsonrpc":"2.0","id":null,"method":"echo"})", rpc_error::invalidRequest,
         nullptr},
        {"a fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"echo"})",
         rpc_error::invalidRequest, nullptr},
        {"an object id", R"({"jsonrpc":"2.0","id":{"a":1},"method":"echo"})",
         rpc_error::invalidRequest, nullptr},
        {"no jsonrpc member", R"({"id":3,"method":"echo"})", rpc_error::invalidRequest, 3},
        {"params that are an array", R"({"jsonrpc":"2.0","id":4,"method":"echo","params":[1]})",
         rpc_error::invalidParams, 4},
        {"a method that is a number", R"({"jsonrpc":"2.0","id":"s","method":5})",
         rpc_error::invalidRequest, "s"},
        {"a number alone", "42", rpc_error::invalidRequest, nullptr},
        {"nesting past the limit", std::string(100000, '[') + std::string(100000, ']'),
         rpc_error::invalidRequest, nullptr},
        {"invalid UTF-8 in a text",
         "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"echo\",\"params\":{\"t\":\"\xff\xfe\"}}",
         rpc_error::parseError, nullptr},
        {"a line over the limit", "{\"x\":\"" + std::string(3 << 20, 'a') + "\"}",
         rpc_error::invalidRequest, nullptr},
    };
    int next = 100;
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.what);
        write(bad.line + "\n" + echo(next));
        Json error = readMessage();
        EXPECT_EQ(error["jsonrpc"], "2.0");
        EXPECT_EQ(error["error"]["code"], bad.code) << error.dump();
        EXPECT_EQ(error["id"], bad.id);
        Json answer = readMessage();
        EXPECT_EQ(answer["id"], next);
        EXPECT_EQ(answer["result"], (Json{{"n", 1}}));
        ++next;
    }
}

TEST_F(McpJsonRpcTest, LinesThatMustNotBeAnsweredAreNot) {
    write("\n   \r\n");  // blank lines
    write(R"({"jsonrpc":"2.0","method":"notifications/unknown","params":{}})"
          "\n");  // notification
    write(R"({"method":"notifications/bad"})"
          "\n");  // bad notification
    write(R"({"jsonrpc":"2.0","id":"q99","result":{}})"
          "\n");  // nobody's response
    write(R"({"jsonrpc":"2.0","result":{}})"
          "\n");  // a response without id
    write(echo("after"));
    EXPECT_EQ(readMessage()["id"], "after");
}

TEST_F(McpJsonRpcTest, IdsComeBackExactlyAsSent) {
    const Json ids[] = {"a\nb", "", 0, -17, 9007199254740993LL, "1"};
    for (const auto& id : ids) {
        write(echo(id));
        Json answer = readMessage();
        EXPECT_EQ(answer["id"].dump(), id.dump());  // the same value and the same JSON type
    }
}

TEST_F(McpJsonRpcTest, MessagesSplitOrJoinedAcrossWritesAreFramedByLines) {
    std::string first = echo(1);
    write(first.substr(0, 5));
    std::this_thread::sleep_for(20ms);
    write(first.substr(5, 10));
    std::this_thread::sleep_for(20ms);
    write(first.substr(15) + echo(2));
    std::string crlf = echo(3);
    crlf.insert(crlf.size() - 1, "\r");
    write(crlf);
    write(encodeLine(Json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "echo"}}));  // no line end
    EXPECT_EQ(readMessage()["id"], 1);
    EXPECT_EQ(readMessage()["id"], 2);
    EXPECT_EQ(readMessage()["id"], 3);
    closeInput();  // the last line ends with the input
    EXPECT_EQ(readMessage()["id"], 4);
}

TEST_F(McpJsonRpcTest, EveryMessageIsOneLineWhateverItsTexts) {
    Json params{{"text", "one\ntwo\r\u2028three"}, {"nested", {{"tab", "\t"}}}};
    write(encodeLine(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "echo"}, {"params", params}}) +
          "\n");
    std::string line = readLine();
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(Json::parse(line)["result"], params);
}

TEST_F(McpJsonRpcTest, ACallToThePeerGetsItsResponseOrError) {
    write(R"({"jsonrpc":"2.0","id":1,"method":"ask"})"
          "\n");
    Json question = readMessage();
    EXPECT_EQ(question["method"], "elicitation/create");
    write(encodeLine(Json{
              {"jsonrpc", "2.0"}, {"id", question["id"]}, {"result", {{"action", "accept"}}}}) +
          "\n");
    Json answer = readMessage();
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["result"]["outcome"], "result");
    EXPECT_EQ(answer["result"]["value"]["action"], "accept");

    write(R"({"jsonrpc":"2.0","id":2,"method":"ask"})"
          "\n");
    question = readMessage();
    EXPECT_NE(question["id"], Json());
    write(encodeLine(Json{{"jsonrpc", "2.0"},
                          {"id", question["id"]},
                          {"error", {{"code", -32601}, {"message", "no"}}}}) +
          "\n");
    answer = readMessage();
    EXPECT_EQ(answer["result"]["outcome"], "error");
    EXPECT_EQ(answer["result"]["value"]["code"], -32601);
}

TEST_F(McpJsonRpcTest, ACancelledRequestIsNeverAnswered) {
    write(R"({"jsonrpc":"2.0","id":9,"method":"wait"})"
          "\n");
    write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9}})"
          "\n");
    write(echo(10));
    // Lines are served in order, so the cancellation was too; and the worker's
    // late answer to 9 never comes.
    EXPECT_EQ(readMessage()["id"], 10);
    EXPECT_TRUE(cancelSeen);
    joinWorkers();
    write(echo(11));
    EXPECT_EQ(readMessage()["id"], 11);
}

TEST_F(McpJsonRpcTest, AnIdStillBeingServedIsRefused) {
    write(R"({"jsonrpc":"2.0","id":"w","method":"wait"})"
          "\n");
    write(R"({"jsonrpc":"2.0","id":"w","method":"echo"})"
          "\n");
    Json error = readMessage();
    EXPECT_EQ(error["id"], "w");
    EXPECT_EQ(error["error"]["code"], rpc_error::invalidRequest);
    write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"w"}})"
          "\n");
}

TEST_F(McpJsonRpcTest, TheEndOfInputAbandonsCallsToThePeer) {
    write(R"({"jsonrpc":"2.0","id":1,"method":"ask"})"
          "\n");
    EXPECT_EQ(readMessage()["method"], "elicitation/create");
    closeInput();
    Json answer = readMessage();
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["result"]["outcome"], "abandoned");
}

TEST_F(McpJsonRpcTest, CancellingACallTellsThePeerAndDropsItsLateResponse) {
    auto call = connection->call("elicitation/create", Json::object());
    Json question = readMessage();
    connection->cancelCall(call, "no longer needed");
    Json cancelled = readMessage();
    EXPECT_EQ(cancelled["method"], "notifications/cancelled");
    EXPECT_EQ(cancelled["params"]["requestId"], question["id"]);
    write(encodeLine(Json{
              {"jsonrpc", "2.0"}, {"id", question["id"]}, {"result", {{"action", "accept"}}}}) +
          "\n");
    auto outcome = call->wait(1s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, OutgoingCall::Outcome::Status::abandoned);
}

}  // namespace
}  // namespace quill::mcp

namespace quill::mcp {
namespace {

// A line over the limit is still answered under its id: the id is read as
// the bytes pass, wherever it stands in the line.
TEST_F(McpJsonRpcTest, ALineOverTheLimitIsAnsweredUnderItsOwnId) {
    const std::string big(3 << 20, 'a');
    const struct {
        const char* what;
        std::string line;
        Json id;
    } cases[] = {
        {"the id first",
         R"({"jsonrpc":"2.0","id":41,"method":"echo","params":{"t":")" + big + "\"}}", 41},
        {"the id after the text",
         R"({"jsonrpc":"2.0","method":"echo","params":{"t":")" + big + R"("},"id":"late"})",
         "late"},
        {"an id-like key and quotes inside the text",
         R"({"jsonrpc":"2.0","method":"echo","params":{"id":1,"t":"\"id\":2,)" + big +
             R"("},"id":"real"})",
         "real"},
        {"an id that is an object",
         R"({"jsonrpc":"2.0","id":{"a":1},"method":"echo","x":")" + big + "\"}", nullptr},
        {"no id at all", R"({"jsonrpc":"2.0","method":"echo","x":")" + big + "\"}", nullptr},
    };
    int next = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.line + "\n" + echo(next));
        Json error = readMessage();
        EXPECT_EQ(error["error"]["code"], rpc_error::invalidRequest) << error.dump();
        EXPECT_EQ(error["id"], c.id);
        EXPECT_EQ(readMessage()["id"], next);
        ++next;
    }
}

// An answer of ours that is too long ends the call at once, with an error,
// rather than leaving it to wait for an answer that never comes.
TEST_F(McpJsonRpcTest, AnAnswerOverTheLimitEndsItsCall) {
    write(R"({"jsonrpc":"2.0","id":1,"method":"ask"})"
          "\n");
    Json question = readMessage();
    ASSERT_EQ(question["method"], "elicitation/create");
    write(R"({"jsonrpc":"2.0","id":)" + question["id"].dump() + R"(,"result":{"t":")" +
          std::string(3 << 20, 'b') + "\"}}\n");
    Json answer = readMessage();
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["result"]["outcome"], "error") << answer.dump();
}

}  // namespace
}  // namespace quill::mcp

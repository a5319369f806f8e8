// Headless Chromium driven over the DevTools protocol on a pipe (--remote-debugging-pipe), the
// page served by a static HTTP server of the test's own, and the few JSON values the protocol's
// answers are read with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image.h"

namespace web {

// A JSON value as the DevTools protocol sends it.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // The member of that name, or null when there is none.
    const Json& operator[](const std::string& name) const;
    bool Has(const std::string& name) const { return members.count(name) != 0; }
};

// Parses a whole JSON text; a Null value when it is not JSON.
Json ParseJson(const std::string& text);
// The text as a JSON string literal.
std::string Quoted(const std::string& text);

// Serves the files of one directory on 127.0.0.1 at a port the system chooses, from a thread of
// its own, until it is destroyed.
class StaticServer {
public:
    explicit StaticServer(std::string directory);
    ~StaticServer();
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    // "http://127.0.0.1:PORT/" + path.
    std::string Url(const std::string& path) const;
    // The requests so far that start with the prefix, as "METHOD /path".
    std::vector<std::string> RequestsStartingWith(const std::string& prefix) const;
    // The requests so far answered with 404, as "METHOD /path".
    std::vector<std::string> NotFound() const;

private:
    void Serve();
    void Answer(int connection);

    std::string directory_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex requestsLock_;  // for requests_ and openConnections_
    std::vector<std::string> requests_;
    std::vector<std::string> notFound_;
    std::set<int> openConnections_;
};

// One headless Chromium with a profile of its own, one page attached to, console lines and
// binding calls collected as they come.
class Browser {
public:
    // Starts Chromium with WebGL on Mesa (ANGLE over EGL, llvmpipe) and the extra switches.
    explicit Browser(std::vector<std::string> extraSwitches = {});
    ~Browser();  // closes the browser, and kills it by its process id if it does not end
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    bool Started() const { return pid_ > 0 && !sessionId_.empty(); }
    // Sends a command to the page (or, with toBrowser, to the browser) and waits for its
    // answer's result; a Null value, with the error on stderr, when it fails or times out.
    Json Command(const std::string& method, const std::string& params = "{}", bool toBrowser = false);
    // Evaluates an expression in the page, awaiting a promise, and gives its value.
    Json Evaluate(const std::string& expression);
    // Waits until the expression is true in the page, up to the timeout.
    bool WaitFor(const std::string& expression, std::chrono::milliseconds timeout);
    // Reads protocol messages for a while, collecting events.
    void Pump(std::chrono::milliseconds duration);
    // The page's view of a rectangle in CSS pixels, as the compositor shows it, in device pixels.
    harness::Image Screenshot(double x, double y, double width, double height);

    // The console's lines so far (console.log and console.error alike, one text a call), and the
    // browser's own log entries ("level: text url": a failed request and the like).
    const std::vector<std::string>& ConsoleLines() const { return consoleLines_; }
    // The payloads of calls of page bindings (Runtime.addBinding) so far, as "name:payload".
    const std::vector<std::string>& BindingCalls() const { return bindingCalls_; }
    // The page's uncaught exceptions so far.
    const std::vector<std::string>& Exceptions() const { return exceptions_; }

private:
    // Reads one message, waiting up to the deadline; false on timeout or a closed pipe.
    bool ReadMessage(std::string& message, std::chrono::steady_clock::time_point deadline);
    void Collect(const Json& message);

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    std::string buffer_;
    std::string profile_;
    std::string sessionId_;
    int nextId_ = 1;
    std::vector<std::string> consoleLines_;
    std::vector<std::string> bindingCalls_;
    std::vector<std::string> exceptions_;
};

// Decodes a PNG into an image of 0xRRGGBB pixels; empty when it is not one.
harness::Image DecodePng(const std::string& bytes);
// Decodes base64.
std::string DecodeBase64(const std::string& text);

}  // namespace web

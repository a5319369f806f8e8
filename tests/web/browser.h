// The browsers the page is tested in, behind one interface: headless Chromium driven over the
// DevTools protocol on a pipe (--remote-debugging-pipe), and Firefox ESR on a private Xvfb
// driven over its Marionette protocol (firefox.cpp); the page served by a static HTTP server of
// the test's own, and the few JSON values the protocols' answers are read with.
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
#include "process.h"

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
    // A script every HTML page served runs first, ahead of its own (a <script> at the top of its
    // <head>), as the tests' probe; empty for none.
    void SetPageScript(std::string script);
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
    std::string pageScript_;
    std::set<int> openConnections_;
};

// What a page test asks of a browser, whichever it is: one tab, a page opened in it, scripts
// evaluated in the page, the page as shown, the tab's title and the page's console.
class PageBrowser {
public:
    virtual ~PageBrowser() = default;
    virtual bool Started() const = 0;
    // Opens the URL in the tab (without waiting for the page's load).
    virtual void Navigate(const std::string& url) = 0;
    // Evaluates an expression in the page, awaiting a promise, and gives its value; Null, with
    // the error on stderr, when it throws.
    virtual Json Evaluate(const std::string& expression) = 0;
    // Waits until the expression is true in the page, up to the timeout.
    bool WaitFor(const std::string& expression, std::chrono::milliseconds timeout);
    // Lets the browser run for a while (collecting what it reports).
    virtual void Pump(std::chrono::milliseconds duration) = 0;
    // The page's view of a rectangle in CSS pixels, as the browser shows it, in device pixels.
    virtual harness::Image Screenshot(double x, double y, double width, double height) = 0;
    // The tab's title as the browser's own record of the tab has it.
    virtual std::string TabTitle() = 0;
    // The page's console so far, one line a message, with what the browser logs where it can tell.
    virtual std::string Console() = 0;
};

// One headless Chromium with a profile of its own, one page attached to, console lines and
// binding calls collected as they come.
class Browser final : public PageBrowser {
public:
    // Starts Chromium with WebGL on Mesa (ANGLE over EGL, llvmpipe) and the extra switches.
    explicit Browser(std::vector<std::string> extraSwitches = {});
    ~Browser() override;  // closes the browser, and kills it by its process id if it does not end
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    bool Started() const override { return pid_ > 0 && !sessionId_.empty(); }
    void Navigate(const std::string& url) override;
    std::string TabTitle() override;
    std::string Console() override;
    // Sends a command to the page (or, with toBrowser, to the browser) and waits for its
    // answer's result; a Null value, with the error on stderr, when it fails or times out.
    Json Command(const std::string& method, const std::string& params = "{}", bool toBrowser = false);
    Json Evaluate(const std::string& expression) override;
    // Reads protocol messages for a while, collecting events.
    void Pump(std::chrono::milliseconds duration) override;
    // As the compositor shows it.
    harness::Image Screenshot(double x, double y, double width, double height) override;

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

// One Firefox ESR, headed on a private Xvfb (headless Firefox has no WebGL on Mesa), with a
// fresh profile of its own (its preferences: WebGL forced on, Marionette on a port the system
// chooses, no traffic beyond loopback), driven over Marionette: a length-prefixed JSON protocol
// on a loopback TCP port.
class Firefox final : public PageBrowser {
public:
    // Starts Firefox with the preferences given beside the profile's own (name, value as
    // user.js writes it: true, 2, "1.5").
    explicit Firefox(std::vector<std::pair<std::string, std::string>> preferences = {});
    ~Firefox() override;  // quits the browser, and kills its process group if it does not end
    Firefox(const Firefox&) = delete;
    Firefox& operator=(const Firefox&) = delete;

    bool Started() const override { return connection_ >= 0 && !session_.empty(); }
    // Why Firefox did not start, or empty.
    const std::string& Problem() const { return problem_; }
    void Navigate(const std::string& url) override;
    Json Evaluate(const std::string& expression) override;
    void Pump(std::chrono::milliseconds duration) override;
    // As Marionette captures the page (the viewport, cut to the rectangle).
    harness::Image Screenshot(double x, double y, double width, double height) override;
    // The tab's label in the browser's window (Marionette's chrome context).
    std::string TabTitle() override;
    // What the page's console was given, as the tests' probe records it (window.project1Console).
    std::string Console() override;

private:
    // Sends a command and waits for its answer; the result, or Null with the error on stderr.
    Json Command(const std::string& name, const std::string& params, std::chrono::milliseconds timeout);
    // Reads one length-prefixed message up to the deadline; false on timeout or a closed socket.
    bool ReadMessage(std::string& message, std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<harness::XvfbServer> display_;
    std::unique_ptr<harness::TemporaryDirectory> home_;  // the profile, HOME and TMPDIR
    pid_t pid_ = -1;
    int connection_ = -1;
    std::string buffer_;
    std::string session_;
    std::string problem_;
    int nextId_ = 1;
};

// Decodes a PNG into an image of 0xRRGGBB pixels; empty when it is not one.
harness::Image DecodePng(const std::string& bytes);
// Decodes base64.
std::string DecodeBase64(const std::string& text);

}  // namespace web

// Chromium over the DevTools protocol's pipe, the test's static server, and what reads their
// answers (JSON, base64, PNG).
#include "browser.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "utf8.h"

namespace web {

namespace {

// A recursive-descent reader of one JSON text.
class JsonReader {
public:
    // The reader holds a reference to the text and not a copy, so the string must outlive it;
    // ParseJson keeps both in one scope.
    explicit JsonReader(const std::string& text) : text_(text) {}

    // Picks the kind of value from its first character and leaves position_ just past the value,
    // which lets ReadObject and ReadArray call it for each nested value and go on from there.
    // False at any depth goes straight up to ParseJson.
    bool Read(Json& value) {
        SkipSpace();
        if (position_ >= text_.size()) return false;
        const char next = text_[position_];
        if (next == '{') return ReadObject(value);
        if (next == '[') return ReadArray(value);
        if (next == '"') {
            value.kind = Json::Kind::String;
            return ReadString(value.text);
        }
        if (text_.compare(position_, 4, "true") == 0) return Word(value, 4, true);
        if (text_.compare(position_, 5, "false") == 0) return Word(value, 5, false);
        if (text_.compare(position_, 4, "null") == 0) {
            position_ += 4;
            value.kind = Json::Kind::Null;
            return true;
        }
        // Whatever is left must be a number. strtod decides how far it reaches, and when it moves
        // nowhere the text holds no value here. That also rejects a trailing comma: in "[1,]" the
        // second Read meets ']' and fails.
        char* end = nullptr;
        value.number = std::strtod(text_.c_str() + position_, &end);
        if (end == text_.c_str() + position_) return false;
        value.kind = Json::Kind::Number;
        position_ = static_cast<std::size_t>(end - text_.c_str());
        return true;
    }

    // Lets ParseJson refuse text that goes on after a complete value, such as "{} x"; trailing
    // white space is allowed.
    bool AtEnd() {
        SkipSpace();
        return position_ == text_.size();
    }

private:
    void SkipSpace() {
        while (position_ < text_.size() && std::strchr(" \t\r\n", text_[position_]) != nullptr) ++position_;
    }
    // Read has already matched the literal, so only its length is needed to step over it.
    bool Word(Json& value, std::size_t length, bool truth) {
        position_ += length;
        value.kind = Json::Kind::Bool;
        value.boolean = truth;
        return true;
    }
    // Called with position_ on the opening brace. The empty object is handled before the loop,
    // because inside the loop a name must follow each '{' or ','.
    bool ReadObject(Json& value) {
        value.kind = Json::Kind::Object;
        ++position_;
        SkipSpace();
        if (position_ < text_.size() && text_[position_] == '}') return ++position_, true;
        while (true) {
            SkipSpace();
            std::string name;
            if (position_ >= text_.size() || text_[position_] != '"' || !ReadString(name)) return false;
            SkipSpace();
            if (position_ >= text_.size() || text_[position_++] != ':') return false;
            // The member is created first and filled in place. A failure leaves it half read,
            // which does no harm because ParseJson then drops the whole value.
            if (!Read(value.members[name])) return false;
            SkipSpace();
            if (position_ >= text_.size()) return false;
            const char separator = text_[position_++];
            if (separator == '}') return true;
            if (separator != ',') return false;
        }
    }
    bool ReadArray(Json& value) {
        value.kind = Json::Kind::Array;
        ++position_;
        SkipSpace();
        if (position_ < text_.size() && text_[position_] == ']') return ++position_, true;
        while (true) {
            // The element is added before it is read, so that nested values are built where they
            // stay. An empty array has to return earlier, or it would gain a Null item.
            value.items.emplace_back();
            if (!Read(value.items.back())) return false;
            SkipSpace();
            if (position_ >= text_.size()) return false;
            const char separator = text_[position_++];
            if (separator == ']') return true;
            if (separator != ',') return false;
        }
    }
    // A string literal, its \u escapes (with surrogate pairs) written as UTF-8.
    bool ReadString(std::string& out) {
        // Steps over the opening quote, which the caller has checked. Characters are appended to
        // out, so callers pass an empty string.
        ++position_;
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (position_ >= text_.size()) return false;
            const char escape = text_[position_++];
            switch (escape) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    unsigned code = 0;
                    if (!HexQuad(code)) return false;
                    if (code >= 0xD800 && code < 0xDC00 && text_.compare(position_, 2, "\\u") == 0) {
                        position_ += 2;
                        unsigned low = 0;
                        if (!HexQuad(low)) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    harness::AppendUtf8(out, code);
                    break;
                }
                // The quote, the backslash and the slash stand for themselves after a backslash.
                default: out += escape; break;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool HexQuad(unsigned& code) {
        if (position_ + 4 > text_.size()) return false;
        code = static_cast<unsigned>(std::stoul(text_.substr(position_, 4), nullptr, 16));
        position_ += 4;
        return true;
    }

    const std::string& text_;
    std::size_t position_ = 0;
};

// The content type a file is served with.
const char* ContentType(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    if (extension == ".html") return "text/html; charset=utf-8";
    if (extension == ".js") return "text/javascript";
    if (extension == ".wasm") return "application/wasm";
    if (extension == ".png") return "image/png";
    if (extension == ".ico") return "image/x-icon";
    return "application/octet-stream";
}

// Writes all of the bytes, across short writes; false when the other end has gone.
bool WriteAll(int descriptor, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take only part of the bytes, as a pipe or socket does when its buffer is full,
        // so the next turn goes on from what was written.
        const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

const Json& Json::operator[](const std::string& name) const {
    // One shared Null stands in for every absent member, so lookups can be chained:
    // message["params"]["args"].items is simply empty when params is missing. Being static, it can
    // be returned by reference.
    static const Json null;
    const auto member = members.find(name);
    return member != members.end() ? member->second : null;
}

Json ParseJson(const std::string& text) {
    Json value;
    JsonReader reader(text);
    // A value followed by other text is refused as a whole, so callers never see a partly read
    // one. The text "null" and broken text give the same Null result.
    if (!reader.Read(value) || !reader.AtEnd()) return {};
    return value;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

StaticServer::StaticServer(std::string directory) : directory_(std::move(directory)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system choose a free one; getsockname below reads back which, for Url.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("static server");
        return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the socket listens and port_ is set. A browser that connects before the
    // first accept waits in the listen queue. When the setup fails no thread exists, which the
    // destructor checks with joinable.
    thread_ = std::thread([this] { Serve(); });
}

StaticServer::~StaticServer() {
    // The shutdown makes the blocked accept4 in Serve fail, which ends its loop. The descriptor is
    // closed only after the join, so its number cannot be reused while Serve still accepts on it.
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

std::string StaticServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::vector<std::string> StaticServer::NotFound() const {
    const std::lock_guard<std::mutex> hold(requestsLock_);
    return notFound_;
}

std::vector<std::string> StaticServer::RequestsStartingWith(const std::string& prefix) const {
    // Answering threads add to requests_ at the same time, so the matches are copied out under the
    // lock.
    const std::lock_guard<std::mutex> hold(requestsLock_);
    std::vector<std::string> matching;
    for (const std::string& request : requests_)
        if (request.rfind(prefix, 0) == 0) matching.push_back(request);
    return matching;
}

// NOTE: each connection is answered on a thread of its own: the browser opens connections ahead
// of its requests, and one it leaves idle must not hold up the others.
void StaticServer::Serve() {
    std::vector<std::thread> answering;
    while (true) {
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) break;
        {
            const std::lock_guard<std::mutex> hold(requestsLock_);
            // Registered before its thread starts, so that the shutdown pass at the end cannot
            // miss it.
            openConnections_.insert(connection);
        }
        answering.emplace_back([this, connection] {
            Answer(connection);
            // Removal and close happen under one lock: the shutdown pass then never finds a number
            // in the set that is already closed, or that accept4 has given to a newer connection.
            const std::lock_guard<std::mutex> hold(requestsLock_);
            openConnections_.erase(connection);
            close(connection);
        });
    }
    // The connections still open are idle ones: ended, so that their threads return at once.
    {
        const std::lock_guard<std::mutex> hold(requestsLock_);
        for (const int connection : openConnections_) shutdown(connection, SHUT_RDWR);
    }
    // Joined after the lock is released, because each thread takes it once more to remove its
    // connection.
    for (std::thread& thread : answering) thread.join();
}

// One request, recorded: the file under the directory for a GET, or 404 (recorded too); a POST
// (the probe's beacon) gets 204; the connection is closed after it.
void StaticServer::Answer(int connection) {
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd waiting{connection, POLLIN, 0};
        if (poll(&waiting, 1, 2000) <= 0) return;
        const ssize_t count = read(connection, chunk, sizeof chunk);
        if (count <= 0) return;
        request.append(chunk, static_cast<std::size_t>(count));
    }
    std::istringstream line(request.substr(0, request.find("\r\n")));
    std::string method, target;
    line >> method >> target;
    target = target.substr(0, target.find_first_of("?#"));
    {
        const std::lock_guard<std::mutex> hold(requestsLock_);
        requests_.push_back(method + " " + target);
    }
    if (method == "POST") {
        WriteAll(connection, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        return;
    }
    if (target == "/") target = "/index.html";
    const std::filesystem::path file = std::filesystem::path(directory_) / target.substr(1);
    std::ifstream in(file, std::ios::binary);
    if (method != "GET" || target.find("..") != std::string::npos || !in) {
        {
            const std::lock_guard<std::mutex> hold(requestsLock_);
            notFound_.push_back(method + " " + target);
        }
        WriteAll(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    {
        const std::lock_guard<std::mutex> hold(requestsLock_);
        const std::size_t head = body.find("<head>");
        if (!pageScript_.empty() && file.extension() == ".html" && head != std::string::npos)
            body.insert(head + 6, "\n<script>" + pageScript_ + "</script>");
    }
    WriteAll(connection, std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + ContentType(file) +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n" + body);
}

Browser::Browser(std::vector<std::string> extraSwitches) {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp") +
                          "/project1-chromium-XXXXXX";
    std::vector<char> writable(pattern.begin(), pattern.end());
    writable.push_back('\0');
    const char* made = mkdtemp(writable.data());
    if (made == nullptr) {
        std::perror("mkdtemp for Chromium's profile");
        return;
    }
    profile_ = made;

    // NOTE: the protocol's pipe is the child's descriptors 3 (commands in) and 4 (answers out).
    int commands[2], answers[2];
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) return;
    std::vector<std::string> arguments = {"chromium", "--headless=new",
                                          // NOTE: Chromium's sandbox needs user namespaces
                                          // and refuses root; the test's pages are its own.
                                          "--no-sandbox", "--remote-debugging-pipe", "--user-data-dir=" + profile_,
                                          "--no-first-run", "--no-default-browser-check",
                                          "--disable-background-networking", "--disable-component-update",
                                          "--disable-sync", "--disable-extensions", "--mute-audio",
                                          // WebGL on Mesa (llvmpipe), not Chromium's SwiftShader.
                                          "--use-angle=gl-egl", "--ignore-gpu-blocklist",
                                          "--window-size=1600,1200"};
    arguments.insert(arguments.end(), extraSwitches.begin(), extraSwitches.end());
    arguments.push_back("about:blank");
    const std::string logPath = profile_ + "/chromium.log";

    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        dup2(commands[0], 3);
        dup2(answers[1], 4);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(commands[0]);
    close(answers[1]);
    toBrowser_ = commands[1];
    fromBrowser_ = answers[0];
    if (pid_ < 0) return;
    setpgid(pid_, pid_);

    const Json target = Command("Target.createTarget", R"({"url":"about:blank"})", true);
    if (!target.Has("targetId")) return;
    const Json attached =
        Command("Target.attachToTarget", R"({"targetId":)" + Quoted(target["targetId"].text) + R"(,"flatten":true})", true);
    sessionId_ = attached["sessionId"].text;
    Command("Runtime.enable");
    Command("Page.enable");
    Command("Log.enable");
}

Browser::~Browser() {
    if (pid_ > 0) {
        // Command counts its ids from 1, so 0 is never taken. The answer is not read; the end of
        // the process is awaited instead.
        const std::string close = R"({"id":0,"method":"Browser.close"})";
        WriteAll(toBrowser_, close + std::string(1, '\0'));
        int status = 0;
        bool ended = false;
        // Up to 200 tries 25 ms apart, about five seconds, before the whole group is killed.
        for (int tries = 0; tries < 200 && !ended; ++tries) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) usleep(25000);
        }
        if (!ended) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        // NOTE: the browser's own children (GPU, renderers) leave with it; any left are killed
        // with its process group.
        kill(-pid_, SIGKILL);
    }
    // This is the system's close again: the string of that name above lives only inside its block.
    if (toBrowser_ >= 0) close(toBrowser_);
    if (fromBrowser_ >= 0) close(fromBrowser_);
    std::error_code ignored;
    // The profile goes last, when the browser no longer writes to it. The error_code overload
    // reports failure without throwing, as a destructor must not throw.
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ignored);
}

bool Browser::ReadMessage(std::string& message, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        // Messages end with a null byte, and one read may bring several or part of one. What
        // follows the first stays in buffer_ for the next call, and a message already buffered is
        // returned even after the deadline.
        const std::size_t end = buffer_.find('\0');
        if (end != std::string::npos) {
            message = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{fromBrowser_, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the top, where the time left is worked out
        // afresh and decides whether to stop.
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[65536];
        const ssize_t count = read(fromBrowser_, chunk, sizeof chunk);
        if (count <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

void Browser::Collect(const Json& message) {
    const std::string& method = message["method"].text;
    if (method == "Runtime.consoleAPICalled") {
        std::string line;
        for (const Json& argument : message["params"]["args"].items) {
            if (!line.empty()) line += ' ';
            line += argument["type"].text == "string" ? argument["value"].text : argument["description"].text;
        }
        consoleLines_.push_back(line);
    } else if (method == "Log.entryAdded") {
        // The browser's own lines: a failed request, a blocked feature.
        const Json& entry = message["params"]["entry"];
        consoleLines_.push_back(entry["level"].text + ": " + entry["text"].text + " " + entry["url"].text);
    } else if (method == "Runtime.bindingCalled") {
        bindingCalls_.push_back(message["params"]["name"].text + ":" + message["params"]["payload"].text);
    } else if (method == "Runtime.exceptionThrown") {
        const Json& details = message["params"]["exceptionDetails"];
        exceptions_.push_back(details["exception"].Has("description") ? details["exception"]["description"].text
                                                                      : details["text"].text);
    }
}

Json Browser::Command(const std::string& method, const std::string& params, bool toBrowser) {
    if (pid_ <= 0 || toBrowser_ < 0) return {};
    const int id = nextId_++;
    // params is inserted as it stands and must already be a JSON object; strings within it need
    // Quoted.
    std::string text = "{\"id\":" + std::to_string(id) + ",\"method\":" + Quoted(method) + ",\"params\":" + params;
    if (!toBrowser) text += ",\"sessionId\":" + Quoted(sessionId_);
    text += "}";
    if (!WriteAll(toBrowser_, text + std::string(1, '\0'))) return {};
    // One limit for the whole exchange: events that arrive in between do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string message;
    while (ReadMessage(message, deadline)) {
        const Json answer = ParseJson(message);
        // The kind is checked because an event has no id, and a missing member would otherwise
        // read as number 0.
        if (answer["id"].kind == Json::Kind::Number && static_cast<int>(answer["id"].number) == id) {
            if (answer.Has("error")) {
                std::fprintf(stderr, "DevTools %s failed: %s\n", method.c_str(), message.c_str());
                return {};
            }
            return answer["result"];
        }
        // Events that arrive ahead of the answer are collected here, so none is lost while a
        // command waits.
        Collect(answer);
    }
    std::fprintf(stderr, "DevTools %s: no answer\n", method.c_str());
    return {};
}

Json Browser::Evaluate(const std::string& expression) {
    // returnByValue sends arrays and objects as JSON instead of a handle to them, which lets
    // callers read items directly.
    const Json result = Command("Runtime.evaluate", "{\"expression\":" + Quoted(expression) +
                                                        ",\"returnByValue\":true,\"awaitPromise\":true}");
    if (result.Has("exceptionDetails")) {
        std::fprintf(stderr, "evaluating %s threw: %s\n", expression.c_str(),
                     result["exceptionDetails"]["exception"]["description"].text.c_str());
        return {};
    }
    // The outer result describes the value and holds it as a member. An expression giving
    // undefined has no such member and comes back as Null.
    return result["result"]["value"];
}

void StaticServer::SetPageScript(std::string script) {
    const std::lock_guard<std::mutex> hold(requestsLock_);
    pageScript_ = std::move(script);
}

void Browser::Navigate(const std::string& url) { Command("Page.navigate", "{\"url\":" + Quoted(url) + "}"); }

std::string Browser::TabTitle() {
    const Json targets = Command("Target.getTargets", "{}", true);
    for (const Json& target : targets["targetInfos"].items)
        if (target["type"].text == "page" && target["attached"].boolean) return target["title"].text;
    return {};
}

std::string Browser::Console() {
    std::string text;
    for (const std::string& line : consoleLines_) text += line + "\n";
    return text;
}

bool PageBrowser::WaitFor(const std::string& expression, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const Json value = Evaluate("!!(" + expression + ")");
        if (value.kind == Json::Kind::Bool && value.boolean) return true;
        Pump(std::chrono::milliseconds(20));
    }
    return false;
}

// Lasts the full duration unless the pipe closes, which ends it at once.
void Browser::Pump(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::string message;
    while (ReadMessage(message, deadline)) Collect(ParseJson(message));
}

harness::Image Browser::Screenshot(double x, double y, double width, double height) {
    char clip[200];
    // The clip is in CSS pixels, and at scale 1 the picture has device pixels: at a ratio of 1.5,
    // 630 x 456.67 gives 945 x 685. A failed command yields empty data, which the decoders turn
    // into an empty image.
    std::snprintf(clip, sizeof clip, R"({"format":"png","clip":{"x":%g,"y":%g,"width":%g,"height":%g,"scale":1}})", x,
                  y, width, height);
    return DecodePng(DecodeBase64(Command("Page.captureScreenshot", clip)["data"].text));
}

std::string DecodeBase64(const std::string& text) {
    std::string out;
    unsigned accumulator = 0;
    int bits = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else continue;
        // Each character adds six bits and a byte leaves once eight are there. For "TWFu", T (19)
        // and W (22) make 1238 in twelve bits; shifted right by four that is 77, 'M', and four
        // bits wait for the next character. Older bits shift out of the unsigned value, and bits
        // left at the end are dropped.
        accumulator = (accumulator << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    return out;
}

harness::Image DecodePng(const std::string& bytes) {
    png_image png{};
    // libpng's simplified reader requires the version before the first call.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return {};
    // Set after the header has been read, as that call fills in the format, and before
    // PNG_IMAGE_SIZE, which depends on it: three bytes a pixel.
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return {};
    harness::Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    // The rows are packed without padding, so pixel i starts at byte 3 i; the bytes 240, 240, 240
    // become 0xF0F0F0.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    return image;
}

}  // namespace web

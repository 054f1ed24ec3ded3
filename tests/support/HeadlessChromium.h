/*
 * Runs a headless browser as a child process and exchanges DevTools JSON with it over two pipes.
 * The constructor forks chromium with a throwaway profile folder and wires its fd 3 and 4 to m_out
 * and m_in. openTab should come next, so that later page commands carry a session. command writes
 * one message and calls pump until its answer appears; pump also passes events to event, which
 * records load completion for navigate and error reports for errors(). evaluate, waitUntil and
 * both screenshot methods are built on command, and the destructor stops the child and deletes the
 * profile.
 */
#pragma once

// Debian's chromium, headless, driven through its DevTools protocol over a pipe pair
// (--remote-debugging-pipe: NUL-ended JSON messages, commands on its fd 3, answers and events on
// its fd 4), so that a test sees a page as a user's browser does: scripts run, events arrive,
// the console reports errors. Started by the test, stopped by its process id.

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kavetra::browsertest {

// The chromium program, or an empty text where it is not installed.
inline std::string chromiumProgram() {
    // Only these two fixed paths are checked; PATH is not searched.
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

class HeadlessChromium {
public:
    explicit HeadlessChromium(const std::string& program) {
        // mkdtemp replaces the X's in place, so pattern afterwards holds the name of the folder it
        // created.
        char pattern[] = "/tmp/kavetra-chromium-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_profile = pattern;
        int toBrowser[2];
        int fromBrowser[2];
        // O_CLOEXEC keeps these ends out of any other child; the dup2 copies made in the child do
        // not carry the flag, so only fd 3 and 4 survive execv.
        if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_pid = ::fork();
        // In the child, fd 3 becomes the read end for commands and fd 4 the write end for answers,
        // the numbers chromium uses with --remote-debugging-pipe.
        if (m_pid == 0) {
            ::dup2(toBrowser[0], 3);
            ::dup2(fromBrowser[1], 4);
            // The browser's own output on stdout and stderr is discarded.
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            const std::string profile = "--user-data-dir=" + m_profile.string();
            const char* arguments[] = {program.c_str(),
                                       "--headless",
                                       "--no-sandbox",
                                       "--disable-gpu",
                                       "--no-first-run",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--disable-extensions",
                                       "--remote-debugging-pipe",
                                       profile.c_str(),
                                       "about:blank",
                                       nullptr};
            ::execv(program.c_str(), const_cast<char* const*>(arguments));
            ::_exit(127);
        }
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        // With the child's ends closed, a read on m_in sees end of file once chromium exits, and a
        // write to m_out then fails.
        m_out = toBrowser[1];
        m_in = fromBrowser[0];
    }

    ~HeadlessChromium() {
        // m_pid stays -1 after a failed fork, leaving no process to stop.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Sends SIGTERM, then checks up to 50 times, 100 ms apart (about 5 seconds), before
            // SIGKILL; the blocking waitpid then reaps the child.
            for (int i = 0; i < 50 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        ::close(m_out);
        ::close(m_in);
        // Errors while removing the profile are ignored, so the destructor does not throw.
        std::error_code ignored;
        std::filesystem::remove_all(m_profile, ignored);
    }
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    // A new tab, attached: the later commands go to it. Console and exceptions are collected.
    void openTab(int width = 1000, int height = 1400) {
        // Target commands are sent without a session (see command), so these two run on the
        // browser itself.
        const nlohmann::json target = command("Target.createTarget", {{"url", "about:blank"}});
        // flatten makes the tab's messages arrive on the same pipe, tagged with sessionId, instead
        // of wrapped inside other messages.
        const nlohmann::json session =
            command("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
        m_session = session["sessionId"].get<std::string>();
        // Enabling these domains is what makes load, console, exception and log events arrive for
        // event().
        command("Page.enable");
        command("Runtime.enable");
        command("Log.enable");
        command(
            "Emulation.setDeviceMetricsOverride",
            {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
    }

    // Loads `url` and waits for its load event; false when it did not come in time.
    bool navigate(const std::string& url, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        // Reset before sending, so a load event from an earlier page does not count, while one
        // read during command's own pumping does.
        m_loaded = false;
        command("Page.navigate", {{"url", url}});
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!m_loaded && std::chrono::steady_clock::now() < end) {
            pump(std::chrono::milliseconds(100));
        }
        return m_loaded;
    }

    // The value of a JavaScript expression (promises awaited), as JSON.
    nlohmann::json evaluate(const std::string& expression) {
        // returnByValue returns objects and arrays as JSON; awaitPromise makes async expressions
        // resolve before the answer comes.
        const nlohmann::json answer =
            command("Runtime.evaluate",
                    {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
        if (answer.contains("exceptionDetails")) {
            throw std::runtime_error("script failed: " + answer["exceptionDetails"].dump());
        }
        // An undefined result has no value field and comes back as JSON null.
        return answer["result"].value("value", nlohmann::json());
    }

    // Evaluates `expression` until it is true; false when it never was within `timeout`.
    bool waitUntil(const std::string& expression, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // do-while: the expression is evaluated at least once, even with a zero timeout.
        do {
            // Only a JSON true counts; a truthy number or string does not.
            if (evaluate(expression) == true) {
                return true;
            }
            pump(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // The page as a PNG picture.
    std::string screenshot() {
        const nlohmann::json shot =
            command("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}});
        // The PNG arrives as base64 text in the data field.
        return decodeBase64(shot["data"].get<std::string>());
    }

    // The part of the page that the element with this id covers, as a PNG picture.
    std::string screenshotOf(const std::string& elementId) {
        // Bounding rects are relative to the viewport; adding the scroll offsets gives page
        // coordinates for the clip taken with captureBeyondViewport. An unknown id makes the
        // script throw, and evaluate rethrows that.
        const nlohmann::json box = evaluate(
            "(() => { const r = document.getElementById('" + elementId +
            "').getBoundingClientRect(); return {x: r.x + window.scrollX, y: r.y + window.scrollY,"
            " width: r.width, height: r.height}; })()");
        const nlohmann::json shot =
            command("Page.captureScreenshot", {{"format", "png"},
                                               {"captureBeyondViewport", true},
                                               {"clip",
                                                {{"x", box["x"]},
                                                 {"y", box["y"]},
                                                 {"width", box["width"]},
                                                 {"height", box["height"]},
                                                 {"scale", 1}}}});
        return decodeBase64(shot["data"].get<std::string>());
    }

    // Errors the page reported: console.error, uncaught exceptions, failed loads, CSP refusals.
    const std::vector<std::string>& errors() const { return m_errors; }

    // One DevTools command and its result; throws on an error answer or after `timeout`.
    nlohmann::json command(const std::string& method,
                           nlohmann::json params = nlohmann::json::object(),
                           std::chrono::seconds timeout = std::chrono::seconds(30)) {
        // Ids start at 1 and grow by one per command, so each answer can be matched to the command
        // that asked for it.
        const int id = ++m_lastId;
        nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        // Once a tab is attached, every command except Target ones is sent to it.
        if (!m_session.empty() && !method.starts_with("Target.")) {
            message["sessionId"] = m_session;
        }
        // A NUL byte ends each message on the pipe.
        const std::string text = message.dump() + '\0';
        // write may accept only part of a long message; the loop goes on until every byte is out.
        for (size_t written = 0; written < text.size();) {
            const ssize_t n = ::write(m_out, text.data() + written, text.size() - written);
            if (n <= 0) {
                throw std::runtime_error("chromium closed its pipe");
            }
            written += static_cast<size_t>(n);
        }
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // Answers to other ids stay queued in m_answers for their own callers; events read
            // while waiting are handled inside pump.
            if (auto answer = takeAnswer(id)) {
                if (answer->contains("error")) {
                    throw std::runtime_error(method + ": " + (*answer)["error"].dump());
                }
                return (*answer)["result"];
            }
            pump(std::chrono::milliseconds(100));
        }
        throw std::runtime_error(method + ": no answer");
    }

private:
    // Linear search over answers that no caller has taken yet.
    std::optional<nlohmann::json> takeAnswer(int id) {
        for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
            if ((*it)["id"] == id) {
                nlohmann::json answer = std::move(*it);
                m_answers.erase(it);
                return answer;
            }
        }
        return std::nullopt;
    }

    // Reads what chromium wrote within `wait`, sorting answers from events.
    void pump(std::chrono::milliseconds wait) {
        pollfd fd{m_in, POLLIN, 0};
        // On a timeout or a poll error nothing is read this round.
        if (::poll(&fd, 1, static_cast<int>(wait.count())) <= 0) {
            return;
        }
        char buffer[65536];
        // One read may end mid-message or hold several messages; m_buffer carries the unfinished
        // tail over to the next call.
        const ssize_t n = ::read(m_in, buffer, sizeof buffer);
        // 0 means end of file: chromium exited or closed its fd 4.
        if (n <= 0) {
            throw std::runtime_error("chromium ended");
        }
        m_buffer.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = m_buffer.find('\0')) != std::string::npos;) {
            nlohmann::json message = nlohmann::json::parse(m_buffer.substr(0, end));
            m_buffer.erase(0, end + 1);
            // A message with an id answers a command; one without is an event.
            if (message.contains("id")) {
                m_answers.push_back(std::move(message));
            } else {
                event(message);
            }
        }
    }

    void event(const nlohmann::json& message) {
        const std::string method = message.value("method", "");
        const nlohmann::json& params = message["params"];
        // Only these four kinds are kept; every other event is dropped.
        if (method == "Page.loadEventFired") {
            m_loaded = true;
        } else if (method == "Runtime.exceptionThrown") {
            m_errors.push_back("exception: " + params["exceptionDetails"].dump());
        } else if (method == "Runtime.consoleAPICalled" && params.value("type", "") == "error") {
            m_errors.push_back("console.error: " + params["args"].dump());
        } else if (method == "Log.entryAdded" && params["entry"].value("level", "") == "error") {
            const nlohmann::json& entry = params["entry"];
            // A log entry without text, url or line number shows an empty text, an empty url or 0
            // in its place.
            m_errors.push_back("log: " + entry.value("text", "") + " (" + entry.value("url", "") +
                               ":" + std::to_string(entry.value("lineNumber", 0)) + ")");
        }
    }

    // Packs 6 bits per alphabet character and takes out a byte each time 8 are held; '=', line
    // breaks and any other character are skipped, and leftover bits are dropped. Example: "TWE=":
    // T=19 and W=22 give 12 bits and the byte 0x4D 'M'; E=4 brings 10 bits and the byte 0x61 'a';
    // '=' is skipped, so the result is "Ma".
    static std::string decodeBase64(const std::string& text) {
        std::string bytes;
        unsigned value = 0;
        int bits = 0;
        for (const char c : text) {
            int digit = -1;
            if (c >= 'A' && c <= 'Z') {
                digit = c - 'A';
            } else if (c >= 'a' && c <= 'z') {
                digit = c - 'a' + 26;
            } else if (c >= '0' && c <= '9') {
                digit = c - '0' + 52;
            } else if (c == '+') {
                digit = 62;
            } else if (c == '/') {
                digit = 63;
            } else {
                continue;
            }
            // value keeps shifting left; high bits lost to unsigned wraparound belong to bytes
            // already taken out, and & 0xff keeps only the current byte.
            value = (value << 6) | static_cast<unsigned>(digit);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes.push_back(static_cast<char>((value >> bits) & 0xff));
            }
        }
        return bytes;
    }

    pid_t m_pid = -1;
    // Our write end; the child reads it as fd 3.
    int m_out = -1;
    // Our read end; the child writes it as fd 4.
    int m_in = -1;
    std::filesystem::path m_profile;
    // Empty until openTab attaches a tab.
    std::string m_session;
    std::string m_buffer;
    // Answers already read but not yet claimed by command.
    std::vector<nlohmann::json> m_answers;
    std::vector<std::string> m_errors;
    int m_lastId = 0;
    // Set by Page.loadEventFired and cleared by navigate.
    bool m_loaded = false;
};

} // namespace kavetra::browsertest

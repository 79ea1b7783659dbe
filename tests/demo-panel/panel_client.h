// What the demo panel tests share: a panel per test, an HTTP client that
// speaks the panel's conventions, and hand-written state files.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "demo_panel_process.h"

namespace paneltest {

inline constexpr const char* kDemoEmail = "demo@orvelvpn.local";
inline constexpr const char* kDemoPassword = "demo12345";

struct Answer {
    int status = 0;  // 0: no answer at all
    std::string text;
    Json body;  // the parsed body; null when it is not JSON
    // The name lookup ignores case, as `httplib::Headers` does. An absent header and an empty one
    // both give "".
    std::string header(const char* name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    httplib::Headers headers;
};

inline std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

class Client {
public:
    // Both timeouts are in seconds. A panel that hangs ends as an `Answer` with status 0 instead
    // of blocking the test run.
    explicit Client(quint16 port) : http_("127.0.0.1", port) {
        http_.set_connection_timeout(5);
        http_.set_read_timeout(10);
    }

    // Sends the token the way the client does: header and query parameter.
    Answer get(const std::string& path, const std::string& token = {},
               httplib::Headers headers = {}) {
        // `headers` is a by-value copy, so adding to it leaves the caller's set alone.
        if (!token.empty()) headers.emplace("authorization", token);
        return wrap(http_.Get(withToken(path, token), headers));
    }
    Answer post(const std::string& path, const Json& body, const std::string& token = {},
                httplib::Headers headers = {}) {
        if (!token.empty()) headers.emplace("authorization", token);
        return wrap(http_.Post(withToken(path, token), headers, body.dump(), "application/json"));
    }
    // Sends the body byte for byte, so a test can post text that is not valid JSON, which `post`
    // cannot produce.
    Answer postRaw(const std::string& path, const std::string& body) {
        return wrap(http_.Post(path, body, "application/json"));
    }
    // Signs in and gives the session token ("" on failure, with a test failure).
    std::string login(const std::string& email, const std::string& password) {
        const Answer a =
            post("/api/v3/passport/auth/login", Json{{"email", email}, {"password", password}});
        // A non-fatal check, because GoogleTest's ASSERT macros need a function returning void.
        // The status is tested again below so that an error body is not searched for a token.
        EXPECT_EQ(a.status, 200) << a.text;
        return a.status == 200 ? a.body["data"]["auth_data"].get<std::string>() : std::string();
    }

private:
    // Picks the separator by looking for an existing query: "/a" with token "t" gives
    // "/a?auth_data=t", and "/a?x=3" gives "/a?x=3&auth_data=t".
    static std::string withToken(const std::string& path, const std::string& token) {
        if (token.empty()) return path;
        return path + (path.find('?') == std::string::npos ? "?" : "&") + "auth_data=" + token;
    }
    static Answer wrap(const httplib::Result& result) {
        Answer a;
        if (!result) return a;
        a.status = result->status;
        a.text = result->body;
        a.headers = result->headers;
        // Parsing with exceptions off marks bad input as discarded. The next line turns that into
        // null, so plain-text payloads pass through here like JSON answers.
        a.body = Json::parse(a.text, nullptr, false);
        if (a.body.is_discarded()) a.body = nullptr;
        return a;
    }

    httplib::Client http_;
};

// The caller owns the process. `extraArgs` come after `--no-proxies`, which is passed on every
// start made here.
inline std::unique_ptr<DemoPanelProcess> startPanel(const QStringList& extraArgs = {},
                                                    const QString& stateFile = {}) {
    return std::make_unique<DemoPanelProcess>(
        DemoPanelProcess::programFromEnvironment(),
        QStringList{QStringLiteral("--no-proxies")} + extraArgs, stateFile);
}

// A failed ASSERT leaves only this function; the calling test carries on. The file is closed on
// return, so a panel started afterwards sees the whole content.
inline void writeFile(const QString& path, const std::string& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content.data(), static_cast<qint64>(content.size())),
              static_cast<qint64>(content.size()));
}

// A file that cannot be opened reads as "", the same as an empty one.
inline std::string readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

}  // namespace paneltest

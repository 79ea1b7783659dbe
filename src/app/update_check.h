// The application update check: at most once per 30 minutes and never again
// in a run once the update dialog has been shown, it reads the service's
// "/app_update" manifest and asks the window for the update dialog when the
// desktop entry names another version. Failures end the check silently.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "common/json.h"

class UpdateCheck {
public:
    struct Dependencies {
        std::function<int64_t()> nowMs;
        // GET of the manifest; throws on failure.
        std::function<QCoro::Task<Json>(QString url)> fetch;
        // The dialog (default: the window's, through DialogHub).
        std::function<void(QString link, int64_t versionCode, QString versionName)> show;
        QString installedName;
        QString installedBuild;
    };

    // The process-wide check, on the real clock, network and window.
    static UpdateCheck& instance();

    explicit UpdateCheck(Dependencies dependencies);

    // tryUpdateApp: returns at once; the request runs in the background.
    void tryUpdateApp();
    // The same, for tests that wait for the request to end. False when the
    // gate stopped it before any request.
    QCoro::Task<bool> check();

    bool dialogShown() const { return dialogShown_; }
    std::optional<int64_t> lastCheckMs() const { return lastCheckMs_; }

    static constexpr int64_t kIntervalMs = 1800000;

private:
    Dependencies deps_;
    std::optional<int64_t> lastCheckMs_;
    bool dialogShown_ = false;
};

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
        // The dialog (the window's, handed in by whoever wires the check).
        std::function<void(QString link, int64_t versionCode, QString versionName)> show;
        QString installedName;
        QString installedBuild;
    };

    // The real clock, network and version; no dialog until setShow.
    static Dependencies live();

    explicit UpdateCheck(Dependencies dependencies);

    // The window's update dialog (empty when the window goes).
    void setShow(decltype(Dependencies::show) show) { deps_.show = std::move(show); }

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

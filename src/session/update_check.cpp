#include "session/update_check.h"

#include <QDateTime>

#include "platform/device_info.h"
#include "service/answers.h"
#include "service/http_utils.h"
#include "service/web_model.h"
#include "session/detached.h"
#include "session/log.h"

namespace {
// Outside the coroutine: g++ 12 cannot expand the logging macros inside one.
void logLine(const QString& line) {
    qCInfo(lcSession).noquote() << "update check:" << line;
}
}  // namespace

UpdateCheck::Dependencies UpdateCheck::live() {
    return Dependencies{
        [] { return QDateTime::currentMSecsSinceEpoch(); },
        [](QString url) { return HttpUtils::get(std::move(url)); },
        {},
        applicationVersionName(),
        applicationBuildNumber(),
    };
}

UpdateCheck::UpdateCheck(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void UpdateCheck::tryUpdateApp() {
    Detached::run(check(), QStringLiteral("update check"));
}

QCoro::Task<bool> UpdateCheck::check() {
    if (dialogShown_) co_return false;
    const int64_t now = deps_.nowMs();
    if (lastCheckMs_ && now - *lastCheckMs_ <= kIntervalMs - 1) co_return false;
    lastCheckMs_ = now;
    Json body;
    try {
        // Named, not a temporary: g++ 12 destroys temporaries of a co_await
        // expression twice.
        QString url = WebModel::getWeb().url(QStringLiteral("app_update"));
        QCoro::Task<Json> request = deps_.fetch(std::move(url));
        body = co_await std::move(request);
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8(e.what()));
        co_return true;
    }
    if (body.is_null() || (body.is_string() && body.get_ref<const std::string&>().empty()))
        co_return true;
    const auto entry = Answers::desktopUpdate(body);
    if (!entry) {
        logLine(QStringLiteral("no usable desktop entry"));
        co_return true;
    }
    const auto update = Answers::isUpdate(*entry, deps_.installedName, deps_.installedBuild);
    if (!update || !*update) co_return true;
    dialogShown_ = true;
    logLine(QStringLiteral("version ") + QString::fromStdString(entry->versionName) +
            QStringLiteral(" is available"));
    if (deps_.show) {
        deps_.show(QString::fromStdString(entry->link), entry->versionCode,
                   QString::fromStdString(entry->versionName));
    }
    co_return true;
}

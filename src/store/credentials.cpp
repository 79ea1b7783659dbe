#include "store/credentials.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <memory>

#include "store/log.h"

namespace {

const QString kService = QStringLiteral("OrvelVPN");
const QString kEntry = QStringLiteral("password");
// A credential store that never answers (a session bus without a working
// secret service) must not hold a sign-in up for ever.
constexpr std::chrono::milliseconds kAnswerTimeout{5000};

// Jobs are deleted with deleteLater(): the coroutine resumes from inside the
// job's finished() signal, where deleting the sender is not allowed.
struct LaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename JobT>
std::unique_ptr<JobT, LaterDelete> makeJob() {
    std::unique_ptr<JobT, LaterDelete> job(new JobT(kService));
    job->setAutoDelete(false);
    // Never fall back to a plain-text settings file.
    job->setInsecureFallback(false);
    job->setKey(kEntry);
    return job;
}

}  // namespace

namespace WebHelper {

QCoro::Task<bool> setPassword(QString password) {
    auto job = makeJob<QKeychain::WritePasswordJob>();
    job->setTextData(password);
    password.fill(QLatin1Char('\0'));
    job->start();
    const std::chrono::milliseconds timeout = kAnswerTimeout;
    const auto answered = co_await qCoro(job.get(), &QKeychain::Job::finished, timeout);
    if (!answered) {
        qCWarning(lcStore).noquote()
            << "the password was not saved: the secure credential store did not answer";
        co_return false;
    }
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcStore).noquote()
            << "the password was not saved: no secure credential store is available ("
            << job->errorString() << ")";
        co_return false;
    }
    co_return true;
}

QCoro::Task<QString> getPassword() {
    auto job = makeJob<QKeychain::ReadPasswordJob>();
    job->start();
    const std::chrono::milliseconds timeout = kAnswerTimeout;
    const auto answered = co_await qCoro(job.get(), &QKeychain::Job::finished, timeout);
    if (!answered) {
        qCWarning(lcStore).noquote()
            << "cannot read the saved password: the secure credential store did not answer";
        co_return QString();
    }
    switch (job->error()) {
        case QKeychain::NoError: co_return job->textData();
        case QKeychain::EntryNotFound: co_return QString();
        default:
            qCWarning(lcStore).noquote()
                << "cannot read the saved password from the secure credential store ("
                << job->errorString() << ")";
            co_return QString();
    }
}

}  // namespace WebHelper

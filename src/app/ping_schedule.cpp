#include "app/ping_schedule.h"

#include <QPointer>

#include <algorithm>
#include <exception>

#include "app/log.h"
#include "session/latency.h"
#include "store/settings.h"
#include "xray/convert.h"

PingSchedule::PingSchedule(QObject* parent)
    : QObject(parent), clock_(std::make_shared<QtListClock>()) {
    measure_ = [](QString link, std::optional<std::string> parsedConfig) {
        return Latency::pingCustom(std::move(link), false, std::move(parsedConfig));
    };
}

PingSchedule::~PingSchedule() {
    dispose();
}

void PingSchedule::setClock(std::shared_ptr<ListClock> clock) {
    cancelFlush();
    clock_ = std::move(clock);
}

void PingSchedule::setMeasure(Measure measure) {
    measure_ = std::move(measure);
}

std::optional<int> PingSchedule::result(int position) const {
    const auto found = results_.find(position);
    return found == results_.end() ? std::nullopt : std::optional<int>(found->second);
}

void PingSchedule::bumpGeneration() {
    ++generation_;
    Q_EMIT generationChanged();
}

void PingSchedule::cancelFlush() {
    if (flushTimer_ == 0) return;
    clock_->cancel(flushTimer_);
    flushTimer_ = 0;
}

void PingSchedule::reset() {
    bumpGeneration();
    cancelFlush();
    pending_.clear();
    results_.clear();
    pinging_.clear();
}

void PingSchedule::dispose() {
    if (disposed_) return;
    disposed_ = true;
    bumpGeneration();
    cancelFlush();
}

QCoro::Task<> PingSchedule::run(Links links) {
    if (disposed_) co_return;
    QPointer<PingSchedule> self(this);
    cancelFlush();
    pending_.clear();
    bumpGeneration();
    const int generation = generation_;
    cursor_ = 0;
    const QList<int> wasPinging(pinging_.begin(), pinging_.end());
    pinging_.clear();
    if (!wasPinging.isEmpty()) Q_EMIT positionsChanged(wasPinging);

    auto shared = std::make_shared<const Links>(std::move(links));
    auto configs = std::make_shared<Links>();
    if (Utils::getPingUsed() != 0) {
        QCoro::Task<Links> converting = Utils::parseConfigsV2RayInBackground(*shared);
        *configs = co_await std::move(converting);
        if (!self || !isCurrent(generation)) co_return;
    }

    const int workers = std::min(int(shared->size()), kWorkers);
    std::vector<QCoro::Task<>> running;
    running.reserve(size_t(workers));
    for (int k = 0; k < workers; ++k) running.push_back(worker(k, generation, shared, configs));
    for (QCoro::Task<>& each : running) co_await std::move(each);
}

QCoro::Task<> PingSchedule::worker(int index, int generation, std::shared_ptr<const Links> links,
                                   std::shared_ptr<const Links> configs) {
    QPointer<PingSchedule> self(this);
    ClockSleep stagger(clock_, index * kWorkerStagger);
    co_await stagger;
    while (true) {
        if (!self || !isCurrent(generation)) co_return;
        const int position = cursor_++;
        if (position >= int(links->size())) co_return;
        std::optional<std::string> config;
        if (size_t(position) < configs->size()) config = (*configs)[size_t(position)];
        QCoro::Task<> measuring =
            measureOne(position, generation, (*links)[size_t(position)], std::move(config));
        co_await std::move(measuring);
    }
}

QCoro::Task<> PingSchedule::measureOne(int position, int generation,
                                       std::optional<std::string> link,
                                       std::optional<std::string> parsedConfig) {
    QPointer<PingSchedule> self(this);
    if (generation == generation_ && pinging_.insert(position).second) {
        Q_EMIT positionsChanged({position});
    }
    // The core method measures the converted configuration; a link it could
    // not convert counts as failed without a measurement.
    const bool coreMethod = Utils::getPingUsed() != 0;
    int result = -1;
    if (link && !link->empty() && !(coreMethod && !parsedConfig)) {
        try {
            QCoro::Task<int> measuring =
                measure_(QString::fromStdString(*link), std::move(parsedConfig));
            result = co_await std::move(measuring);
        } catch (const std::exception& e) {
            qCDebug(lcApp) << "latency of" << position << "failed:" << e.what();
            result = -1;
        }
    }
    if (!self) co_return;
    queueResult(position, result, generation);
}

void PingSchedule::queueResult(int position, int value, int generation) {
    if (!isCurrent(generation)) return;
    pending_[position] = value;
    if (flushTimer_ != 0) return;
    QPointer<PingSchedule> self(this);
    flushTimer_ = clock_->start(kFlushDelay, [self, generation] {
        if (self) self->flush(generation);
    });
}

void PingSchedule::flush(int generation) {
    flushTimer_ = 0;
    if (!isCurrent(generation)) {
        pending_.clear();
        return;
    }
    std::map<int, int> batch;
    batch.swap(pending_);
    QList<int> positions;
    positions.reserve(qsizetype(batch.size()));
    for (const auto& [position, value] : batch) {
        pinging_.erase(position);
        results_[position] = value;
        positions.push_back(position);
    }
    Q_EMIT positionsChanged(positions);
    Q_EMIT batchShown();
}

#include "app/ping_schedule.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

#include "app/log.h"
#include "session/latency.h"
#include "store/settings.h"
#include "xray/convert.h"
#include "xray/dns_presets.h"

// The configurations of one run, converted in batches on a background worker.
// Taking a position's configuration starts its batch (and the next one, so
// the workers rarely wait) and hands the text over; a batch is dropped once
// all its positions were taken.
class PingSchedule::Conversions {
public:
    Conversions(std::shared_ptr<const ServerList> servers, Json dns)
        : servers_(std::move(servers)), dns_(std::move(dns)) {}

    QCoro::Task<std::optional<std::string>> take(int position) {
        const int index = position / kConvertBatch;
        start(index);
        start(index + 1);
        // Several workers may wait for one batch: each waits for its end
        // only, the texts stay in the batch.
        QFuture<void> done = batches_.at(index).done;
        if (!done.isFinished()) co_await done;
        Batch& batch = batches_.at(index);
        std::optional<std::string> config =
            std::move((*batch.configs)[size_t(position - index * kConvertBatch)]);
        if (--batch.left == 0) batches_.erase(index);
        co_return config;
    }

private:
    struct Batch {
        QFuture<void> done;
        std::shared_ptr<Links> configs;
        int left = 0;
    };
    void start(int index) {
        const int first = index * kConvertBatch;
        if (first >= int(servers_->size()) || index < next_) return;
        for (; next_ <= index; ++next_) {
            const int from = next_ * kConvertBatch;
            const int to = std::min(from + kConvertBatch, int(servers_->size()));
            Links part;
            part.reserve(size_t(to - from));
            for (int i = from; i < to; ++i) part.push_back((*servers_)[size_t(i)].data);
            Batch batch;
            batch.left = to - from;
            batch.configs = std::make_shared<Links>();
            batch.done =
                QtConcurrent::run([part = std::move(part), dns = dns_, out = batch.configs] {
                    *out = Utils::parseConfigsV2RayWith(part, dns);
                });
            batches_.emplace(next_, std::move(batch));
        }
    }

    std::shared_ptr<const ServerList> servers_;
    Json dns_;
    std::map<int, Batch> batches_;
    int next_ = 0;  // the first batch not started
};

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

QCoro::Task<> PingSchedule::run(std::shared_ptr<const ServerList> servers) {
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

    if (!servers) servers = std::make_shared<const ServerList>();
    // dnsCustom reads the store: on this thread, once per run.
    std::shared_ptr<Conversions> configs;
    if (Utils::getPingUsed() != 0)
        configs = std::make_shared<Conversions>(servers, Utils::dnsCustom());

    const int workers = std::min(int(servers->size()), kWorkers);
    std::vector<QCoro::Task<>> running;
    running.reserve(size_t(workers));
    for (int k = 0; k < workers; ++k) running.push_back(worker(k, generation, servers, configs));
    for (QCoro::Task<>& each : running) co_await std::move(each);
}

QCoro::Task<> PingSchedule::worker(int index, int generation,
                                   std::shared_ptr<const ServerList> servers,
                                   std::shared_ptr<Conversions> configs) {
    QPointer<PingSchedule> self(this);
    ClockSleep stagger(clock_, index * kWorkerStagger);
    co_await stagger;
    while (true) {
        if (!self || !isCurrent(generation)) co_return;
        const int position = cursor_++;
        if (position >= int(servers->size())) co_return;
        std::optional<std::string> config;
        if (configs) {
            QCoro::Task<std::optional<std::string>> converting = configs->take(position);
            config = co_await std::move(converting);
            if (!self || !isCurrent(generation)) co_return;
        }
        QCoro::Task<> measuring =
            measureOne(position, generation, (*servers)[size_t(position)].data, std::move(config));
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

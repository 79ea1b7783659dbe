// The latency of a list of share links, measured eight at a time: the
// workers start 40 ms apart and share one cursor, results are shown in
// batches 80 ms after the first of a batch, and a new run (or a new list)
// drops whatever the old one still reports. Results are kept by position.
// The core method measures converted configurations; they are converted on
// a background worker a few dozen at a time just ahead of the cursor, so a
// long list never holds every configuration at once.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/list_clock.h"
#include "service/server.h"

class PingSchedule : public QObject {
    Q_OBJECT

public:
    // Measures one share link; the default is Latency::pingCustom.
    using Measure =
        std::function<QCoro::Task<int>(QString link, std::optional<std::string> parsedConfig)>;
    using Links = std::vector<std::optional<std::string>>;

    static constexpr int kWorkers = 8;
    static constexpr std::chrono::milliseconds kWorkerStagger{40};
    static constexpr std::chrono::milliseconds kFlushDelay{80};
    // Links converted together for the core method.
    static constexpr int kConvertBatch = 32;

    explicit PingSchedule(QObject* parent = nullptr);
    ~PingSchedule() override;

    void setClock(std::shared_ptr<ListClock> clock);
    void setMeasure(Measure measure);

    // Measures the link of every server (shared, not copied), a new run
    // replacing the one before. Results shown earlier stay until the new run
    // replaces them.
    QCoro::Task<> run(std::shared_ptr<const ServerList> servers);
    // A new list: the run in progress and every result are dropped.
    void reset();
    // For good: runs stop after their current measurement and late results
    // are dropped.
    void dispose();

    bool disposed() const { return disposed_; }
    int generation() const { return generation_; }
    const std::map<int, int>& results() const { return results_; }
    const std::set<int>& pinging() const { return pinging_; }
    const std::map<int, int>& pendingResults() const { return pending_; }
    bool flushScheduled() const { return flushTimer_ != 0; }
    std::optional<int> result(int position) const;
    bool isPinging(int position) const { return pinging_.count(position) > 0; }

Q_SIGNALS:
    void generationChanged();
    // These positions started or stopped measuring, or have a new result.
    void positionsChanged(const QList<int>& positions);
    // A batch of results was shown.
    void batchShown();

private:
    class Conversions;
    QCoro::Task<> worker(int index, int generation, std::shared_ptr<const ServerList> servers,
                         std::shared_ptr<Conversions> configs);
    QCoro::Task<> measureOne(int position, int generation, std::optional<std::string> link,
                             std::optional<std::string> parsedConfig);
    void queueResult(int position, int value, int generation);
    void flush(int generation);
    void cancelFlush();
    void bumpGeneration();
    bool isCurrent(int generation) const { return !disposed_ && generation == generation_; }

    std::shared_ptr<ListClock> clock_;
    Measure measure_;
    std::map<int, int> results_;
    std::set<int> pinging_;
    std::map<int, int> pending_;
    quint64 flushTimer_ = 0;
    int generation_ = 0;
    bool disposed_ = false;
    // Shared by the workers of the newest run.
    int cursor_ = 0;
};

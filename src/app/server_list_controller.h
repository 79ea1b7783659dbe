// The server list screen: the stored servers (or the three load-balancing
// profiles) filtered by the search text, the latency of each server measured
// eight at a time and shown in batches, the choice, and the download of a
// fresh list. The rows of this model are the entries that match the search;
// each row keeps the entry's position in the full list.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service/server.h"

class QTimer;

// One-shot timers on the interface thread. The screen takes its delays from
// here, so a test can drive them by hand.
class ListClock {
public:
    virtual ~ListClock() = default;
    // Calls `fire` once after `delay` unless cancelled first; ids are never 0.
    virtual quint64 start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel(quint64 id) = 0;
};

// ListClock on Qt timers.
class QtListClock : public ListClock {
public:
    ~QtListClock() override;
    quint64 start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void cancel(quint64 id) override;

private:
    QHash<quint64, QTimer*> timers_;
    quint64 next_ = 0;
};

class ServerListController : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // Set before init().
    Q_PROPERTY(
        bool loadBalancing READ loadBalancing WRITE setLoadBalancing NOTIFY loadBalancingChanged)
    Q_PROPERTY(
        int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    // Rows shown (entries matching the search).
    Q_PROPERTY(int count READ rowCountProperty NOTIFY countChanged)
    Q_PROPERTY(int storedServerCount READ storedServerCount NOTIFY itemsChanged)
    Q_PROPERTY(int pingGeneration READ pingGeneration NOTIFY pingGenerationChanged)
    Q_PROPERTY(QString title READ title NOTIFY itemsChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY loadBalancingChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY loadBalancingChanged)

public:
    enum class PingStatus { loading, unknown, good, slow, timeout };
    Q_ENUM(PingStatus)

    enum Role {
        PositionRole = Qt::UserRole + 1,
        NameRole,
        InfoRole,
        LinkRole,
        FlagRole,
        BadgeRole,
        PingStatusRole,
        LatencyTextRole,
        SelectedRole,
    };

    // Measures one share link; the default is Latency::pingCustom.
    using Measure =
        std::function<QCoro::Task<int>(QString link, std::optional<std::string> parsedConfig)>;

    static constexpr int kWorkers = 8;
    static constexpr std::chrono::milliseconds kWorkerStagger{40};
    static constexpr std::chrono::milliseconds kFlushDelay{80};

    explicit ServerListController(QObject* parent = nullptr);
    ~ServerListController() override;

    void setClock(std::shared_ptr<ListClock> clock);
    void setMeasure(Measure measure);

    // The badge of a server text: "VLESS", "SS", …; "" without a scheme.
    static QString protocolOf(const QString& data);
    static PingStatus pingStatusOf(bool pinging, std::optional<int> result);
    // "loading", "unknown", "good", "slow" or "timeout" (the row's pingStatus).
    static QString pingStatusName(PingStatus status);
    // What the row shows next to the indicator.
    static QString latencyText(PingStatus status, std::optional<int> result);
    // The load-balancing profiles as list entries.
    static ServerList loadBalancingItems();

    bool loadBalancing() const { return loadBalancing_; }
    void setLoadBalancing(bool value);
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    QString query() const { return query_; }
    void setQuery(const QString& query);
    bool isRefreshing() const { return isRefreshing_; }
    int pingGeneration() const { return pingGeneration_; }
    int storedServerCount() const;
    QString title() const;
    QString searchHint() const;
    QString emptyText() const;

    const ServerList& items() const { return items_; }
    const std::map<int, int>& pingResults() const { return pingResults_; }
    const std::set<int>& pinging() const { return pinging_; }
    const std::map<int, int>& pendingResults() const { return pendingResults_; }
    bool flushScheduled() const { return flushTimer_ != 0; }
    bool disposed() const { return disposed_; }
    PingStatus pingStatus(int position) const;
    // Positions of the rows, in order.
    const std::vector<int>& visiblePositions() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Loads the entries and the chosen position for the mode.
    Q_INVOKABLE void init();
    // The first frame is on screen: location mode starts measuring.
    Q_INVOKABLE void firstFrameShown();
    // Chooses the entry at `position`: stores it, asks the opener to reload
    // and asks to close with the position.
    Q_INVOKABLE void select(int position);
    Q_INVOKABLE void refresh();
    // The screen is gone: runs stop after their current measurement and
    // late results are dropped.
    Q_INVOKABLE void dispose();

    QCoro::Task<> refreshAll();
    QCoro::Task<> downloadServers();
    QCoro::Task<> pingAll();
    QCoro::Task<> pingOne(int position, int generation, std::optional<std::string> parsedConfig);
    void queuePingResult(int position, int value, int generation);

Q_SIGNALS:
    void loadBalancingChanged();
    void selectedIndexChanged();
    void queryChanged();
    void isRefreshingChanged();
    void countChanged();
    void itemsChanged();
    void pingGenerationChanged();
    // Results were shown (one batch).
    void pingResultsChanged();
    // The opener should reload its server list.
    void refreshRequested();
    // The screen should close with this position as its result.
    void closeRequested(int position);

private:
    QCoro::Task<> pingWorker(
        int worker, int generation,
        std::shared_ptr<const std::vector<std::optional<std::string>>> configs);
    void flushPending(int generation);
    void cancelFlush();
    void bumpGeneration();
    void reloadItems();
    void rebuildRows();
    void positionsChanged(const std::vector<int>& positions, const QList<int>& roles);
    bool isGone() const { return disposed_; }
    int rowOf(int position) const;
    int rowCountProperty() const { return int(rows_.size()); }

    std::shared_ptr<ListClock> clock_;
    Measure measure_;
    bool loadBalancing_ = false;
    ServerList items_;
    int selectedIndex_ = 0;
    std::map<int, int> pingResults_;
    std::set<int> pinging_;
    std::map<int, int> pendingResults_;
    quint64 flushTimer_ = 0;
    int pingGeneration_ = 0;
    bool isRefreshing_ = false;
    QString query_;
    bool disposed_ = false;
    // Shared by the workers of the newest run.
    int cursor_ = 0;
    std::vector<int> rows_;
    std::vector<int> rowOfPosition_;
};

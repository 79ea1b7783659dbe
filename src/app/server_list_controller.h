// The server list screen: the stored servers (or the three load-balancing
// profiles) as rows to search and choose from, their latency measured once
// the screen is shown, and the download of a fresh list. The rows are a
// ServerListModel; the measuring is a PingSchedule.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/ping_schedule.h"
#include "app/server_list_model.h"
#include "service/server.h"

class ServerListController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Set before init().
    Q_PROPERTY(
        bool loadBalancing READ loadBalancing WRITE setLoadBalancing NOTIFY loadBalancingChanged)
    Q_PROPERTY(
        int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    // The rows for the list view.
    Q_PROPERTY(ServerListModel* model READ model CONSTANT)
    // Rows shown (entries matching the search).
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int storedServerCount READ storedServerCount NOTIFY itemsChanged)
    Q_PROPERTY(int pingGeneration READ pingGeneration NOTIFY pingGenerationChanged)
    Q_PROPERTY(QString title READ title NOTIFY itemsChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY loadBalancingChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY loadBalancingChanged)

public:
    explicit ServerListController(QObject* parent = nullptr);
    ~ServerListController() override;

    void setClock(std::shared_ptr<ListClock> clock) { schedule_.setClock(std::move(clock)); }
    void setMeasure(PingSchedule::Measure measure) { schedule_.setMeasure(std::move(measure)); }

    // The load-balancing profiles as list entries.
    static ServerList loadBalancingItems();

    bool loadBalancing() const { return loadBalancing_; }
    void setLoadBalancing(bool value);
    int selectedIndex() const { return model_.selected(); }
    void setSelectedIndex(int index);
    QString query() const { return query_; }
    void setQuery(const QString& query);
    bool isRefreshing() const { return isRefreshing_; }
    ServerListModel* model() { return &model_; }
    const ServerListModel& rows() const { return model_; }
    int count() const { return model_.rowCount(); }
    int pingGeneration() const { return schedule_.generation(); }
    int storedServerCount() const;
    QString title() const;
    QString searchHint() const;
    QString emptyText() const;

    const ServerList& items() const { return model_.entries(); }
    const PingSchedule& schedule() const { return schedule_; }
    const std::map<int, int>& pingResults() const { return schedule_.results(); }
    const std::set<int>& pinging() const { return schedule_.pinging(); }
    const std::map<int, int>& pendingResults() const { return schedule_.pendingResults(); }
    bool flushScheduled() const { return schedule_.flushScheduled(); }
    bool disposed() const { return schedule_.disposed(); }
    ServerListModel::PingStatus pingStatus(int position) const {
        return model_.pingStatus(position);
    }
    // Positions of the rows, in order.
    const std::vector<int>& visiblePositions() const { return model_.visiblePositions(); }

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
    // Measures every location (nothing in load-balancing mode).
    QCoro::Task<> pingAll();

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
    void reloadItems();

    PingSchedule schedule_;
    ServerListModel model_;
    bool loadBalancing_ = false;
    bool isRefreshing_ = false;
    QString query_;
};

// The rows of the server list screen: the entries (stored servers or the
// load-balancing profiles) whose name matches the search, each with its
// position in the full list, its badge, the chosen mark and the latency its
// PingSchedule reports for that position.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "service/server.h"

class PingSchedule;

class ServerListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The server list screen's controller owns its rows")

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

    // How many servers a load-balancing profile spreads over (its badge).
    using ServerCount = std::function<int()>;

    // Shows the latency `schedule` (not owned, outlives the model) reports.
    explicit ServerListModel(const PingSchedule* schedule, ServerCount serverCount,
                             QObject* parent = nullptr);

    // The badge of a server text: "VLESS", "SS", …; "" without a scheme.
    static QString protocolOf(const QString& data);
    static PingStatus pingStatusOf(bool pinging, std::optional<int> result);
    // "loading", "unknown", "good", "slow" or "timeout" (the row's pingStatus):
    // a code the screen compares, the same in every language; the text shown
    // is latencyText.
    static QString pingStatusName(PingStatus status);
    // What the row shows next to the indicator.
    static QString latencyText(PingStatus status, std::optional<int> result);

    // A new list, shared with whoever else holds it (the stored list is the
    // store's decoded copy); the profiles are named in the window's language.
    void setEntries(std::shared_ptr<const ServerList> entries, bool loadBalancing);
    const ServerList& entries() const { return *entries_; }
    const std::shared_ptr<const ServerList>& sharedEntries() const { return entries_; }
    // Filters by name, trimmed and case-blind; blank shows every entry. A
    // query that extends the one before only looks through its rows.
    void setQuery(const QString& query);
    // The chosen position (its row is marked).
    void setSelected(int position);
    int selected() const { return selected_; }

    PingStatus pingStatus(int position) const;
    // Positions of the rows, in order.
    const std::vector<int>& visiblePositions() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    // A new list resets the rows; a new search of the same list changes them
    // in place. `narrowing`: the new rows are among the current ones.
    void rebuildRows(bool sameList, bool narrowing);
    void mapRows();
    // The case-folded names; made on a background worker when the list is
    // set, waited for by the first search if they are not ready yet.
    const std::vector<QString>& searchKeys();
    void positionsChanged(const QList<int>& positions, const QList<int>& roles);
    int rowOf(int position) const;

    const PingSchedule* schedule_;
    ServerCount serverCount_;
    std::shared_ptr<const ServerList> entries_;
    std::vector<QString> keys_;
    std::optional<QFuture<std::vector<QString>>> keysComing_;
    bool loadBalancing_ = false;
    QString query_;
    // The trimmed, case-folded query the rows were filtered by.
    QString needle_;
    int selected_ = 0;
    std::vector<int> rows_;
    std::vector<int> rowOfPosition_;
};

// The rows of the server list screen: the entries (stored servers or the
// load-balancing profiles) whose name matches the search, each with its
// position in the full list, its badge, the chosen mark and the latency its
// PingSchedule reports for that position.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>

#include <functional>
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

    // A new list; the profiles are named in the window's language.
    void setEntries(ServerList entries, bool loadBalancing);
    const ServerList& entries() const { return entries_; }
    // Filters by name, trimmed and case-blind; blank shows every entry.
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
    void rebuildRows();
    void positionsChanged(const QList<int>& positions, const QList<int>& roles);
    int rowOf(int position) const;

    const PingSchedule* schedule_;
    ServerCount serverCount_;
    ServerList entries_;
    bool loadBalancing_ = false;
    QString query_;
    int selected_ = 0;
    std::vector<int> rows_;
    std::vector<int> rowOfPosition_;
};

#include "app/server_list_model.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>

#include "app/ping_schedule.h"
#include "app/ui_translations.h"

// The row texts are translated with the rest of the screen's texts, in the
// "ServerListController" context.

namespace {

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

}  // namespace

ServerListModel::ServerListModel(const PingSchedule* schedule, ServerCount serverCount,
                                 QObject* parent)
    : QAbstractListModel(parent),
      schedule_(schedule),
      serverCount_(std::move(serverCount)),
      entries_(std::make_shared<const ServerList>()) {
    connect(schedule_, &PingSchedule::positionsChanged, this, [this](const QList<int>& positions) {
        positionsChanged(positions, {PingStatusRole, LatencyTextRole});
    });
    QObject::connect(UiTranslations::notifier(), &UiLanguageNotifier::changed, this, [this] {
        if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
    });
}

QString ServerListModel::protocolOf(const QString& data) {
    const QString trimmed = data.trimmed();
    const qsizetype end = trimmed.indexOf(QLatin1String("://"));
    if (end <= 0) return {};
    const QString scheme = trimmed.left(end).toLower();
    static const QHash<QString, QString> kBadges = {
        {QStringLiteral("vless"), QStringLiteral("VLESS")},
        {QStringLiteral("vmess"), QStringLiteral("VMESS")},
        {QStringLiteral("trojan"), QStringLiteral("TROJAN")},
        {QStringLiteral("ss"), QStringLiteral("SS")},
        {QStringLiteral("ssr"), QStringLiteral("SSR")},
        {QStringLiteral("socks"), QStringLiteral("SOCKS")},
        {QStringLiteral("socks5"), QStringLiteral("SOCKS")},
        {QStringLiteral("hysteria"), QStringLiteral("HYSTERIA")},
        {QStringLiteral("hysteria2"), QStringLiteral("HYSTERIA")},
        {QStringLiteral("hy2"), QStringLiteral("HYSTERIA")},
        {QStringLiteral("tuic"), QStringLiteral("TUIC")},
        {QStringLiteral("wireguard"), QStringLiteral("WIREGUARD")},
        {QStringLiteral("wg"), QStringLiteral("WIREGUARD")},
    };
    return kBadges.value(scheme, scheme.toUpper());
}

ServerListModel::PingStatus ServerListModel::pingStatusOf(bool pinging, std::optional<int> result) {
    if (pinging) return PingStatus::loading;
    if (!result) return PingStatus::unknown;
    if (*result <= 0) return PingStatus::timeout;
    return *result >= 300 ? PingStatus::slow : PingStatus::good;
}

QString ServerListModel::pingStatusName(PingStatus status) {
    switch (status) {
        case PingStatus::loading: return QStringLiteral("loading");
        case PingStatus::good: return QStringLiteral("good");
        case PingStatus::slow: return QStringLiteral("slow");
        case PingStatus::timeout: return QStringLiteral("timeout");
        case PingStatus::unknown: break;
    }
    return QStringLiteral("unknown");
}

QString ServerListModel::latencyText(PingStatus status, std::optional<int> result) {
    switch (status) {
        case PingStatus::good:
        case PingStatus::slow: return QString::number(result.value_or(0)) + QStringLiteral(" ms");
        case PingStatus::loading:
            return QCoreApplication::translate("ServerListController", "Đang đo…");
        case PingStatus::timeout:
            return QCoreApplication::translate("ServerListController", "timeout");
        case PingStatus::unknown: break;
    }
    return {};
}

void ServerListModel::setEntries(std::shared_ptr<const ServerList> entries, bool loadBalancing) {
    entries_ = entries ? std::move(entries) : std::make_shared<const ServerList>();
    keys_.clear();
    keysComing_ = QtConcurrent::run([list = entries_] {
        std::vector<QString> keys;
        keys.reserve(list->size());
        for (const Server& entry : *list) keys.push_back(text(entry.name).toLower());
        return keys;
    });
    loadBalancing_ = loadBalancing;
    rebuildRows(false, false);
}

void ServerListModel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    const QString needle = query_.trimmed().toLower();
    if (needle == needle_) return;
    // Every entry containing the new text contains the old one too.
    const bool narrowing = !needle_.isEmpty() && needle.contains(needle_);
    needle_ = needle;
    rebuildRows(true, narrowing);
}

const std::vector<QString>& ServerListModel::searchKeys() {
    if (keysComing_) {
        keys_ = keysComing_->takeResult();
        keysComing_.reset();
    }
    return keys_;
}

void ServerListModel::setSelected(int position) {
    if (position == selected_) return;
    const int previous = selected_;
    selected_ = position;
    positionsChanged({previous, position}, {SelectedRole});
}

ServerListModel::PingStatus ServerListModel::pingStatus(int position) const {
    return pingStatusOf(schedule_->isPinging(position), schedule_->result(position));
}

int ServerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    const int position = rows_[size_t(index.row())];
    const Server& entry = (*entries_)[size_t(position)];
    switch (role) {
        case PositionRole: return position;
        case NameRole:
            // The balancing modes are ours to name; a server's name stays as it is.
            if (loadBalancing_ && entry.name)
                return UiTranslations::translated("LoadBalancing", *entry.name);
            return entry.name ? QString::fromStdString(*entry.name) : QStringLiteral("Unknown");
        case InfoRole:
            if (loadBalancing_ && entry.info)
                return UiTranslations::translated("LoadBalancing", *entry.info);
            return text(entry.info);
        case LinkRole: return text(entry.data);
        case FlagRole:
            return entry.flag ? QString::fromStdString(*entry.flag) : QStringLiteral("VN");
        case BadgeRole:
            if (loadBalancing_)
                return QCoreApplication::translate("ServerListController", "%1 MÁY CHỦ")
                    .arg(serverCount_());
            return protocolOf(text(entry.data));
        case PingStatusRole: return pingStatusName(pingStatus(position));
        case LatencyTextRole: return latencyText(pingStatus(position), schedule_->result(position));
        case SelectedRole: return position == selected_;
        default: return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const {
    return {
        {PositionRole, "position"},
        {NameRole, "name"},
        {InfoRole, "info"},
        {LinkRole, "link"},
        {FlagRole, "flag"},
        {BadgeRole, "badge"},
        {PingStatusRole, "pingStatus"},
        {LatencyTextRole, "latencyText"},
        {SelectedRole, "selected"},
    };
}

int ServerListModel::rowOf(int position) const {
    if (position < 0 || position >= int(rowOfPosition_.size())) return -1;
    return rowOfPosition_[size_t(position)];
}

void ServerListModel::positionsChanged(const QList<int>& positions, const QList<int>& roles) {
    int first = -1;
    int last = -1;
    for (const int position : positions) {
        const int row = rowOf(position);
        if (row < 0) continue;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0) Q_EMIT dataChanged(index(first), index(last), roles);
}

void ServerListModel::mapRows() {
    rowOfPosition_.assign(entries_->size(), -1);
    for (size_t row = 0; row < rows_.size(); ++row) rowOfPosition_[size_t(rows_[row])] = int(row);
}

void ServerListModel::rebuildRows(bool sameList, bool narrowing) {
    std::vector<int> rows;
    if (needle_.isEmpty()) {
        rows.resize(entries_->size());
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    } else {
        const std::vector<QString>& keys = searchKeys();
        auto matches = [&](int position) { return keys[size_t(position)].contains(needle_); };
        if (narrowing) {
            std::copy_if(rows_.begin(), rows_.end(), std::back_inserter(rows), matches);
        } else {
            for (int i = 0; i < int(keys.size()); ++i)
                if (matches(i)) rows.push_back(i);
        }
    }
    if (!sameList) {
        beginResetModel();
        rows_ = std::move(rows);
        mapRows();
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    // Another search of the same list: the rows are slots that keep their
    // items on screen. The rows both searches have change their entry from
    // the first one that differs, and the tail is added or removed, so the
    // view updates the rows it shows instead of making them again.
    const size_t before = rows_.size();
    const size_t after = rows.size();
    const size_t common = std::min(before, after);
    const size_t firstDiffering =
        size_t(std::mismatch(rows.begin(), rows.begin() + qsizetype(common), rows_.begin()).first -
               rows.begin());
    if (after < before) {
        beginRemoveRows({}, int(after), int(before) - 1);
        rows_ = std::move(rows);
        mapRows();
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, int(before), int(after) - 1);
        rows_ = std::move(rows);
        mapRows();
        endInsertRows();
    } else {
        rows_ = std::move(rows);
        mapRows();
    }
    if (firstDiffering < common)
        Q_EMIT dataChanged(index(int(firstDiffering)), index(int(common) - 1));
    Q_EMIT countChanged();
}

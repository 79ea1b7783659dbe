#include "app/server_list_controller.h"
#include "app/detached.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <exception>

#include "session/latency.h"
#include "app/log.h"
#include "app/ui_translations.h"
#include "service/api_helper.h"
#include "service/toast.h"
#include "store/settings.h"
#include "xray/convert.h"
#include "xray/load_balancing.h"

namespace {

// Suspends the coroutine for `delay` on the list's clock. The clock is kept
// alive by the awaiter, so a sleeping worker always wakes (and then sees that
// its screen is gone).
class ClockSleep {
public:
    ClockSleep(std::shared_ptr<ListClock> clock, std::chrono::milliseconds delay)
        : clock_(std::move(clock)), delay_(delay) {}
    bool await_ready() const noexcept { return delay_.count() <= 0; }
    void await_suspend(std::coroutine_handle<> handle) {
        clock_->start(delay_, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<ListClock> clock_;
    std::chrono::milliseconds delay_;
};

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

}  // namespace

// --- QtListClock -------------------------------------------------------------

QtListClock::~QtListClock() {
    qDeleteAll(timers_);
}

quint64 QtListClock::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    const quint64 id = ++next_;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fire = std::move(fire)] {
        // Forget the timer before firing: `fire` may start or cancel others.
        timers_.remove(id);
        timer->deleteLater();
        fire();
    });
    timers_.insert(id, timer);
    timer->start(delay);
    return id;
}

void QtListClock::cancel(quint64 id) {
    if (QTimer* timer = timers_.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

// --- ServerListController --------------------------------------------------

ServerListController::ServerListController(QObject* parent)
    : QAbstractListModel(parent), clock_(std::make_shared<QtListClock>()) {
    measure_ = [](QString link, std::optional<std::string> parsedConfig) {
        return Latency::pingCustom(std::move(link), false, std::move(parsedConfig));
    };
    QObject::connect(UiTranslations::notifier(), &UiLanguageNotifier::changed, this, [this] {
        Q_EMIT itemsChanged();
        Q_EMIT loadBalancingChanged();
        if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
    });
}

ServerListController::~ServerListController() {
    dispose();
}

void ServerListController::setClock(std::shared_ptr<ListClock> clock) {
    cancelFlush();
    clock_ = std::move(clock);
}

void ServerListController::setMeasure(Measure measure) {
    measure_ = std::move(measure);
}

QString ServerListController::protocolOf(const QString& data) {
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

ServerListController::PingStatus ServerListController::pingStatusOf(bool pinging,
                                                                    std::optional<int> result) {
    if (pinging) return PingStatus::loading;
    if (!result) return PingStatus::unknown;
    if (*result <= 0) return PingStatus::timeout;
    return *result >= 300 ? PingStatus::slow : PingStatus::good;
}

QString ServerListController::pingStatusName(PingStatus status) {
    switch (status) {
        case PingStatus::loading: return QStringLiteral("loading");
        case PingStatus::good: return QStringLiteral("good");
        case PingStatus::slow: return QStringLiteral("slow");
        case PingStatus::timeout: return tr("timeout");
        case PingStatus::unknown: break;
    }
    return QStringLiteral("unknown");
}

QString ServerListController::latencyText(PingStatus status, std::optional<int> result) {
    switch (status) {
        case PingStatus::good:
        case PingStatus::slow: return QString::number(result.value_or(0)) + QStringLiteral(" ms");
        case PingStatus::loading: return tr("Đang đo…");
        case PingStatus::timeout: return tr("timeout");
        case PingStatus::unknown: break;
    }
    return {};
}

ServerList ServerListController::loadBalancingItems() {
    ServerList entries;
    for (const LoadBalancingProfile& profile : LoadBalancingProfile::all()) {
        Server entry;
        entry.flag = "AUTO";
        entry.name = profile.title;
        entry.info = profile.subtitle;
        entry.data = "lb://" + std::string(toString(profile.strategy));
        entries.push_back(std::move(entry));
    }
    return entries;
}

void ServerListController::setLoadBalancing(bool value) {
    if (value == loadBalancing_) return;
    loadBalancing_ = value;
    Q_EMIT loadBalancingChanged();
    Q_EMIT itemsChanged();
}

void ServerListController::setSelectedIndex(int index) {
    if (index == selectedIndex_) return;
    const int previous = selectedIndex_;
    selectedIndex_ = index;
    Q_EMIT selectedIndexChanged();
    positionsChanged({previous, index}, {SelectedRole});
}

void ServerListController::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    Q_EMIT queryChanged();
    rebuildRows();
}

int ServerListController::storedServerCount() const {
    const auto stored = Utils::getListData();
    return stored ? int(stored->size()) : 0;
}

QString ServerListController::title() const {
    if (!loadBalancing_) return tr("Vị trí");
    return tr("Load Balancing · %1 máy chủ").arg(storedServerCount());
}

QString ServerListController::searchHint() const {
    return loadBalancing_ ? tr("Tìm chế độ cân bằng...") : tr("Tìm thành phố hoặc quốc gia...");
}

QString ServerListController::emptyText() const {
    return loadBalancing_ ? tr("Không tìm thấy chế độ cân bằng") : tr("Không tìm thấy máy chủ");
}

ServerListController::PingStatus ServerListController::pingStatus(int position) const {
    const auto found = pingResults_.find(position);
    return pingStatusOf(pinging_.count(position) > 0, found == pingResults_.end()
                                                          ? std::nullopt
                                                          : std::optional<int>(found->second));
}

int ServerListController::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ServerListController::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    const int position = rows_[size_t(index.row())];
    const Server& entry = items_[size_t(position)];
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
            if (loadBalancing_) return tr("%1 MÁY CHỦ").arg(storedServerCount());
            return protocolOf(text(entry.data));
        case PingStatusRole: return pingStatusName(pingStatus(position));
        case LatencyTextRole: {
            const auto found = pingResults_.find(position);
            const std::optional<int> result =
                found == pingResults_.end() ? std::nullopt : std::optional<int>(found->second);
            return latencyText(pingStatus(position), result);
        }
        case SelectedRole: return position == selectedIndex_;
        default: return {};
    }
}

QHash<int, QByteArray> ServerListController::roleNames() const {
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

int ServerListController::rowOf(int position) const {
    if (position < 0 || position >= int(rowOfPosition_.size())) return -1;
    return rowOfPosition_[size_t(position)];
}

void ServerListController::positionsChanged(const std::vector<int>& positions,
                                            const QList<int>& roles) {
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

void ServerListController::rebuildRows() {
    const QString needle = query_.trimmed().toLower();
    beginResetModel();
    rows_.clear();
    rowOfPosition_.assign(items_.size(), -1);
    for (size_t i = 0; i < items_.size(); ++i) {
        const QString name = text(items_[i].name).toLower();
        if (needle.isEmpty() || name.contains(needle)) {
            rowOfPosition_[i] = int(rows_.size());
            rows_.push_back(int(i));
        }
    }
    endResetModel();
    Q_EMIT countChanged();
}

void ServerListController::reloadItems() {
    if (loadBalancing_) {
        items_ = loadBalancingItems();
    } else {
        const auto stored = Utils::getListData();
        items_ = stored ? *stored : ServerList();
    }
}

void ServerListController::init() {
    if (loadBalancing_) selectedIndex_ = Utils::getLoadBalancingProfileIndex();
    Q_EMIT selectedIndexChanged();
    reloadItems();
    Q_EMIT itemsChanged();
    rebuildRows();
}

void ServerListController::firstFrameShown() {
    if (loadBalancing_ || items_.empty() || disposed_) return;
    Detached::run(pingAll(), QStringLiteral("Latency"));
}

void ServerListController::select(int position) {
    setSelectedIndex(position);
    if (loadBalancing_) {
        Utils::setLoadBalancingProfileIndex(position);
    } else {
        Utils::setIndex(position);
    }
    Q_EMIT refreshRequested();
    Q_EMIT closeRequested(position);
}

void ServerListController::dispose() {
    if (disposed_) return;
    disposed_ = true;
    bumpGeneration();
    cancelFlush();
}

void ServerListController::bumpGeneration() {
    ++pingGeneration_;
    Q_EMIT pingGenerationChanged();
}

void ServerListController::cancelFlush() {
    if (flushTimer_ == 0) return;
    clock_->cancel(flushTimer_);
    flushTimer_ = 0;
}

void ServerListController::refresh() {
    Detached::run(refreshAll(), QStringLiteral("Server list refresh"));
}

QCoro::Task<> ServerListController::refreshAll() {
    if (isRefreshing_) co_return;
    QPointer<ServerListController> self(this);
    isRefreshing_ = true;
    Q_EMIT isRefreshingChanged();
    QCoro::Task<> downloading = downloadServers();
    co_await std::move(downloading);
    if (!self || isGone()) co_return;
    if (!loadBalancing_) Detached::run(pingAll(), QStringLiteral("Latency"));
    isRefreshing_ = false;
    Q_EMIT isRefreshingChanged();
}

QCoro::Task<> ServerListController::downloadServers() {
    QPointer<ServerListController> self(this);
    ServerImportResult result;
    std::optional<QString> error;
    try {
        const ScreenContext context{this, nullptr};
        QCoro::Task<ServerImportResult> updating = ApiHelper::tryUpdateServer(context);
        result = co_await std::move(updating);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (error) {
        Utils::showToast(tr("Download lỗi: %1").arg(*error), ToastType::err);
        co_return;
    }
    if (!result.payload) {
        Utils::showToast(result.message, ToastType::err);
        co_return;
    }
    Utils::showToast(result.message, ToastType::info);
    if (!self || isGone()) co_return;

    bumpGeneration();
    cancelFlush();
    pendingResults_.clear();
    reloadItems();
    pingResults_.clear();
    pinging_.clear();
    if (selectedIndex_ < 0 || selectedIndex_ >= int(items_.size())) {
        selectedIndex_ = 0;
        Q_EMIT selectedIndexChanged();
    }
    Q_EMIT itemsChanged();
    rebuildRows();
    Q_EMIT pingResultsChanged();
    Q_EMIT refreshRequested();
}

QCoro::Task<> ServerListController::pingAll() {
    if (loadBalancing_ || disposed_) co_return;
    QPointer<ServerListController> self(this);
    cancelFlush();
    pendingResults_.clear();
    bumpGeneration();
    const int generation = pingGeneration_;
    cursor_ = 0;
    const std::vector<int> wasPinging(pinging_.begin(), pinging_.end());
    pinging_.clear();
    positionsChanged(wasPinging, {PingStatusRole, LatencyTextRole});

    auto configs = std::make_shared<std::vector<std::optional<std::string>>>();
    if (Utils::getPingUsed() != 0) {
        std::vector<std::optional<std::string>> texts;
        texts.reserve(items_.size());
        for (const Server& entry : items_) texts.push_back(entry.data);
        QCoro::Task<std::vector<std::optional<std::string>>> converting =
            Utils::parseConfigsV2RayInBackground(std::move(texts));
        *configs = co_await std::move(converting);
        if (!self || isGone() || generation != pingGeneration_) co_return;
    }

    const int workers = std::min(int(items_.size()), kWorkers);
    std::vector<QCoro::Task<>> running;
    running.reserve(size_t(workers));
    for (int k = 0; k < workers; ++k) running.push_back(pingWorker(k, generation, configs));
    for (QCoro::Task<>& worker : running) co_await std::move(worker);
}

QCoro::Task<> ServerListController::pingWorker(
    int worker, int generation,
    std::shared_ptr<const std::vector<std::optional<std::string>>> configs) {
    QPointer<ServerListController> self(this);
    ClockSleep stagger(clock_, worker * kWorkerStagger);
    co_await stagger;
    while (true) {
        if (!self || isGone() || generation != pingGeneration_) co_return;
        const int position = cursor_++;
        if (position >= int(items_.size())) co_return;
        std::optional<std::string> config;
        if (size_t(position) < configs->size()) config = (*configs)[size_t(position)];
        QCoro::Task<> measuring = pingOne(position, generation, std::move(config));
        co_await std::move(measuring);
    }
}

QCoro::Task<> ServerListController::pingOne(int position, int generation,
                                            std::optional<std::string> parsedConfig) {
    if (position < 0 || position >= int(items_.size())) co_return;
    QPointer<ServerListController> self(this);
    if (generation == pingGeneration_ && pinging_.insert(position).second) {
        positionsChanged({position}, {PingStatusRole, LatencyTextRole});
    }
    const std::optional<std::string> data = items_[size_t(position)].data;
    const bool coreMethod = Utils::getPingUsed() != 0;
    int result = -1;
    if (data && !data->empty() && !(coreMethod && !parsedConfig)) {
        try {
            const QString link = QString::fromStdString(*data);
            QCoro::Task<int> measuring = measure_(link, std::move(parsedConfig));
            result = co_await std::move(measuring);
        } catch (const std::exception& e) {
            qCDebug(lcApp) << "latency of" << position << "failed:" << e.what();
            result = -1;
        }
    }
    if (!self) co_return;
    queuePingResult(position, result, generation);
}

void ServerListController::queuePingResult(int position, int value, int generation) {
    if (isGone() || generation != pingGeneration_) return;
    pendingResults_[position] = value;
    if (flushTimer_ != 0) return;
    QPointer<ServerListController> self(this);
    flushTimer_ = clock_->start(kFlushDelay, [self, generation] {
        if (self) self->flushPending(generation);
    });
}

void ServerListController::flushPending(int generation) {
    flushTimer_ = 0;
    if (isGone() || generation != pingGeneration_) {
        pendingResults_.clear();
        return;
    }
    std::map<int, int> batch;
    batch.swap(pendingResults_);
    std::vector<int> positions;
    positions.reserve(batch.size());
    for (const auto& [position, value] : batch) {
        pinging_.erase(position);
        pingResults_[position] = value;
        positions.push_back(position);
    }
    positionsChanged(positions, {PingStatusRole, LatencyTextRole});
    Q_EMIT pingResultsChanged();
}

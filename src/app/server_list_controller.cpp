#include "app/server_list_controller.h"

#include <QPointer>

#include <exception>

#include "app/ui_translations.h"
#include "service/api_helper.h"
#include "service/toast.h"
#include "session/detached.h"
#include "store/settings.h"
#include "xray/load_balancing.h"

namespace {

QCoro::Task<> nothing() {
    co_return;
}

}  // namespace

ServerListController::ServerListController(QObject* parent)
    : QObject(parent), model_(&schedule_, [this] { return storedServerCount(); }) {
    connect(&schedule_, &PingSchedule::generationChanged, this,
            &ServerListController::pingGenerationChanged);
    connect(&schedule_, &PingSchedule::batchShown, this, &ServerListController::pingResultsChanged);
    connect(&model_, &ServerListModel::countChanged, this, &ServerListController::countChanged);
    QObject::connect(UiTranslations::notifier(), &UiLanguageNotifier::changed, this, [this] {
        Q_EMIT itemsChanged();
        Q_EMIT loadBalancingChanged();
    });
}

ServerListController::~ServerListController() {
    dispose();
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
    if (index == model_.selected()) return;
    model_.setSelected(index);
    Q_EMIT selectedIndexChanged();
}

void ServerListController::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    Q_EMIT queryChanged();
    model_.setQuery(query);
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

void ServerListController::reloadItems() {
    if (loadBalancing_) {
        model_.setEntries(std::make_shared<const ServerList>(loadBalancingItems()), true);
    } else {
        model_.setEntries(Utils::getListData(), false);
    }
}

void ServerListController::init() {
    if (loadBalancing_) model_.setSelected(Utils::getLoadBalancingProfileIndex());
    Q_EMIT selectedIndexChanged();
    reloadItems();
    Q_EMIT itemsChanged();
}

void ServerListController::firstFrameShown() {
    if (loadBalancing_ || items().empty() || disposed()) return;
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
    schedule_.dispose();
}

void ServerListController::refresh() {
    Detached::run(refreshAll(), QStringLiteral("Server list refresh"));
}

QCoro::Task<> ServerListController::pingAll() {
    if (loadBalancing_) return nothing();
    return schedule_.run(model_.sharedEntries());
}

QCoro::Task<> ServerListController::refreshAll() {
    if (isRefreshing_) co_return;
    QPointer<ServerListController> self(this);
    isRefreshing_ = true;
    Q_EMIT isRefreshingChanged();
    QCoro::Task<> downloading = downloadServers();
    co_await std::move(downloading);
    if (!self || disposed()) co_return;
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
    if (!self || disposed()) co_return;

    // The old run measured the old list: its results mean nothing now.
    schedule_.reset();
    reloadItems();
    const int count = int(items().size());
    if (selectedIndex() < 0 || selectedIndex() >= count) {
        model_.setSelected(0);
        Q_EMIT selectedIndexChanged();
    }
    Q_EMIT itemsChanged();
    Q_EMIT pingResultsChanged();
    Q_EMIT refreshRequested();
}

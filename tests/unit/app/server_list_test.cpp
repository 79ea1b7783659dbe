/*
 * These tests drive a ServerListController by hand: timers fire when a test advances the clock,
 * measurements end when it supplies a value, and toasts go into a recorder. A typical case stores
 * a list, calls init to load it and firstFrameShown to start the latency run, then alternates
 * clock steps with finished measurements and checks the state after each step. Finished values
 * first wait in a queue and become results at a later clock step, so the order of the steps
 * matters as much as their outcome. The stored list, the settings and the toast sink are reached
 * through static Utils calls, so each fixture must clear the cached list itself. The last fixture
 * replaces the fakes with the real core and servers on loopback.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "app/server_list_controller.h"
#include "app_fixture.h"
#include "case_name.h"
#include "common/base64.h"
#include "core/libcore_desktop_service.h"
#include "core_fixture.h"
#include "demo_panel_process.h"
#include "i18n/l10n.h"
#include "service/server.h"
#include "service/toast.h"
#include "session/latency.h"
#include "store/settings.h"
#include "store/task_wait.h"
#include "xray/load_balancing.h"

using namespace std::chrono_literals;
using Status = ServerListModel::PingStatus;

namespace {

// Time that moves only when the test says so.
class ManualClock : public ListClock {
public:
    // The due time counts from the simulated now. Ids start at 1, so 0 is never handed out.
    quint64 start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        timers_.push_back({now_ + delay, ++next_, std::move(fire)});
        return next_;
    }
    // Cancelling an id that has already fired or was never issued removes nothing.
    void cancel(quint64 id) override {
        std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
    }
    // Fires every timer due within `by`, earliest first, at its own time.
    void advance(std::chrono::milliseconds by) {
        // The end of the window is fixed before any callback runs. A timer started by a callback
        // still fires in this call if it falls due by then, so a callback that keeps restarting
        // itself with no delay would never let the loop end.
        const auto until = now_ + by;
        while (true) {
            // The search starts over on each pass because the callback just fired may have added
            // or cancelled timers.
            auto due = std::min_element(timers_.begin(), timers_.end(),
                                        [](const Timer& a, const Timer& b) {
                                            // Timers due at the same moment fire in the order they
                                            // were started.
                                            return a.due != b.due ? a.due < b.due : a.id < b.id;
                                        });
            if (due == timers_.end() || due->due > until) break;
            // The timer leaves the vector before it fires. Its callback may call start or cancel,
            // which would invalidate `due`, and a timer that is firing must no longer count as
            // pending.
            Timer timer = std::move(*due);
            timers_.erase(due);
            // The clock stands at the timer's own time during the callback. In advance(1s), a
            // callback due at 40 ms that starts an 80 ms timer gets it at 120 ms, not at 1080 ms.
            now_ = timer.due;
            timer.fire();
        }
        // Time moves on even when nothing fired, so advance(39ms) followed by advance(1ms) reaches
        // a timer set for 40 ms.
        now_ = until;
    }
    size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        std::chrono::milliseconds due;
        quint64 id;
        std::function<void()> fire;
    };
    std::chrono::milliseconds now_{0};
    quint64 next_ = 0;
    std::vector<Timer> timers_;
};

// A latency measurement that ends when the test says so.
class GatedMeasure {
public:
    // The gate is a local of the coroutine, so it lives in the coroutine frame, and the pointer to
    // its value stays valid while the measurement is suspended. The link is taken by value for the
    // same reason.
    QCoro::Task<int> run(QString link) {
        Gate gate{this, link};
        co_return co_await gate;
    }
    // The returned function keeps a pointer to this object and drops the configuration it is
    // given, so these tests see links only.
    PingSchedule::Measure function() {
        return [this](QString link, std::optional<std::string>) { return run(std::move(link)); };
    }
    // Ends the oldest open measurement of `link`.
    void finish(const QString& link, int value) {
        // Entries are in starting order, so when two runs measure the same link at once, the older
        // run's measurement ends first. The tests that restart a run depend on this.
        auto it =
            std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.link == link; });
        ASSERT_NE(it, open_.end()) << link.toStdString() << " is not being measured";
        // The entry is copied out and erased before the coroutine resumes. The resumed worker may
        // start its next measurement at once, and that push into `open_` would invalidate the
        // iterator.
        const Open open = *it;
        open_.erase(it);
        *open.value = value;
        // The waiting worker runs inside this call up to its next suspension, so a measurement it
        // starts next is already recorded when finish returns.
        open.handle.resume();
    }
    // Measurements opened by the workers resumed along the way are ended too, so this drains a
    // whole run rather than just those open at the call. The link passed on refers into `open_`,
    // which holds because finish does not use it after erasing the entry.
    void finishAll(int value) {
        while (!open_.empty()) finish(open_.front().link, value);
    }
    std::vector<QString> started;
    size_t openCount() const { return open_.size(); }

private:
    struct Open {
        QString link;
        std::coroutine_handle<> handle;
        int* value;
    };
    struct Gate {
        GatedMeasure* owner;
        QString link;
        int value = -1;
        // The gate suspends every time, so a measurement cannot end before finish is called for
        // it.
        bool await_ready() const noexcept { return false; }
        // Returning void leaves the coroutine suspended and gives control back to whoever started
        // or resumed it. By then the link is in both `started` and `open_`.
        void await_suspend(std::coroutine_handle<> handle) {
            owner->started.push_back(link);
            owner->open_.push_back({link, handle, &value});
        }
        int await_resume() const noexcept { return value; }
    };
    std::deque<Open> open_;
};

class RecordingToasts : public ToastSink {
public:
    void show(const ToastRequest& toast) override { shown.push_back(toast); }
    std::vector<ToastRequest> shown;
};

// Passing std::nullopt as the flag gives an entry without one, which the display fallback is
// tested with.
Server server(const std::string& name, const std::string& data,
              std::optional<std::string> flag = "JP") {
    Server entry;
    entry.name = name;
    entry.data = data;
    entry.flag = std::move(flag);
    return entry;
}

// Builds a vmess link to loopback whose payload is Base64-encoded JSON. The port goes in as a
// string, and giving each server its own port lets a test recognise the configuration converted
// from it.
std::string vmessLink(quint16 port, const std::string& remark) {
    const Json body{{"v", "2"},
                    {"ps", remark},
                    {"add", "127.0.0.1"},
                    {"port", std::to_string(port)},
                    {"id", CoreTest::kUserId},
                    {"aid", "0"},
                    {"scy", "auto"},
                    {"net", "tcp"},
                    {"type", "none"},
                    {"tls", ""}};
    return "vmess://" + Base64::encode(body.dump());
}

QString link(int position) {
    return QStringLiteral("vless://id@10.0.0.%1:443").arg(position);
}

class ServerListScreen : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The decoded list outlives the store it came from.
        Utils::clearListDataCache();
        // The sink is a pointer to a member of the fixture, so TearDown has to take it back before
        // the fixture is destroyed.
        Utils::setToastSink(&toasts_);
        list_.setClock(clock_);
        list_.setMeasure(measure_.function());
        // TCP method: no conversion before measuring.
        Utils::setPingUsed(0).waitForFinished();
    }
    void TearDown() override {
        // Let every suspended worker and measurement run to its end.
        list_.dispose();
        // This comes after dispose, so the resumed workers stop instead of taking further
        // positions. The clock step that follows fires timers that are still waiting.
        measure_.finishAll(-1);
        clock_->advance(1h);
        Utils::setToastSink(nullptr);
        AppTest::TearDown();
    }

    void store(int count) {
        ServerList servers;
        for (int i = 0; i < count; ++i)
            servers.push_back(server("Server " + std::to_string(i), link(i).toStdString()));
        storeList(servers);
    }
    // Saving is asynchronous, and without the wait init could read the list before it is stored.
    static void storeList(const ServerList& servers) {
        Utils::setListData(servers).waitForFinished();
    }

    // Empty means that no result has been shown for the position yet, which differs from a shown
    // failure, stored as -1.
    std::optional<int> result(int position) const {
        const auto it = list_.pingResults().find(position);
        return it == list_.pingResults().end() ? std::nullopt : std::optional<int>(it->second);
    }
    QString rowText(int row, int role) const {
        return list_.rows().data(list_.rows().index(row), role).toString();
    }

    // Members are destroyed in reverse order, so the list goes first, while the measurement object
    // and clock it uses still exist.
    RecordingToasts toasts_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    GatedMeasure measure_;
    ServerListController list_;
};

// --- status, display value and badge tables --------------------------------

struct StatusCase {
    const char* name;
    bool pinging;
    // Empty means not measured. Zero and negative values count as measured and give a time-out.
    std::optional<int> result;
    Status status;
    const char* text;
};

// The rows sit on the limits: 0 is a time-out and 1 is good, 299 is good and 300 is slow. A
// running measurement wins over any earlier value, so pinging with a result of 120 still reads as
// loading.
const StatusCase kStatusCases[] = {
    {"measuring", true, std::nullopt, Status::loading, "Đang đo…"},
    {"measuring_again_hides_old_result", true, 120, Status::loading, "Đang đo…"},
    {"no_result", false, std::nullopt, Status::unknown, ""},
    {"zero", false, 0, Status::timeout, "timeout"},
    {"failure", false, -1, Status::timeout, "timeout"},
    {"one", false, 1, Status::good, "1 ms"},
    {"last_good", false, 299, Status::good, "299 ms"},
    {"first_slow", false, 300, Status::slow, "300 ms"},
};

class PingStatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(PingStatusTable, StatusAndText) {
    const StatusCase& c = GetParam();
    const Status status = ServerListModel::pingStatusOf(c.pinging, c.result);
    EXPECT_EQ(status, c.status);
    // The text is built from the status just computed, so the row checks the two steps as the
    // chain a list row goes through.
    EXPECT_EQ(ServerListModel::latencyText(status, c.result), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(ServerList, PingStatusTable, ::testing::ValuesIn(kStatusCases),
                         testsupport::caseName);

struct CoreValueCase {
    const char* name;
    std::optional<qint64> measured;
    int display;
    Status status;
};

// The core reports five times the shown value; tiny delays round to 0 and
// read as a time-out.
const CoreValueCase kCoreValues[] = {
    {"none", std::nullopt, -1, Status::timeout},
    {"negative", -1, -1, Status::timeout},
    {"zero", 0, -1, Status::timeout},
    {"one", 1, 0, Status::timeout},
    {"two", 2, 0, Status::timeout},
    {"three", 3, 1, Status::good},
    {"just_under_300", 1497, 299, Status::good},
    {"rounds_up_to_300", 1498, 300, Status::slow},
};

class CoreValueTable : public ::testing::TestWithParam<CoreValueCase> {};

TEST_P(CoreValueTable, DisplayValueAndStatus) {
    const CoreValueCase& c = GetParam();
    // The value is divided by five and rounded to the nearest whole number: 1497 / 5 = 299.4 gives
    // 299, which is good, while 1498 / 5 = 299.6 gives 300, which is slow. A missing, zero or
    // negative measurement gives -1 instead of 0, though both end as a time-out.
    const int display = Latency::displayValue(c.measured);
    EXPECT_EQ(display, c.display);
    // The measurement is over at this point, so pinging is false and the value alone decides.
    EXPECT_EQ(ServerListModel::pingStatusOf(false, display), c.status);
}

INSTANTIATE_TEST_SUITE_P(ServerList, CoreValueTable, ::testing::ValuesIn(kCoreValues),
                         testsupport::caseName);

struct BadgeCase {
    const char* name;
    const char* data;
    const char* badge;
};

// The badge is the trimmed text before "://" in upper case, with variants merged under one name:
// socks5 becomes SOCKS, hy2 becomes HYSTERIA, wg becomes WIREGUARD. A scheme outside the known
// ones is shown as it is, in upper case. With no separator, or nothing before it, the badge is
// empty.
const BadgeCase kBadges[] = {
    {"upper_case_scheme", "SS://YWVzOnB3@h:1", "SS"},
    {"padded", "  vless://id@h:443  ", "VLESS"},
    {"vmess", "vmess://e30=", "VMESS"},
    {"trojan", "trojan://pw@h:443", "TROJAN"},
    {"ssr", "ssr://abc", "SSR"},
    {"socks", "socks://h:1080", "SOCKS"},
    {"socks5", "socks5://h:1080", "SOCKS"},
    {"hysteria", "hysteria://h:1", "HYSTERIA"},
    {"hysteria2", "hysteria2://h:1", "HYSTERIA"},
    {"hy2", "hy2://h:1", "HYSTERIA"},
    {"tuic", "tuic://h:1", "TUIC"},
    {"wireguard", "wireguard://k@h:1", "WIREGUARD"},
    {"wg", "wg://k@h:1", "WIREGUARD"},
    {"unknown_scheme", "Naive+https://u@h:1", "NAIVE+HTTPS"},
    {"no_separator", "vless-id@h:443", ""},
    {"separator_first", "://h:1", ""},
    {"blank", "   ", ""},
};

class BadgeTable : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(BadgeTable, ProtocolOf) {
    EXPECT_EQ(ServerListModel::protocolOf(QString::fromUtf8(GetParam().data)),
              QString::fromUtf8(GetParam().badge));
}

INSTANTIATE_TEST_SUITE_P(ServerList, BadgeTable, ::testing::ValuesIn(kBadges),
                         testsupport::caseName);

// --- the two modes ----------------------------------------------------------

TEST_F(ServerListScreen, SearchIsTrimmedCaseBlindAndKeepsPositions) {
    ServerList servers{server("Hà Nội 1", "vless://a@h:1"), server("Tokyo", "trojan://p@h:2"),
                       server("", "ss://x@h:3", std::nullopt), server("HÀ NỘI VIP", "")};
    // The helper can only set an empty name, so the name is removed here to get an entry that has
    // none at all.
    servers[2].name.reset();
    storeList(servers);
    list_.init();
    ASSERT_EQ(list_.count(), 0 + 4);
    // Display values: no name and no flag fall back.
    EXPECT_EQ(rowText(2, ServerListModel::NameRole), QStringLiteral("Unknown"));
    EXPECT_EQ(rowText(2, ServerListModel::FlagRole), QStringLiteral("VN"));
    EXPECT_EQ(rowText(1, ServerListModel::BadgeRole), QStringLiteral("TROJAN"));
    EXPECT_EQ(rowText(3, ServerListModel::BadgeRole), QString());

    // The query is trimmed to "hà NỘI" and compared without regard to case, accented letters
    // included, so it finds "Hà Nội 1" at 0 and "HÀ NỘI VIP" at 3.
    list_.setQuery(QStringLiteral("  hà NỘI "));
    EXPECT_EQ(list_.visiblePositions(), (std::vector<int>{0, 3}));
    // Rows count the visible entries, while positions refer to the whole list: row 1 is position 3
    // here. Selection, results and statuses all go by position.
    EXPECT_EQ(list_.rows().data(list_.rows().index(1), ServerListModel::PositionRole).toInt(), 3);

    // An entry without a name has an empty name, not "Unknown".
    list_.setQuery(QStringLiteral("unknown"));
    EXPECT_EQ(list_.count(), 0);
    EXPECT_EQ(list_.emptyText(), QStringLiteral("Không tìm thấy máy chủ"));
    EXPECT_EQ(list_.searchHint(), QStringLiteral("Tìm thành phố hoặc quốc gia..."));
    EXPECT_EQ(list_.title(), QStringLiteral("Vị trí"));

    // A query of spaces trims to nothing, and an empty query matches every entry, including the
    // one without a name.
    list_.setQuery(QStringLiteral("   "));
    EXPECT_EQ(list_.count(), 4);
}

// What a view holds: the names of the rows it was told about, kept up to date
// only through the model's signals.
class ViewMirror {
public:
    explicit ViewMirror(const QAbstractItemModel& model) : model_(model) {
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] {
            ++resets;
            names.clear();
            for (int row = 0; row < model_.rowCount(); ++row) names.push_back(name(row));
        });
        // The signal arrives after the model has changed, so the new rows can already be read.
        // Inserting in ascending order keeps each index right: for rows 1 to 2, the name at 1 goes
        // in before the one at 2.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 names.insert(names.begin() + row, name(row));
                         });
        // `last` is part of the removed range, hence the + 1 for the end iterator. Removing rows 2
        // to 4 erases three names.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             names.erase(names.begin() + first, names.begin() + last + 1);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 names[size_t(row)] = name(row);
                         });
        // Signals report changes only, so the rows already present have to be read once here.
        for (int row = 0; row < model_.rowCount(); ++row) names.push_back(name(row));
    }
    QString name(int row) const {
        return model_.data(model_.index(row, 0), ServerListModel::NameRole).toString();
    }
    std::vector<QString> names;
    // A reset makes a view rebuild all its rows, so the search test demands that this stays 0.
    int resets = 0;

private:
    const QAbstractItemModel& model_;
};

// The queries of one case are applied in turn to the same list, so each step tests the change from
// the previous query and not just its own result.
struct SearchSteps {
    const char* name;
    std::vector<const char*> queries;
};

// The cases differ in how a query relates to the one before it. Extending "s" to "si" can only
// remove rows, while going from "to" to "o" must bring back rows such as "Singapore 1". "o"
// followed by "to" contains the old query without starting with it, and "x12" followed by an empty
// query goes from no rows to all ten.
const SearchSteps kSearchSteps[] = {
    {"narrowing", {"s", "si", "sin", "sing", "singapore 12"}},
    {"widening", {"singapore 12", "singapore 1", "sing", "s", ""}},
    {"not_an_extension", {"to", "o", "1", "x1", "12"}},
    {"extension_inside", {"o", "to", "tok", "okyo"}},
    {"case_and_spaces", {" TOK ", "tok", "TOKYO 1", "tokyo 1 "}},
    {"nothing_then_all", {"1", "12", "x12", ""}},
    {"accents", {"hà", "HÀ NỘI", "à n", ""}},
};

class SearchTable : public ServerListScreen, public ::testing::WithParamInterface<SearchSteps> {};

// Each query shows exactly the entries whose name contains it, and a view
// following the signals shows the same rows without ever being reset.
TEST_P(SearchTable, RowsMatchAndTheViewFollowsWithoutAReset) {
    // "1" also occurs in the names ending in 12, "tokyo vip" differs from the other Tokyo entries
    // in case, and the empty name matches nothing but an empty query.
    const std::vector<std::string> names = {"Tokyo 1",      "Tokyo 2",   "Singapore 1", "Hà Nội 1",
                                            "Singapore 12", "tokyo vip", "Seoul 1",     "",
                                            "Singapore 2",  "Osaka 12"};
    ServerList servers;
    for (size_t i = 0; i < names.size(); ++i)
        servers.push_back(server(names[i], link(int(i)).toStdString()));
    storeList(servers);
    list_.init();
    // The tester follows the model's signals and aborts the program as soon as they contradict the
    // model's contents.
    QAbstractItemModelTester tester(list_.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The mirror is created after init, so loading the list does not count as a reset.
    ViewMirror view(*list_.model());
    for (const char* query : GetParam().queries) {
        list_.setQuery(QString::fromUtf8(query));
        // The expected positions are worked out separately here, with a plain scan over all names,
        // so a shortcut in the model that skips rows would show up as a difference.
        const QString needle = QString::fromUtf8(query).trimmed().toLower();
        std::vector<int> expected;
        for (size_t i = 0; i < names.size(); ++i)
            if (QString::fromStdString(names[i]).toLower().contains(needle))
                expected.push_back(int(i));
        EXPECT_EQ(list_.visiblePositions(), expected) << "query \"" << query << "\"";
        EXPECT_EQ(list_.count(), int(expected.size()));
        // These names are read from the model now, whereas view.names was built from signals
        // alone. A missing or misplaced signal makes the two differ even when the filter itself is
        // right.
        std::vector<QString> shown;
        for (int row = 0; row < list_.count(); ++row) shown.push_back(view.name(row));
        EXPECT_EQ(view.names, shown) << "the view is stale after \"" << query << "\"";
    }
    EXPECT_EQ(view.resets, 0);
}

INSTANTIATE_TEST_SUITE_P(ServerList, SearchTable, ::testing::ValuesIn(kSearchSteps),
                         testsupport::caseName);

TEST_F(ServerListScreen, LoadBalancingListsTheProfilesAndStoresTheChosenOne) {
    store(5);
    // The profile index and the server index are separate settings. They get different values
    // here, 2 and 4, so that a mix-up would be noticed.
    Utils::setLoadBalancingProfileIndex(2).waitForFinished();
    Utils::setIndex(4).waitForFinished();
    // The mode is set before init, which then loads the profiles instead of the stored servers.
    // The servers still supply the count of 5 in the title and the badges.
    list_.setLoadBalancing(true);
    list_.setSelectedIndex(4);  // ignored in this mode
    list_.init();

    EXPECT_EQ(list_.selectedIndex(), 2);
    EXPECT_EQ(list_.title(), QStringLiteral("Load Balancing · 5 máy chủ"));
    EXPECT_EQ(list_.searchHint(), QStringLiteral("Tìm chế độ cân bằng..."));
    EXPECT_EQ(list_.emptyText(), QStringLiteral("Không tìm thấy chế độ cân bằng"));
    const auto& profiles = LoadBalancingProfile::all();
    ASSERT_EQ(list_.items().size(), profiles.size());
    // These are in the order of LoadBalancingProfile::all() and are read by the profile's index,
    // so a profile added there needs its entry here as well.
    const char* strategies[] = {"lb://leastPing", "lb://leastLoad", "lb://roundRobin"};
    for (size_t i = 0; i < profiles.size(); ++i) {
        const Server& entry = list_.items()[i];
        EXPECT_EQ(entry.flag, "AUTO");
        EXPECT_EQ(entry.name, profiles[i].title);
        EXPECT_EQ(entry.info, profiles[i].subtitle);
        EXPECT_EQ(entry.data, strategies[i]);
        EXPECT_EQ(rowText(int(i), ServerListModel::BadgeRole), QStringLiteral("5 MÁY CHỦ"));
    }
    EXPECT_TRUE(list_.rows().data(list_.rows().index(2), ServerListModel::SelectedRole).toBool());

    // No latency in this mode.
    list_.firstFrameShown();
    clock_->advance(1s);
    EXPECT_TRUE(measure_.started.empty());
    EXPECT_EQ(list_.pingGeneration(), 0);

    QSignalSpy refresh(&list_, &ServerListController::refreshRequested);
    QSignalSpy close(&list_, &ServerListController::closeRequested);
    // Choosing a profile changes the profile index alone. The stored server index keeps its 4, and
    // the close signal carries the chosen position.
    list_.select(1);
    EXPECT_EQ(Utils::getLoadBalancingProfileIndex(), 1);
    EXPECT_EQ(Utils::getIndex(), 4);
    EXPECT_EQ(refresh.count(), 1);
    ASSERT_EQ(close.count(), 1);
    EXPECT_EQ(close.first().first().toInt(), 1);

    list_.setQuery(QStringLiteral("no such profile"));
    EXPECT_EQ(list_.count(), 0);
}

TEST_F(ServerListScreen, ChoosingALocationStoresItsPosition) {
    store(3);
    // The starting choice differs from the one made below, so the checks can see the mark leave
    // row 0 as well as arrive at row 2.
    list_.setSelectedIndex(0);
    list_.init();
    QSignalSpy refresh(&list_, &ServerListController::refreshRequested);
    QSignalSpy close(&list_, &ServerListController::closeRequested);
    list_.select(2);
    EXPECT_EQ(Utils::getIndex(), 2);
    EXPECT_EQ(list_.selectedIndex(), 2);
    EXPECT_TRUE(list_.rows().data(list_.rows().index(2), ServerListModel::SelectedRole).toBool());
    EXPECT_FALSE(list_.rows().data(list_.rows().index(0), ServerListModel::SelectedRole).toBool());
    EXPECT_EQ(refresh.count(), 1);
    ASSERT_EQ(close.count(), 1);
    EXPECT_EQ(close.first().first().toInt(), 2);
}

// Nothing is stored, so even the first frame and a full second start no run and the generation
// stays at 0.
TEST_F(ServerListScreen, AnEmptyListMeasuresNothing) {
    list_.init();
    list_.firstFrameShown();
    clock_->advance(1s);
    EXPECT_EQ(list_.count(), 0);
    EXPECT_EQ(list_.emptyText(), QStringLiteral("Không tìm thấy máy chủ"));
    EXPECT_EQ(list_.pingGeneration(), 0);
    EXPECT_TRUE(measure_.started.empty());
}

// --- measuring --------------------------------------------------------------

TEST_F(ServerListScreen, EightWorkersStartFortyMillisecondsApartAndShareOneCursor) {
    // Twelve entries are more than the eight workers can take at first, so four are left to be
    // handed out as workers become free.
    store(12);
    list_.init();
    list_.firstFrameShown();
    // Worker 0 starts at once, worker k after k × 40 ms.
    EXPECT_EQ(measure_.started.size(), 1u);
    clock_->advance(39ms);
    EXPECT_EQ(measure_.started.size(), 1u);
    clock_->advance(1ms);
    EXPECT_EQ(measure_.started.size(), 2u);
    // The last worker starts after 7 × 40 = 280 ms, well within this second. As no measurement has
    // ended, the count then stays at eight.
    clock_->advance(1s);
    ASSERT_EQ(measure_.started.size(), 8u) << "never more than eight at once";
    EXPECT_EQ(list_.pinging().size(), 8u);
    EXPECT_EQ(list_.pingStatus(7), Status::loading);
    // A position still waiting for a worker is unknown, not loading.
    EXPECT_EQ(list_.pingStatus(8), Status::unknown);

    // A free worker takes the next position.
    measure_.finish(link(3), 40);
    // No clock step is needed: the freed worker goes on within finish and takes position 8, the
    // first one nobody has taken.
    EXPECT_EQ(measure_.started.size(), 9u);
    EXPECT_EQ(measure_.started.back(), link(8));
    measure_.finishAll(10);
    // The last results are still queued, and this step lets them be shown.
    clock_->advance(1s);
    // Every position once, in order.
    std::vector<QString> expected;
    for (int i = 0; i < 12; ++i) expected.push_back(link(i));
    std::vector<QString> started = measure_.started;
    // Starting order is not checked here. Sorting both sides as text keeps duplicates, so a
    // position measured twice or left out still fails the comparison.
    std::sort(started.begin(), started.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(started, expected);
    EXPECT_TRUE(list_.pinging().empty());
    EXPECT_EQ(list_.pingResults().size(), 12u);
}

TEST_F(ServerListScreen, ResultsAreShownInBatchesEightyMillisecondsAfterTheFirst) {
    store(8);
    list_.init();
    list_.firstFrameShown();
    // Worker 7 starts at 7 × 40 = 280 ms, the earliest moment at which all eight are measuring.
    clock_->advance(280ms);  // all eight measuring
    ASSERT_EQ(measure_.openCount(), 8u);
    // The spies are created once all measurements run, so the changes to loading are not counted.
    QSignalSpy shown(&list_, &ServerListController::pingResultsChanged);
    QSignalSpy rows(list_.model(), &ServerListModel::dataChanged);

    measure_.finish(link(0), 42);
    EXPECT_EQ(list_.pendingResults().size(), 1u);
    EXPECT_TRUE(list_.flushScheduled());
    // This tests that there is no result yet, not that the value is zero.
    EXPECT_FALSE(result(0));
    // The position keeps its loading status while its value is queued, so the row changes once,
    // when the batch is shown.
    EXPECT_EQ(list_.pingStatus(0), Status::loading);

    // The first result starts the 80 ms and later ones do not restart it. Those ending at 79 ms
    // therefore join the batch and are shown 1 ms later.
    clock_->advance(79ms);
    measure_.finish(link(3), 350);
    measure_.finish(link(5), -1);
    EXPECT_EQ(shown.count(), 0);
    clock_->advance(1ms);
    EXPECT_EQ(shown.count(), 1) << "one redraw for the whole batch";
    EXPECT_EQ(rows.count(), 1);
    EXPECT_FALSE(list_.flushScheduled());
    EXPECT_TRUE(list_.pendingResults().empty());
    EXPECT_EQ(result(0), 42);
    EXPECT_EQ(result(3), 350);
    EXPECT_EQ(list_.pingStatus(0), Status::good);
    EXPECT_EQ(list_.pingStatus(3), Status::slow);
    EXPECT_EQ(list_.pingStatus(5), Status::timeout);
    EXPECT_EQ(rowText(0, ServerListModel::LatencyTextRole), QStringLiteral("42 ms"));
    EXPECT_EQ(rowText(3, ServerListModel::PingStatusRole), QStringLiteral("slow"));
    EXPECT_EQ(rowText(5, ServerListModel::LatencyTextRole), QStringLiteral("timeout"));
    EXPECT_EQ(rowText(1, ServerListModel::LatencyTextRole), QStringLiteral("Đang đo…"));

    // The next result opens the next batch.
    measure_.finish(link(1), 7);
    EXPECT_TRUE(list_.flushScheduled());
    clock_->advance(80ms);
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(result(1), 7);
}

TEST_F(ServerListScreen, ANewRunDropsTheResultsOfTheOldOne) {
    store(3);
    list_.init();
    list_.firstFrameShown();
    // The three workers start at 0, 40 and 80 ms, so all of them are measuring by now.
    clock_->advance(100ms);
    measure_.finish(link(0), 50);
    clock_->advance(80ms);
    ASSERT_EQ(result(0), 50);
    measure_.finish(link(1), 60);  // queued, not yet shown
    ASSERT_TRUE(list_.flushScheduled());
    const int oldGeneration = list_.pingGeneration();

    // A new run raises the generation by one and discards what the old run had queued, including
    // the 60 for position 1.
    list_.pingAll();
    EXPECT_EQ(list_.pingGeneration(), oldGeneration + 1);
    EXPECT_FALSE(list_.flushScheduled());
    EXPECT_TRUE(list_.pendingResults().empty());
    // Earlier results stay until replaced.
    EXPECT_EQ(result(0), 50);
    EXPECT_FALSE(result(1));

    // The old run's position 2 comes back late: dropped.
    measure_.finish(link(2), 70);
    clock_->advance(1s);
    EXPECT_FALSE(result(2));
    EXPECT_EQ(list_.pingStatus(2), Status::loading) << "the new run is measuring it";

    measure_.finishAll(90);
    clock_->advance(80ms);
    EXPECT_EQ(result(0), 90);
    EXPECT_EQ(result(1), 90);
    EXPECT_EQ(result(2), 90);
    // The old run's workers stopped after their one late measurement.
    EXPECT_EQ(measure_.started.size(), 3u + 3u);
}

TEST_F(ServerListScreen, AfterDisposeWorkersStopAndLateResultsAreDropped) {
    // With twenty entries there is work left after the first eight, so a worker that ignored
    // dispose would start another measurement.
    store(20);
    list_.init();
    list_.firstFrameShown();
    clock_->advance(1s);
    // The freed worker has already taken position 8 when this returns, so nine measurements have
    // started before dispose.
    measure_.finish(link(0), 10);
    ASSERT_TRUE(list_.flushScheduled());
    list_.dispose();
    EXPECT_FALSE(list_.flushScheduled());
    const size_t started = measure_.started.size();
    measure_.finishAll(20);
    clock_->advance(1s);
    EXPECT_EQ(measure_.started.size(), started);
    EXPECT_TRUE(list_.pingResults().empty());
    // No timer may be left over, as it would later call into a disposed list.
    EXPECT_EQ(clock_->pending(), 0u);
}

TEST_F(ServerListScreen, RefreshDuringARunStartsANewRunAfterTheDownload) {
    store(2);
    list_.init();
    list_.firstFrameShown();
    // The second worker starts at 40 ms, so both entries are being measured when the refresh
    // begins.
    clock_->advance(40ms);
    ASSERT_EQ(measure_.openCount(), 2u);
    const int oldGeneration = list_.pingGeneration();
    QSignalSpy refreshing(&list_, &ServerListController::isRefreshingChanged);

    TaskWait::wait(list_.refreshAll());
    // No subscription address is stored: the download has no result.
    ASSERT_EQ(toasts_.shown.size(), 1u);
    EXPECT_EQ(toasts_.shown[0].type, ToastType::err);
    EXPECT_EQ(toasts_.shown[0].text,
              S::current().updateServerFailed() + QStringLiteral(": Không tìm thấy URL"));
    // The flag changes twice, on and off again, even though the download fails.
    EXPECT_EQ(refreshing.count(), 2);
    EXPECT_FALSE(list_.isRefreshing());
    // A failed download adds nothing itself, so the one increase comes from the new run. A
    // successful one raises the generation by two.
    EXPECT_EQ(list_.pingGeneration(), oldGeneration + 1);

    // The new run is already measuring this link as well. The older measurement ends first, so
    // this value belongs to the old run.
    measure_.finish(link(0), 11);  // the old run's
    measure_.finish(link(1), 12);  // the old run's
    // A second is far longer than the 80 ms of a batch, so an old value that had been queued would
    // be visible by now.
    clock_->advance(1s);
    EXPECT_TRUE(list_.pingResults().empty());
    measure_.finishAll(33);
    clock_->advance(80ms);
    EXPECT_EQ(result(0), 33);
    EXPECT_EQ(result(1), 33);
}

// The demo panel serves the list; the run in progress is dropped, the list
// is read again and the choice falls back to the first entry.
TEST_F(ServerListScreen, ASuccessfulDownloadReloadsTheListAndStartsAfresh) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("panel.json"));
    // The token and user id tie the subscription to its user, and the address built below must
    // carry the same token.
    const Json panelState{
        {"users",
         Json::array({{{"id", 1}, {"email", "list@orvelvpn.local"}, {"password", "password123"}}})},
        {"subscriptions", Json::array({{{"id", 1},
                                        {"user_id", 1},
                                        {"plan_id", 1},
                                        {"token", "list-token"},
                                        {"device_limit", 0}}})}};
    std::ofstream(state.toStdString()) << panelState.dump();
    // It is declared after the temporary directory and so is destroyed before it, while the state
    // file still exists.
    DemoPanelProcess panel(QStringLiteral(ORVEL_DEMO_PANEL_PATH), {QStringLiteral("--no-proxies")},
                           state);
    const std::string url =
        panel.baseUrl().toStdString() + "/api/v1/client/subscribe?token=list-token";
    ASSERT_TRUE(Utils::setSubscribeInfo(Json{{"subscribe_url", url}}).result());

    store(2);
    list_.setSelectedIndex(1);
    list_.init();
    list_.firstFrameShown();
    // The freed worker moves on to position 1, so the old run has a queued result and an open
    // measurement when the download begins.
    measure_.finish(link(0), 25);  // queued, not yet shown
    ASSERT_TRUE(list_.flushScheduled());
    const int generation = list_.pingGeneration();
    QSignalSpy refresh(&list_, &ServerListController::refreshRequested);

    TaskWait::wait(list_.refreshAll());
    ASSERT_EQ(toasts_.shown.size(), 1u);
    EXPECT_EQ(toasts_.shown[0].type, ToastType::info) << toasts_.shown[0].text.toStdString();
    EXPECT_EQ(refresh.count(), 1);
    // One increase for the download, one for the run that follows it.
    EXPECT_EQ(list_.pingGeneration(), generation + 2);
    const auto stored = Utils::getListData();
    // Two entries were stored before, so a larger count proves that the downloaded list replaced
    // them.
    ASSERT_GT(stored->size(), 2u);
    EXPECT_EQ(list_.items(), *stored);
    EXPECT_EQ(list_.count(), int(stored->size()));
    EXPECT_EQ(list_.selectedIndex(), 1) << "still a valid position";
    // The clock has not moved since the new run began, so its other workers have not started. The
    // old run's position 1 must be gone from the set although its measurement is still open.
    EXPECT_EQ(list_.pinging(), std::set<int>{0}) << "the new run's first worker is measuring";
    EXPECT_EQ(measure_.started.back(), QString::fromStdString(*(*stored)[0].data));
    // The old run's batch would have been due within this time, so an empty result map shows that
    // its timer was dropped too.
    clock_->advance(80ms);
    EXPECT_TRUE(list_.pingResults().empty()) << "the old run's result is dropped";

    // A shorter list than the chosen position: the choice falls back to 0.
    measure_.finishAll(-1);
    // The position lies beyond the end of the list, so it cannot survive the reload.
    list_.setSelectedIndex(int(stored->size()) + 3);
    TaskWait::wait(list_.downloadServers());
    EXPECT_EQ(list_.selectedIndex(), 0);
}

TEST_F(ServerListScreen, EntriesWithoutDataFailWithoutMeasuring) {
    storeList({server("empty", ""), server("live", link(1).toStdString())});
    list_.init();
    list_.firstFrameShown();
    clock_->advance(1s);
    // The entry without data is not passed to the measurement, yet it gets the same -1 as a failed
    // one and shows as a time-out.
    EXPECT_EQ(measure_.started, std::vector<QString>{link(1)});
    clock_->advance(80ms);
    EXPECT_EQ(result(0), -1);
}

// The core method: every server is measured with its own converted
// configuration (converted a batch at a time, in the background), and one
// that does not convert fails without a measurement.
struct MeasuredConfigs {
    // A link that is absent was never measured, while a present link with an empty value was
    // measured without a configuration. The test tells these two apart.
    std::map<QString, std::optional<std::string>> byLink;
};

// The parameters are copied into the coroutine frame, and with nothing to wait for, the task is
// finished as soon as it is called. The fixed 15 is what the test later expects as each converted
// server's result.
QCoro::Task<int> recordConfig(MeasuredConfigs* into, QString link,
                              std::optional<std::string> config) {
    into->byLink[link] = std::move(config);
    co_return 15;
}

// Gathers the integer "port" values at any depth, so the test does not depend on the layout of the
// configuration. Other ports in it are gathered too, which is why the caller looks for one port in
// the set instead of comparing the whole set.
void collectPorts(const Json& node, std::set<int64_t>& ports) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it.key() == "port" && it.value().is_number_integer())
                ports.insert(it.value().get<int64_t>());
            collectPorts(it.value(), ports);
        }
    } else if (node.is_array()) {
        for (const Json& each : node) collectPorts(each, ports);
    }
}

TEST_F(ServerListScreen, TheCoreMethodMeasuresEachServerWithItsOwnConfiguration) {
    Utils::setPingUsed(1).waitForFinished();
    // Two full batches and a rest of seven cover both a complete and a partial batch. The
    // unreadable entry is the fourth of the second batch, so a failure that shifted later
    // configurations by one would be caught.
    constexpr int kCount = PingSchedule::kConvertBatch * 2 + 7;
    constexpr int kUnreadable = PingSchedule::kConvertBatch + 3;
    ServerList servers;
    for (int i = 0; i < kCount; ++i) {
        // Server i gets port 20000 + i, which identifies its configuration later: position 5 must
        // yield one that contains port 20005.
        const std::string data = i == kUnreadable
                                     ? "vmess://!!!!"
                                     : vmessLink(quint16(20000 + i), "s" + std::to_string(i));
        servers.push_back(server("S" + std::to_string(i), data));
    }
    storeList(servers);
    MeasuredConfigs measured;
    // This lambda is not a coroutine itself. It passes its arguments on to a function that is, so
    // no coroutine frame depends on the lambda's captures.
    list_.setMeasure([&measured](QString link, std::optional<std::string> config) {
        return recordConfig(&measured, std::move(link), std::move(config));
    });
    list_.init();
    list_.firstFrameShown();
    QElapsedTimer waited;
    waited.start();
    // Two kinds of time are involved. Background conversion needs the real event loop to deliver
    // its outcome, while worker starts and batches wait for the manual clock, so each pass moves
    // both. The 20 seconds are real time and end the loop if results stop coming.
    while (list_.pingResults().size() < size_t(kCount) && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        clock_->advance(100ms);
    }
    ASSERT_EQ(list_.pingResults().size(), size_t(kCount));
    // All links differ, so the map has one entry per measured server, and only the unreadable one
    // is absent.
    EXPECT_EQ(measured.byLink.size(), size_t(kCount - 1));
    for (int i = 0; i < kCount; ++i) {
        const QString link = QString::fromStdString(*servers[size_t(i)].data);
        if (i == kUnreadable) {
            EXPECT_EQ(measured.byLink.count(link), 0u) << "measured without a configuration";
            EXPECT_EQ(result(i), -1);
            continue;
        }
        ASSERT_EQ(measured.byLink.count(link), 1u) << i;
        const auto& config = measured.byLink[link];
        ASSERT_TRUE(config.has_value()) << i;
        std::set<int64_t> ports;
        collectPorts(Json::parse(*config), ports);
        EXPECT_EQ(ports.count(20000 + i), 1u) << "position " << i << " got another configuration";
        EXPECT_EQ(result(i), 15);
    }
}

// --- real measurements on loopback ----------------------------------------

// The core method through a real v2ray server: the probe answers after
// 100 ms, so the shown value (a fifth of the measurement) is at least 20.
class CoreLatency : public AppTest {
protected:
    // This runs once for the whole suite, so its tests share one started core and one probe
    // target. The target must live as long as the probe address refers to it.
    static void SetUpTestSuite() {
        LibcoreDesktopService::initialize();
        target_ = new CoreTest::HttpTarget;
        CoreTest::useProbeUrl(target_->url("/delay/100"));
    }
    static void TearDownTestSuite() {
        delete target_;
        target_ = nullptr;
    }
    static CoreTest::HttpTarget* target_;
};
CoreTest::HttpTarget* CoreLatency::target_ = nullptr;

TEST_F(CoreLatency, TheListMeasuresStoredServersThroughTheCore) {
    // This fixture does not derive from ServerListScreen, so the list cached by an earlier test
    // has to be cleared here.
    Utils::clearListDataCache();
    CoreTest::V2rayServer v2ray;
    Utils::setPingUsed(1).waitForFinished();
    // One entry for each outcome: a running server, a free port on which no server was started,
    // and a link that cannot be converted.
    const ServerList servers{server("live", vmessLink(v2ray.port(), "live")),
                             server("dead", vmessLink(CoreTest::freePort(), "dead")),
                             server("unreadable", "vmess://!!!!")};
    Utils::setListData(servers).waitForFinished();
    // No clock or measurement is set here, so the controller works with its own, in real time.
    ServerListController list;
    list.init();
    // The spy exists before the run starts, so no batch can be missed.
    QSignalSpy shown(&list, &ServerListController::pingResultsChanged);
    list.firstFrameShown();
    QElapsedTimer clock;
    // The three results may come in several batches, so the loop checks their number after each
    // signal. Waiting on the spy also runs the event loop the measurements need, for up to a
    // second per pass.
    clock.start();
    while (list.pingResults().size() < 3 && clock.elapsed() < 30000) shown.wait(1000);
    ASSERT_EQ(list.pingResults().size(), 3u);
    EXPECT_TRUE(list.pinging().empty());
    // Good also sets an upper limit: the shown value must stay below 300, so the measurement
    // itself may take at most 1497 ms.
    EXPECT_EQ(list.pingStatus(0), Status::good);
    EXPECT_GE(list.pingResults().at(0), 20);
    EXPECT_EQ(list.pingStatus(1), Status::timeout);
    EXPECT_EQ(list.pingStatus(2), Status::timeout);
}

}  // namespace

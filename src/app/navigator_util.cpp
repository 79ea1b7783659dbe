#include "app/navigator_util.h"

#include <QHash>

#include "app/app_services.h"
#include "app/log.h"
#include "app/routes.h"
#include "service/base_model.h"

namespace {

const QString kScreens = QStringLiteral("qrc:/OrvelVPN/screens/");

}  // namespace

NavigatorUtil::~NavigatorUtil() {
    disposeStateModel();
}

NavigatorUtil* NavigatorUtil::create(QQmlEngine* engine, QJSEngine*) {
    return AppServices::serve(AppServices::of(engine).navigator());
}

QUrl NavigatorUtil::pageUrl(const QString& path) {
    static const QHash<QString, QString> kTable = {
        {QLatin1String(Routes::kStart), QStringLiteral("DefaultAuthPage.qml")},
        {QLatin1String(Routes::kDashboard), QStringLiteral("HomeExPage.qml")},
        {QLatin1String(Routes::kSettings), QStringLiteral("SettingExPage.qml")},
        {QLatin1String(Routes::kAbout), QStringLiteral("AboutPage.qml")},
        {QLatin1String(Routes::kLogin), QStringLiteral("AuthLoginExactV2Page.qml")},
        {QLatin1String(Routes::kWebView), QStringLiteral("WebViewCustom.qml")},
    };
    const auto it = kTable.constFind(path);
    return it == kTable.constEnd() ? QUrl() : QUrl(kScreens + *it);
}

QUrl NavigatorUtil::screenUrl(const QString& name) {
    if (name == QLatin1String("LanguageSelectPage") ||
        name == QLatin1String("WelcomeOnboardPage") || name == QLatin1String("ServerListPage")) {
        return QUrl(kScreens + name + QLatin1String(".qml"));
    }
    return {};
}

void NavigatorUtil::attach(QObject* window) {
    window_ = window;
    if (attached_) return;
    attached_ = true;
    Q_EMIT attachedChanged();
}

void NavigatorUtil::detach(QObject* window) {
    if (!attached_ || window != window_.data()) return;
    attached_ = false;
    window_.clear();
    disposeStateModel();
    Q_EMIT attachedChanged();
}

bool NavigatorUtil::open(const QString& route, const QVariantMap& arguments, bool replace) {
    if (!attached_ || locked_) return false;
    const Routes::ParsedRoute parsed = Routes::parse(route);
    const QUrl page = pageUrl(parsed.path);
    if (page.isEmpty()) {
        qCWarning(lcApp) << "no route" << parsed.path;
        return false;
    }
    QVariantMap properties{{QStringLiteral("routePath"), parsed.path}};
    if (parsed.path == QLatin1String(Routes::kDashboard)) {
        // The model lives as long as this route; entering again starts afresh.
        disposeStateModel();
        stateModel_ = new StateModel(this);
        properties.insert(QStringLiteral("stateModel"),
                          QVariant::fromValue<QObject*>(stateModel_.data()));
    } else if (parsed.path == QLatin1String(Routes::kWebView)) {
        const Routes::WebViewParams params = Routes::webViewParams(parsed);
        properties.insert(QStringLiteral("titleName"), params.titleName);
        properties.insert(QStringLiteral("subtitleName"), params.subtitleName);
        properties.insert(QStringLiteral("url"), params.url);
        // QML reserves "on…" names for handlers, so the page calls it exitedUrlTest.
        properties.insert(QStringLiteral("exitedUrlTest"),
                          arguments.value(QStringLiteral("onExitedUrl")));
        properties.insert(QStringLiteral("callbackExitUrl"),
                          arguments.value(QStringLiteral("callbackExitUrl")));
        properties.insert(
            QStringLiteral("requiredClearCacheAndStorage"),
            arguments.value(QStringLiteral("requiredClearCacheAndStorage")).toString() ==
                QLatin1String("true"));
    }
    Q_EMIT navigate(page, properties, replace);
    return true;
}

bool NavigatorUtil::replaceWithScreen(const QString& name) {
    if (!attached_ || locked_) return false;
    const QUrl page = screenUrl(name);
    if (page.isEmpty()) {
        qCWarning(lcApp) << "no screen" << name;
        return false;
    }
    Q_EMIT navigate(page, {{QStringLiteral("routePath"), QString()}}, true);
    return true;
}

bool NavigatorUtil::pushScreen(const QString& name, const QVariantMap& properties) {
    if (!attached_ || locked_) return false;
    const QUrl page = screenUrl(name);
    if (page.isEmpty()) {
        qCWarning(lcApp) << "no screen" << name;
        return false;
    }
    // The screen's name stands in for a route path, so `returned` names it.
    QVariantMap withPath = properties;
    withPath.insert(QStringLiteral("routePath"), name);
    Q_EMIT navigate(page, withPath, false);
    return true;
}

void NavigatorUtil::goLoginPage() {
    open(QLatin1String(Routes::kLogin), {}, true);
}

void NavigatorUtil::endSession() {
    if (!attached_ || locked_) return;
    if (currentPath_ == QLatin1String(Routes::kLogin)) return;
    disposeStateModel();
    Q_EMIT resetRequested(pageUrl(QLatin1String(Routes::kLogin)),
                          {{QStringLiteral("routePath"), QLatin1String(Routes::kLogin)}});
    // The window reports the new top once its stack has changed; until then
    // a second request must not reset again.
    shown(QLatin1String(Routes::kLogin));
}

void NavigatorUtil::goDashboardPage() {
    open(QLatin1String(Routes::kDashboard), {}, true);
}

void NavigatorUtil::goSettingPage() {
    open(QLatin1String(Routes::kSettings));
}

void NavigatorUtil::goAboutPage() {
    open(QLatin1String(Routes::kAbout));
}

void NavigatorUtil::goWebView(const QString& subtitle, const QString& url) {
    const QVariantMap arguments{
        {QStringLiteral("onExitedUrl"), QVariant()},
        {QStringLiteral("callbackExitUrl"), QVariant()},
        {QStringLiteral("requiredClearCacheAndStorage"), QStringLiteral("false")},
    };
    open(Routes::webViewRoute({QStringLiteral("OrvelVPN"), subtitle, url}), arguments);
}

void NavigatorUtil::back(const QVariant& result) {
    if (!attached_ || locked_) return;
    const QString path = currentPath_;
    Q_EMIT popRequested();
    Q_EMIT returned(path, result);
}

void NavigatorUtil::shown(const QString& path) {
    if (currentPath_ == path) return;
    currentPath_ = path;
    Q_EMIT currentPathChanged();
}

void NavigatorUtil::releaseStateModel(QObject* model) {
    if (model && model == stateModel_.data()) disposeStateModel();
}

void NavigatorUtil::disposeStateModel() {
    if (!stateModel_) return;
    stateModel_->dispose();
    stateModel_->deleteLater();
    stateModel_.clear();
}

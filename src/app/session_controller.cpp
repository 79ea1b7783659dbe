#include "app/session_controller.h"

#include "app/navigator_util.h"
#include "service/base_model.h"
#include "store/settings.h"

SessionController* SessionController::create(QQmlEngine*, QJSEngine*) {
    return new SessionController();
}

SessionController::GateTarget SessionController::gateTarget() {
    if (WebHelper::getLogin()) return GateTarget::Dashboard;
    if (Utils::getOnboarded()) return GateTarget::Login;
    return GateTarget::Onboarding;
}

QString SessionController::email() const {
    return QString::fromStdString(WebHelper::getEmail());
}

void SessionController::leaveGate() {
    NavigatorUtil* nav = NavigatorUtil::instance();
    switch (gateTarget()) {
        case GateTarget::Dashboard: nav->goDashboardPage(); break;
        case GateTarget::Login: nav->goLoginPage(); break;
        case GateTarget::Onboarding:
            nav->replaceWithScreen(QStringLiteral("LanguageSelectPage"));
            break;
    }
}

void SessionController::finishOnboarding() {
    (void)Utils::setOnboarded(true);
    NavigatorUtil::instance()->goLoginPage();
}

void SessionController::signOut() {
    (void)WebHelper::setLogin(false);
    Q_EMIT changed();
    NavigatorUtil::instance()->goLoginPage();
}

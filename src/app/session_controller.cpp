#include "app/session_controller.h"

#include "app/app_services.h"
#include "app/navigator_util.h"
#include "service/base_model.h"
#include "store/settings.h"

SessionController* SessionController::create(QQmlEngine* engine, QJSEngine*) {
    return AppServices::serve(AppServices::of(engine).session());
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
    NavigatorUtil* nav = navigator_;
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
    navigator_->goLoginPage();
}

void SessionController::signOut() {
    (void)WebHelper::setLogin(false);
    Q_EMIT changed();
    navigator_->goLoginPage();
}

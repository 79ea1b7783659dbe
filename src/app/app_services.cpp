#include "app/app_services.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <type_traits>

#include "app/desktop_shell.h"
#include "app/dialog_hub.h"
#include "app/messages_model.h"
#include "app/navigator_util.h"
#include "app/session_controller.h"
#include "app/support_model.h"
#include "app/theme.h"
#include "app/toast_center.h"

namespace {
constexpr char kEngineProperty[] = "_orvel_app_services";

// Qt 6.4's engine constructs a singleton type it can make without arguments
// itself and never calls its create(): QML would see a second object, wired
// to nothing. Each type served here takes an argument for that reason.
template <typename... Types>
constexpr bool noneDefaultConstructible = (!std::is_default_constructible_v<Types> && ...);
static_assert(
    noneDefaultConstructible<AppModel, Theme, ToastCenter, DialogHub, NavigatorUtil, SupportModel,
                             SessionController, MessagesModel, DesktopShell>,
    "a QML singleton served by AppServices must not be default-constructible");
}  // namespace

AppServices::AppServices(AppModel::PlatformAppearance platformIsDark)
    : appModel_(std::make_unique<AppModel>(std::move(platformIsDark))),
      theme_(std::make_unique<Theme>(appModel_.get())),
      toasts_(std::make_unique<ToastCenter>(nullptr)),
      dialogs_(std::make_unique<DialogHub>(nullptr)),
      navigator_(std::make_unique<NavigatorUtil>(nullptr)),
      support_(std::make_unique<SupportModel>(dialogs_.get())),
      session_(std::make_unique<SessionController>(navigator_.get())),
      messages_(std::make_unique<MessagesModel>(appModel_.get())),
      desktop_(std::make_unique<DesktopShell>(nullptr)) {}

AppServices::~AppServices() = default;

void AppServices::attachTo(QQmlEngine& engine) {
    engine.setProperty(kEngineProperty, QVariant::fromValue(static_cast<void*>(this)));
}

AppServices& AppServices::of(QQmlEngine* engine) {
    void* services = engine ? engine->property(kEngineProperty).value<void*>() : nullptr;
    if (!services) qFatal("a QML engine without the window's services (AppServices::attachTo)");
    return *static_cast<AppServices*>(services);
}

void AppServices::keepOwnership(QObject* object) {
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
}

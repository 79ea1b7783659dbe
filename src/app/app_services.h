// The window's shared objects: app state, theme, toasts, dialogs, navigation,
// support links, the start gate, the localized messages and the tray. They
// are made once, each with what it depends on handed in, and are the QML
// engine's singletons of those types: each type's create() finds them
// through the engine they were attached to.
#pragma once

#include <memory>

#include "app/app_model.h"

class DesktopShell;
class DialogHub;
class MessagesModel;
class NavigatorUtil;
class QQmlEngine;
class SessionController;
class SupportModel;
class Theme;
class ToastCenter;

class AppServices {
public:
    // The store must be open (AppModel reads it). Without an appearance
    // source the application palette decides.
    explicit AppServices(AppModel::PlatformAppearance platformIsDark = {});
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    AppModel& appModel() const { return *appModel_; }
    Theme& theme() const { return *theme_; }
    ToastCenter& toasts() const { return *toasts_; }
    DialogHub& dialogs() const { return *dialogs_; }
    NavigatorUtil& navigator() const { return *navigator_; }
    SupportModel& support() const { return *support_; }
    SessionController& session() const { return *session_; }
    MessagesModel& messages() const { return *messages_; }
    DesktopShell& desktop() const { return *desktop_; }

    // The engine's singletons of these types are these objects (owned here,
    // never by the engine). Attach before the engine loads anything.
    void attachTo(QQmlEngine& engine);
    // The services `engine` was attached to. An engine without them is a
    // mistake in the program: it stops with a message saying so.
    static AppServices& of(QQmlEngine* engine);

    // For the types' create(): `object` with C++ ownership.
    template <typename T>
    static T* serve(T& object) {
        keepOwnership(&object);
        return &object;
    }

private:
    static void keepOwnership(QObject* object);

    std::unique_ptr<AppModel> appModel_;
    std::unique_ptr<Theme> theme_;
    std::unique_ptr<ToastCenter> toasts_;
    std::unique_ptr<DialogHub> dialogs_;
    std::unique_ptr<NavigatorUtil> navigator_;
    std::unique_ptr<SupportModel> support_;
    std::unique_ptr<SessionController> session_;
    std::unique_ptr<MessagesModel> messages_;
    std::unique_ptr<DesktopShell> desktop_;
};

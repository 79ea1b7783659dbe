// The command line of the window program.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct AppOptions {
    struct Screenshot {
        QString route;   // a route path ("/login") or an onboarding screen's name
        QString file;    // PNG to write
        QString theme;   // "", "light", "dark" or "system"
        QString locale;  // "", "vi", "en" or "zh"
        // The home screen as after a TUN connection lost with the kill switch
        // on (reported the way the service reports it).
        bool tunnelLost = false;
        // The object (by objectName) scrolled to the top of its screen.
        QString scrollTo;
    };

    std::optional<QString> store;
    std::optional<QString> deployment;
    std::optional<Screenshot> screenshot;
    // Start with the tray icon only (launch at login); the window shows
    // when the desktop has no tray.
    bool hidden = false;
    bool help = false;

    // Parses the arguments after the program name. Throws
    // std::invalid_argument with a message for the user.
    static AppOptions parse(const QStringList& arguments);
    static QString usage();
};

#include "app/app_options.h"

#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString& message) {
    throw std::invalid_argument(message.toStdString());
}

}  // namespace

QString AppOptions::usage() {
    return QStringLiteral(
        "usage: orvelvpn [--store FILE] [--deployment FILE] [--hidden]\n"
        "                [--screenshot ROUTE FILE [--theme light|dark|system] [--locale "
        "vi|en|zh]\n"
        "                 [--tunnel-lost] [--scroll-to NAME]]\n"
        "  --store FILE        the settings store (default: the user's data folder)\n"
        "  --deployment FILE   deployment settings replacing the built-in ones\n"
        "  --hidden            start in the tray without the window (the window shows\n"
        "                      when the desktop has no tray)\n"
        "  --screenshot ROUTE FILE\n"
        "                      open ROUTE (\"/\", \"/login\", … or LanguageSelectPage,\n"
        "                      WelcomeOnboardPage), wait until it has settled, write the\n"
        "                      window as a PNG and exit\n"
        "  --theme, --locale   the look of the screenshot (not stored)\n"
        "  --tunnel-lost       the screenshot shows a TUN connection lost with the kill\n"
        "                      switch on (traffic blocked)\n"
        "  --scroll-to NAME    the screenshot shows the object NAME at the top\n");
}

AppOptions AppOptions::parse(const QStringList& arguments) {
    AppOptions options;
    QString theme;
    QString locale;
    QString scrollTo;
    bool tunnelLost = false;
    auto value = [&arguments](qsizetype& i, const QString& name) {
        if (i + 1 >= arguments.size()) fail(name + QStringLiteral(" needs a value"));
        return arguments[++i];
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--store")) {
            options.store = value(i, arg);
        } else if (arg == QLatin1String("--deployment")) {
            options.deployment = value(i, arg);
        } else if (arg == QLatin1String("--screenshot")) {
            if (i + 2 >= arguments.size())
                fail(QStringLiteral("--screenshot needs a route and a file"));
            Screenshot shot;
            shot.route = arguments[++i];
            shot.file = arguments[++i];
            options.screenshot = shot;
        } else if (arg == QLatin1String("--theme")) {
            theme = value(i, arg);
            if (theme != QLatin1String("light") && theme != QLatin1String("dark") &&
                theme != QLatin1String("system")) {
                fail(QStringLiteral("--theme takes light, dark or system, not ") + theme);
            }
        } else if (arg == QLatin1String("--locale")) {
            locale = value(i, arg);
            if (locale != QLatin1String("vi") && locale != QLatin1String("en") &&
                locale != QLatin1String("zh")) {
                fail(QStringLiteral("--locale takes vi, en or zh, not ") + locale);
            }
        } else if (arg == QLatin1String("--tunnel-lost")) {
            tunnelLost = true;
        } else if (arg == QLatin1String("--scroll-to")) {
            scrollTo = value(i, arg);
        } else if (arg == QLatin1String("--hidden")) {
            options.hidden = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
        } else {
            fail(QStringLiteral("unknown argument ") + arg);
        }
    }
    if (!options.screenshot && (!theme.isEmpty() || !locale.isEmpty())) {
        fail(QStringLiteral("--theme and --locale only go with --screenshot"));
    }
    if (!options.screenshot && (tunnelLost || !scrollTo.isEmpty())) {
        fail(QStringLiteral("--tunnel-lost and --scroll-to only go with --screenshot"));
    }
    if (options.screenshot && options.hidden) {
        fail(QStringLiteral("--hidden does not go with --screenshot"));
    }
    if (options.screenshot) {
        options.screenshot->theme = theme;
        options.screenshot->locale = locale;
        options.screenshot->tunnelLost = tunnelLost;
        options.screenshot->scrollTo = scrollTo;
    }
    return options;
}

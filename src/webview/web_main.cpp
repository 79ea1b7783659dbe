// orvelvpn-web: the client's web view in a process of its own. Qt WebEngine
// needs OpenGL set up before the application object exists, which would cost
// the window start-up time and memory even when no page is ever shown; here
// it costs only while a page is open.
//
//   orvelvpn-web --url URL [--title TITLE] [--check-script]
//
// Only http and https addresses are shown. Exit status: 0 when the user
// closed the window, 2 for bad arguments, 3 when the page could not be shown
// (the renderer did not start or went away). --check-script loads the page,
// runs the page script and prints whether the site header is hidden
// ("header hidden" or "header shown"), then exits (0, or 3 when the page did
// not load).
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QUrl>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // What QtWebEngineQuick::initialize() does, without linking the module:
    // the page is drawn through OpenGL contexts shared with Qt Quick.
    // The address is checked before anything starts.
    QString given;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--url") == 0) given = QString::fromLocal8Bit(argv[i + 1]);
    }
    const QUrl url(given, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        std::fprintf(stderr, "orvelvpn-web: only http and https addresses are shown\n");
        return 2;
    }

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OrvelVPN"));

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("url"), QStringLiteral("The page."), QStringLiteral("URL")});
    parser.addOption(
        {QStringLiteral("title"), QStringLiteral("The window title."), QStringLiteral("TITLE")});
    parser.addOption({QStringLiteral("check-script"),
                      QStringLiteral("Load, run the page script, report, exit.")});
    parser.process(app);

    QQmlApplicationEngine engine;
    // The window's required properties.
    engine.setInitialProperties({
        {QStringLiteral("pageUrl"), url},
        {QStringLiteral("pageTitle"), parser.value(QStringLiteral("title"))},
        {QStringLiteral("checkScript"), parser.isSet(QStringLiteral("check-script"))},
    });
    engine.load(QUrl(QStringLiteral("qrc:/orvelvpn-web/WebWindow.qml")));
    if (engine.rootObjects().isEmpty()) return 3;
    return app.exec();
}

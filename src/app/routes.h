// Route texts: the paths of the window's routes and the query parameters of
// "/web-view", whose values travel as the JSON text of a string (quotes
// included), percent-encoded as a URI component.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace Routes {

inline constexpr char kStart[] = "/";
inline constexpr char kDashboard[] = "/dashboard";
inline constexpr char kSettings[] = "/settings";
inline constexpr char kAbout[] = "/about";
inline constexpr char kLogin[] = "/login";
inline constexpr char kWebView[] = "/web-view";

// JSON text of `value`, percent-encoded like encodeURIComponent.
QString encodeParam(const QString& value);
// The reverse; none when the decoded text is not the JSON text of a string.
std::optional<QString> decodeParam(const QString& encoded);

// A route text split into its path and its query parameters (in order,
// names and values still encoded).
struct ParsedRoute {
    QString path;
    QList<QPair<QString, QString>> query;

    // The first value given for `name`, still encoded; none when absent.
    std::optional<QString> first(const QString& name) const;
};
ParsedRoute parse(const QString& route);

struct WebViewParams {
    QString titleName;
    QString subtitleName;
    QString url;
};
// "/web-view?titleName=…&subtitleName=…&url=…".
QString webViewRoute(const WebViewParams& params);
// Each member from the first value of its parameter; a missing or
// undecodable one is empty.
WebViewParams webViewParams(const ParsedRoute& route);

}  // namespace Routes

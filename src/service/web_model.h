// The service the client talks to: its name and base address (a deployment
// setting, kept without a trailing "/").
#pragma once

#include <QString>

struct WebModel {
    QString appName;
    QString baseUrl;

    // baseUrl + "/" + path
    QString url(const QString& path) const { return baseUrl + u'/' + path; }

    static WebModel getWeb();
};

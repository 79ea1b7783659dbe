#include "cli/service_commands.h"

#include <QCoreApplication>
#include <QObject>
#include <QRandomGenerator>
#include <QString>

#include <iostream>

#include "cli/build_options.h"
#include "cli/cli_text.h"
#include "common/base64.h"
#include "common/text.h"
#include "common/utf8.h"
#include "i18n/l10n.h"
#include "service/api_helper.h"
#include "service/server.h"
#include "service/subscription_info.h"
#include "store/credentials.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace Cli {
namespace {

std::string trimmed(const std::optional<std::string>& s) {
    return s ? std::string(Text::trimAscii(*s)) : std::string();
}

std::string protocolOf(const Server& s) {
    const std::string data = trimmed(s.data);
    const auto colon = data.find("://");
    if (colon != std::string::npos) return data.substr(0, colon);
    if (!data.empty() && data.front() == '{') return "json";
    return "?";
}

// What the command line shows of a status: the non-empty states.
SubscribeCallback printer(std::ostream& out) {
    return [&out](const SubscribeStatus& status) {
        if (status.state && !status.state->isEmpty())
            out << status.state->toStdString() << std::endl;
    };
}

}  // namespace

void PrintingToastSink::show(const ToastRequest& toast) {
    const char* kind = toast.type == ToastType::err       ? "err"
                       : toast.type == ToastType::success ? "success"
                                                          : "info";
    out_ << "toast(" << kind << "): " << toast.text.toStdString() << std::endl;
}

int loginCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
    if (args.size() != 2)
        throw UsageError(
            CliText::tr("login takes the e-mail address; the password comes on standard input")
                .toStdString());
    const QString email = QString::fromStdString(args[1]);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const QString password = QString::fromStdString(line);
    if (email.isEmpty()) throw UsageError(CliText::tr("the e-mail address is empty").toStdString());
    if (password.isEmpty())
        throw UsageError(CliText::tr("no password on standard input").toStdString());

    WebHelper::setLogin(false).waitForFinished();
    WebHelper::setEmail(email.toStdString()).waitForFinished();
    TaskWait::wait(WebHelper::setPassword(password));

    const WebModel web = WebModel::getWeb();
    const AccountResult result = TaskWait::wait(ApiHelper::login(web, email, password));
    (result.ok ? out : err) << result.message.toStdString() << std::endl;
    if (!result.ok) return 1;

    bool signedIn = false;
    QObject screen;
    TaskWait::wait(
        ApiHelper::getSubscribe(web, ScreenContext{&screen, nullptr}, printer(out), {},
                                [&signedIn] { signedIn = WebHelper::setLogin(true).result(); }));
    return signedIn ? 0 : 1;
}

int syncCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) throw UsageError(CliText::tr("sync takes no arguments").toStdString());
    bool done = false;
    bool expired = false;
    QObject screen;
    TaskWait::wait(ApiHelper::getSubscribe(
        WebModel::getWeb(), ScreenContext{&screen, nullptr}, printer(out),
        [&expired] {
            expired = true;
            // The window's toast, from its catalogue.
            Utils::showToast(QCoreApplication::translate(
                "HomeController", "Đã Hết Đăng Nhập, Vui Lòng Đăng Nhập Lại !!"));
            WebHelper::setLogin(false).waitForFinished();
        },
        [&done] { done = true; }));
    if (expired) {
        err << CliText::tr("the session has expired: sign in again").toStdString() << std::endl;
        return 1;
    }
    if (!Utils::getIsAutoUpdateServer() || Utils::isShouldNotUpdateServer()) return done ? 0 : 1;
    const ServerImportResult update =
        TaskWait::wait(ApiHelper::tryUpdateServer(ScreenContext{&screen, nullptr}));
    if (!update.payload)
        err << CliText::tr("the automatic server list update failed: %1")
                   .arg(update.message)
                   .toStdString()
            << std::endl;
    out << update.message.toStdString() << std::endl;
    return done ? 0 : 1;
}

int importCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 2) throw UsageError(CliText::tr("import takes one URL").toStdString());
    QObject screen;
    const ServerImportResult r = TaskWait::wait(ApiHelper::getServerFromURL(
        {}, ScreenContext{&screen, nullptr}, QString::fromStdString(args[1])));
    (r.payload ? out : err) << r.message.toStdString() << std::endl;
    return r.payload ? 0 : 1;
}

int serversCommand(const std::vector<std::string>& args, std::ostream& out) {
    bool json = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else {
            throw UsageError(CliText::tr("servers: unknown argument \"%1\"")
                                 .arg(QString::fromStdString(args[i]))
                                 .toStdString());
        }
    }
    const auto servers = Utils::getListData();
    if (json) {
        Json list = Json::array();
        for (const Server& s : *servers) list.push_back(s.toMap());
        out << list.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
        return 0;
    }
    const int64_t chosen = Utils::getIndex();
    for (size_t i = 0; i < servers->size(); ++i) {
        const Server& s = (*servers)[i];
        out << (static_cast<int64_t>(i) == chosen ? '*' : ' ') << i << '\t' << s.flag.value_or("--")
            << '\t' << trimmed(s.name) << '\t' << protocolOf(s) << '\n';
    }
    if (servers->empty())
        out << CliText::tr("no servers stored: run sync or import").toStdString() << '\n';
    return 0;
}

int useCommand(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 2)
        throw UsageError(
            CliText::tr("use takes a position from \"servers\" (-1 for an automatic choice)")
                .toStdString());
    const auto n = Text::parseDecimal(args[1]);
    const auto count = static_cast<int64_t>(Utils::getListData()->size());
    if (!n || *n < -1 || *n >= count) {
        throw UsageError(CliText::tr("no server at position \"%1\" (%2 stored)")
                             .arg(QString::fromStdString(args[1]), QString::number(count))
                             .toStdString());
    }
    if (!Utils::setIndex(*n).result()) return 1;
    const QString chosen =
        *n < 0 ? CliText::tr("automatic choice")
               : CliText::tr("server %1: %2")
                     .arg(QString::number(*n),
                          QString::fromStdString(
                              trimmed(Utils::getListData()->at(static_cast<size_t>(*n)).name)));
    out << chosen.toStdString() << '\n';
    return 0;
}

int logoutCommand(std::ostream& out) {
    if (!WebHelper::setLogin(false).result()) return 1;
    out << S::current().logoutSuccess().toStdString() << '\n';
    return 0;
}

}  // namespace Cli

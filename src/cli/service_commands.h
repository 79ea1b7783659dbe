// Commands that talk to the subscription service and manage the stored
// server list: login, sync, import, servers, use, logout.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "service/toast.h"

namespace Cli {

int loginCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err);
int syncCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int importCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int serversCommand(const std::vector<std::string>& args, std::ostream& out);
int useCommand(const std::vector<std::string>& args, std::ostream& out);
int logoutCommand(std::ostream& out);

// Prints toasts as "toast(<kind>): <text>" lines.
class PrintingToastSink : public ToastSink {
public:
    explicit PrintingToastSink(std::ostream& out) : out_(out) {}
    void show(const ToastRequest& toast) override;

private:
    std::ostream& out_;
};

}  // namespace Cli

// The asynchronous entry point of the builder: reads the settings on the
// calling thread and converts on a worker.
#include "xray/xray_config_builder.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <variant>

namespace {
using BuildOutcome = std::variant<XrayBuiltConfig, std::string>;

// Kept out of the coroutine: g++ 12 mis-compiles moving a coroutine's
// by-value parameters into a lambda capture.
QFuture<BuildOutcome> startBuild(XrayBuildInputs inputs, LoadBalancingStrategy strategy,
                                 bool balanced, bool optimizeRouting,
                                 const std::vector<std::string>& names,
                                 const std::vector<std::string>& links) {
    return QtConcurrent::run([inputs = std::move(inputs), strategy, balanced, optimizeRouting,
                              names, links]() -> BuildOutcome {
        try {
            return XrayConfigBuilder::buildWith(inputs, strategy, balanced, optimizeRouting, names,
                                                links);
        } catch (const XrayConfigBuildException& e) {
            return e.message;
        } catch (const std::exception& e) {
            // applyRouting's programming error or an allocation failure.
            return std::string(e.what());
        }
    });
}
}  // namespace

QCoro::Task<XrayBuiltConfig> XrayConfigBuilder::build(LoadBalancingStrategy strategy, bool balanced,
                                                      bool optimizeRouting,
                                                      std::vector<std::string> serverNames,
                                                      std::vector<std::string> serverLinks) {
    // Store and deployment are read here, on the calling thread; the worker
    // only converts and merges.
    auto future = startBuild(XrayBuildInputs::fromSettings(), strategy, balanced, optimizeRouting,
                             serverNames, serverLinks);
    BuildOutcome outcome = co_await future;
    if (auto* error = std::get_if<std::string>(&outcome)) throw XrayConfigBuildException(*error);
    co_return std::get<XrayBuiltConfig>(std::move(outcome));
}

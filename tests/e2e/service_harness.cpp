#include "service_harness.h"

namespace E2e {

XrayBuildInputs loopbackInputs(const CoreTest::HttpTarget& target) {
    return XrayBuildInputs{
        Json{{"servers", Json::array({"127.0.0.1"})}}, target.url("/generate_204"), {}};
}

XrayBuiltConfig buildOne(const CoreTest::HttpTarget& target, const std::string& link) {
    return XrayConfigBuilder::buildWith(loopbackInputs(target), LoadBalancingStrategy::leastPing,
                                        false, false, {}, {link});
}

qint64 serverDelay(const std::string& config) {
    LibcoreDesktopService throwaway(nullptr, nullptr);
    return TaskWait::wait(throwaway.getServerDelay(QString::fromStdString(config)));
}

std::string at(quint16 port) {
    return "@127.0.0.1:" + std::to_string(port);
}

void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.name;
}

std::string peerCaseName(const testing::TestParamInfo<PeerCase>& info) {
    return info.param.name;
}

}  // namespace E2e

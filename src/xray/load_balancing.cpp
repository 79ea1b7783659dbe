#include "xray/load_balancing.h"

#include <QtGlobal>

std::string_view toString(LoadBalancingStrategy strategy) {
    switch (strategy) {
        case LoadBalancingStrategy::leastLoad: return "leastLoad";
        case LoadBalancingStrategy::roundRobin: return "roundRobin";
        case LoadBalancingStrategy::leastPing: break;
    }
    return "leastPing";
}

std::optional<LoadBalancingStrategy> loadBalancingStrategyFromString(std::string_view name) {
    if (name == "leastPing") return LoadBalancingStrategy::leastPing;
    if (name == "leastLoad") return LoadBalancingStrategy::leastLoad;
    if (name == "roundRobin") return LoadBalancingStrategy::roundRobin;
    return std::nullopt;
}

const std::array<LoadBalancingProfile, 3>& LoadBalancingProfile::all() {
    static const std::array<LoadBalancingProfile, 3> profiles{{
        {0, QT_TRANSLATE_NOOP("LoadBalancing", "Load Balancing · Ping thấp nhất"),
         QT_TRANSLATE_NOOP("LoadBalancing", "Ưu tiên máy chủ khả dụng có độ trễ thấp nhất"),
         LoadBalancingStrategy::leastPing},
        {1, QT_TRANSLATE_NOOP("LoadBalancing", "Load Balancing · Ổn định"),
         QT_TRANSLATE_NOOP("LoadBalancing", "Tự chọn trong nhóm máy chủ ổn định và chuyển khi lỗi"),
         LoadBalancingStrategy::leastLoad},
        {2, QT_TRANSLATE_NOOP("LoadBalancing", "Load Balancing · Luân phiên"),
         QT_TRANSLATE_NOOP("LoadBalancing", "Phân phối kết nối lần lượt qua máy chủ khả dụng"),
         LoadBalancingStrategy::roundRobin},
    }};
    return profiles;
}

const LoadBalancingProfile& LoadBalancingProfile::fromIndex(int index) {
    for (const auto& p : all()) {
        if (p.index == index) return p;
    }
    return all()[0];
}

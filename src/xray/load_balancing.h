// Load-balancing strategies of the balanced group and the three profiles the
// user picks from.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

enum class LoadBalancingStrategy { leastPing = 0, leastLoad = 1, roundRobin = 2 };

std::string_view toString(LoadBalancingStrategy strategy);
std::optional<LoadBalancingStrategy> loadBalancingStrategyFromString(std::string_view name);

struct LoadBalancingProfile {
    int index;
    std::string title;
    std::string subtitle;
    LoadBalancingStrategy strategy;

    static const std::array<LoadBalancingProfile, 3>& all();
    // The profile with this index; profile 0 for any other value.
    static const LoadBalancingProfile& fromIndex(int index);
};

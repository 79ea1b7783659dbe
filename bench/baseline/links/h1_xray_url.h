// hysteria:// links (Hysteria version 1).
#pragma once

#include <string>

#include "baseline/links/hysteria_xray_url.h"

namespace baseline {

class H1XrayURL : public HysteriaXrayURL {
public:
    explicit H1XrayURL(std::string text);

protected:
    void addObfuscation(Json& hysteriaSettings) const override;
};

}  // namespace baseline
